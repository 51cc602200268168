// Texts without the blanks at their ends. Header only.
#pragma once

#include <string_view>

namespace zephTypes {

// The text without the bytes up to blank (control characters and the blank,
// 0x00 to 0x20) at both ends.
inline std::string_view TrimBlank(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    return text;
}

} // namespace zephTypes
