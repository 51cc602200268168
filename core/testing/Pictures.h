// Pictures in tests: a pixel of a grabbed bitmap, a colour compared with a
// tolerance, and a bitmap kept as a PNG file (written through ImageMagick's
// convert) for a person to look at. Shared by the OpenGL device's tests and
// the framework's scripted sessions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/types/DBitmap.h"
#include "core/types/tests/BitmapTestSupport.h"

namespace zeph::testing {

// A pixel, x from the left and y from the top.
inline zephTypes::Color32 At(const zephTypes::DBitmap& bitmap, int32_t x, int32_t y) { return bitmap.GetPixel(x, y); }

// Each channel within `tolerance` of r, g, b.
inline ::testing::AssertionResult Near(zephTypes::Color32 c, int r, int g, int b, int tolerance = 8)
{
    if (std::abs(c.R() - r) <= tolerance && std::abs(c.G() - g) <= tolerance && std::abs(c.B() - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << int(c.R()) << ", " << int(c.G()) << ", " << int(c.B())
                                         << ") is not near (" << r << ", " << g << ", " << b << ")";
}

// Writes the bitmap, without its alpha, as <folder>/<name>.png; false when
// the file could not be made.
inline bool SavePng(const zephTypes::DBitmap& bitmap, const std::filesystem::path& folder, const std::string& name)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string pam = (folder / (name + ".pam")).string();
    const std::string png = (folder / (name + ".png")).string();
    zephTypes::DBitmap opaque(bitmap);
    opaque.SetAlpha(false);
    const bool written =
        bitmap_test::WritePam(pam, opaque) && bitmap_test::Convert("'" + pam + "' '" + png + "'");
    std::filesystem::remove(pam, ec);
    return written;
}

} // namespace zeph::testing
