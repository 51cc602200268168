// The PNG plug-in "zephPNG": its library object, the build number of its
// one class and the texts of its error words. High-resolution screenshots
// create its exporter by name ("zephPNG.XoPNGExport") and fall back to JPEG
// when the plug-in is missing.
#pragma once

#include <cstdint>

#include "core/kernel/XoPlugInManager.h"
#include "core/types/String.h"

ZEPH_CLASS_DESC(zephPNG)

class zephPNG final : public XoPlugInLib {
    ZEPH_DECLARE_CLASS_ID(zephPNG, 0)

    zephPNG();
    zephTypes::String GetName() const override { return "zephPNG"; }
    void AddClasses() override;

    static zephPNG library;
};

namespace zephpng {

inline constexpr int32_t kBuild = 2600;

// Error words, as the image plug-in's: the upper nibble marks a warning (0x9)
// or an error (0xA), the low 16 bits name the text.
inline constexpr int32_t kUnsupportedColorFormat = static_cast<int32_t>(0x90000004u);
inline constexpr int32_t kUnableToCreateFile = static_cast<int32_t>(0x90000006u);
inline constexpr int32_t kWriteError = static_cast<int32_t>(0xA0000008u);
inline constexpr int32_t kPngError = static_cast<int32_t>(0xA000000Du);

// The text of the word; empty for a word of no text.
zephTypes::String TranslateErrorCode(int32_t code);

} // namespace zephpng

#define ZEPHPNG_IMPLEMENT_CLASS(X, Base, desc)                                                            \
    ZEPH_IMPLEMENT_CLASS_EX(X, Base, desc, "zephPNG", true, &CR_Brix::instance, zephpng::kBuild, \
                            &zephPNG::library)
