// X11 key symbols as Windows virtual-key codes: key events carry the
// virtual-key numbers that the command and key-map vocabulary uses.
#pragma once

#include <cstdint>

namespace zeph::platform {

// The virtual key of a key symbol (letters without regard to case); 0 for
// a symbol without one.
int32_t VirtualKeyFromKeySym(uint32_t keysym);

} // namespace zeph::platform
