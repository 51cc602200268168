/*
 * Splits typed addresses into their parts and checks each part. SplitLogon cuts off the name, then
 * uses SplitHostPort purely as a check and passes the address on uncut. It writes its name and
 * server results after the last check, so they keep their values on failure.
 */
#include "support/NetAddress.h"

#include <charconv>

namespace zephTypes {

// On failure host may already be overwritten, while port changes only on success.
bool SplitHostPort(std::string_view address, std::string& host, uint16_t& port)
{
    std::string_view rest;
    if (!address.empty() && address.front() == '[') {
        const size_t close = address.find(']');
        if (close == std::string_view::npos)
            return false;
        host = std::string(address.substr(1, close - 1));
        rest = address.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
    } else {
        // Without brackets the first colon ends the host, so "::1" has an empty host and is
        // refused.
        const size_t colon = address.find(':');
        host = std::string(address.substr(0, colon));
        if (colon != std::string_view::npos)
            rest = address.substr(colon);
    }
    if (host.empty())
        return false;
    if (rest.empty())
        return true;
    rest.remove_prefix(1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // The end must be reached, so "80x" fails; "host:" fails too, having no digits.
    if (error != std::errc() || end != rest.data() + rest.size() || value < 1 || value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

bool SplitLogon(std::string_view text, std::string& name, std::string& server, std::string& why)
{
    // Splitting at the last "@" lets a name contain one: "a@b@host" gives the name "a@b".
    const size_t at = text.rfind('@');
    if (at == std::string_view::npos) {
        why = "no \"@\" between the name and the server";
        return false;
    }
    const std::string_view user = text.substr(0, at);
    const std::string_view address = text.substr(at + 1);
    if (user.empty()) {
        why = "no name before the \"@\"";
        return false;
    }
    if (user.size() > 255) {
        why = "a name longer than 255 bytes";
        return false;
    }
    for (const char c : user)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            why = "a control character in the name";
            return false;
        }
    std::string host;
    uint16_t port = 0;
    for (const char c : address)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
            why = "a blank or control character in the server address";
            return false;
        }
    if (!SplitHostPort(address, host, port)) {
        why = "the server is not HOST or HOST:PORT with a port from 1 to 65535";
        return false;
    }
    name = std::string(user);
    server = std::string(address);
    return true;
}

} // namespace zephTypes
