// The set-up of the on-screen controls, the extension buttons, the map and
// the avatar's display name, sent to the 3D side as text commands once its
// user has started. The values come from the configuration and from
// "osk_image.xml" beside the on-screen images.
#pragma once

#include <cstdint>

namespace waymark {

inline constexpr int32_t kOskValueCount = 15;

// Fills the values from the file's first "Setting" element, in order, up to
// the first missing attribute; the rest stay 0. False when the file cannot
// be read or has no Setting element.
bool ReadOskSettings(const char* path, int32_t values[kOskValueCount]);
// Sends the set-up; nothing without an on-screen image folder.
void SetUpOnScreen();

} // namespace waymark
