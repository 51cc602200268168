// The error words of the image plug-in and their texts. The upper nibble
// marks a warning (0x9) or an error (0xA); the low 16 bits are the id of the
// text in the module's string table.
#pragma once

#include <cstdint>

#include "core/types/String.h"

namespace zephio {

inline constexpr int32_t kUnsupportedFileFormat = static_cast<int32_t>(0x90000003u);
inline constexpr int32_t kUnsupportedColorFormat = static_cast<int32_t>(0x90000004u);
inline constexpr int32_t kUnableToCreateFile = static_cast<int32_t>(0x90000006u);
inline constexpr int32_t kFileIsCorrupt = static_cast<int32_t>(0xA0000007u);
inline constexpr int32_t kWriteError = static_cast<int32_t>(0xA0000008u);
inline constexpr int32_t kJpegError = static_cast<int32_t>(0xA000000Cu);

// The module's text for the word's string id, cut to 255 characters; empty
// when the table has none.
zephTypes::String TranslateErrorCode(int32_t code);

} // namespace zephio

// The translation every class of the plug-in uses (inside the class body).
#define ZEPHIO_ERROR_TEXTS                                                  \
    zephTypes::String TranslateErrorCode(int32_t code) const override       \
    {                                                                       \
        zephTypes::String text = zephio::TranslateErrorCode(code);          \
        return text.IsEmpty() ? XoLogged::TranslateErrorCode(code) : text;  \
    }
