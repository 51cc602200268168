// Pieces of the host's start-up that need no window: the command lock and
// the Flash player check.
#pragma once

#include <cstdint>
#include <mutex>

namespace waymark {

// Serialises the external command dispatcher with the handling of picked
// media links, one command at a time.
std::recursive_mutex& CommandLock();

// The installed Flash player's major version: there is no Flash player on
// this system, so always 0.
uint32_t FlashPlayerMajorVersion();

// The Flash player check of the start-up. No player exists here: the check
// reads version 0 and ends; it never shows a box or runs an installer.
void CheckFlashPlayer();

} // namespace waymark
