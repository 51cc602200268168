// What the rights handlers share: the running application's session client,
// found without making an application, and texts cut as the session keeps
// them.
#pragma once

#include <string>
#include <string_view>

#include "framework/multiuser/HxMultiUser.h"

namespace hxrights {

// The session client of the running application; null when none runs.
HxMultiUser* RunningSession();

// At most 255 characters of the text (null is empty).
std::string Cut255(const char* text);

// Equal without regard to ASCII case.
bool SameIC(std::string_view a, std::string_view b);

} // namespace hxrights
