// Test helpers for bitmaps: PAM files (the netpbm format ImageMagick reads
// and writes without any options) to and from DBitmap, and running
// ImageMagick's convert (Debian's imagemagick) on files in a temporary
// folder. Shared by the type-library and the import/export tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/TempDir.h"
#include "core/types/DBitmap.h"

namespace bitmap_test {

// Debian's binary: a "convert" earlier on the PATH may be something else.
inline const char* kConvert = "/usr/bin/convert";

inline bool HaveConvert() { return std::filesystem::exists(kConvert); }

// Runs convert with the arguments; true when it exits with 0. On one thread,
// so that its threads are out of the reference: on a busy 2-core machine it
// once gave opaque pixels of several pictures an alpha of 0.
inline bool Convert(const std::string& args)
{
    const std::string command = "MAGICK_THREAD_LIMIT=1 " + std::string(kConvert) + " " + args + " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

inline std::vector<unsigned char> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A P7 file with MAXVAL 255 and depth 1 (grey), 2 (grey and alpha), 3 (RGB)
// or 4 (RGB and alpha). Sets the alpha and colour flags from the depth.
// Null when the file is not such a PAM.
inline std::unique_ptr<zephTypes::DBitmap> ReadPam(const std::string& path)
{
    const std::vector<unsigned char> bytes = ReadBytes(path);
    const std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find("ENDHDR\n");
    if (text.rfind("P7\n", 0) != 0 || end == std::string::npos)
        return nullptr;
    std::istringstream header(text.substr(3, end - 3));
    int32_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string key;
    while (header >> key) {
        if (key == "WIDTH")
            header >> width;
        else if (key == "HEIGHT")
            header >> height;
        else if (key == "DEPTH")
            header >> depth;
        else if (key == "MAXVAL")
            header >> maxval;
        else
            header >> key; // TUPLTYPE's value
    }
    const size_t data = end + 7;
    if (width <= 0 || height <= 0 || depth < 1 || depth > 4 || maxval != 255 ||
        bytes.size() < data + static_cast<size_t>(width) * height * depth)
        return nullptr;
    auto bitmap = std::make_unique<zephTypes::DBitmap>(width, height);
    const unsigned char* p = bytes.data() + data;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x, p += depth) {
            const uint8_t r = p[0];
            const uint8_t g = depth >= 3 ? p[1] : p[0];
            const uint8_t b = depth >= 3 ? p[2] : p[0];
            const uint8_t a = depth == 2 ? p[1] : depth == 4 ? p[3] : 255;
            bitmap->SetPixel(x, y, zephTypes::Color32(a, r, g, b));
        }
    }
    bitmap->SetAlpha(depth == 2 || depth == 4);
    bitmap->SetColour(depth >= 3);
    return bitmap;
}

// RGB_ALPHA when the bitmap has alpha, else RGB.
inline bool WritePam(const std::string& path, const zephTypes::DBitmap& bitmap)
{
    std::ofstream out(path, std::ios::binary);
    const int depth = bitmap.HasAlpha() ? 4 : 3;
    out << "P7\nWIDTH " << bitmap.GetWidth() << "\nHEIGHT " << bitmap.GetHeight() << "\nDEPTH " << depth
        << "\nMAXVAL 255\nTUPLTYPE " << (depth == 4 ? "RGB_ALPHA" : "RGB") << "\nENDHDR\n";
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            const zephTypes::Color32 c = bitmap.GetPixel(x, y);
            const char px[4] = {static_cast<char>(c.R()), static_cast<char>(c.G()), static_cast<char>(c.B()),
                                static_cast<char>(c.A())};
            out.write(px, depth);
        }
    }
    return static_cast<bool>(out);
}

// A fresh folder under the temporary folder, removed with the object.
using zeph::testing::TempDir;

} // namespace bitmap_test
