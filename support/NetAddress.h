// Session addresses as people type them: "host[:port]" and the log-on
// "name@host[:port]" of the viewer's --logon and of hxscript.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zephTypes {

// "host[:port]" (an IPv6 host in brackets); the port stays `port` when the
// text has none. False for an empty host or a port that is not 1 to 65535.
bool SplitHostPort(std::string_view address, std::string& host, uint16_t& port);

// "name@host[:port]", split at the last "@": the name (not empty, no
// control characters, at most 255 bytes) and the server address as it
// stood. False, with the reason in `why`, when either part is not good.
bool SplitLogon(std::string_view text, std::string& name, std::string& server, std::string& why);

} // namespace zephTypes
