#include "tools/mksample/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "core/kernel/ZephClasses.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"

namespace mksample {

using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

struct Rgb {
    float r, g, b;
};

Rgb operator+(Rgb c, float d) { return {c.r + d, c.g + d, c.b + d}; }
Rgb operator*(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }

Color32 Pixel(Rgb c)
{
    const auto channel = [](float v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
    return Color32(255, channel(c.r), channel(c.g), channel(c.b));
}

// A fixed value from -1 to 1 for a pixel and a seed (integer hashing, so
// every run and machine draws the same pixels).
float Noise(int x, int y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x8DA6B343u ^ static_cast<uint32_t>(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFu) / 32767.5f - 1.0f;
}

// Noise of cells `cell` pixels wide, blended between cell corners.
float SmoothNoise(int x, int y, int cell, uint32_t seed)
{
    const int cx = x / cell, cy = y / cell;
    const float fx = static_cast<float>(x % cell) / static_cast<float>(cell);
    const float fy = static_cast<float>(y % cell) / static_cast<float>(cell);
    const float a = Noise(cx, cy, seed), b = Noise(cx + 1, cy, seed);
    const float c = Noise(cx, cy + 1, seed), d = Noise(cx + 1, cy + 1, seed);
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

using Painter = std::function<Rgb(int x, int y)>;

std::unique_ptr<DBitmap> Paint(int width, int height, const Painter& paint)
{
    auto bitmap = std::make_unique<DBitmap>();
    if (!bitmap->Create(width, height))
        return nullptr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            bitmap->SetPixel(x, y, Pixel(paint(x, y)));
    return bitmap;
}

// Boards running along y, `count` across the picture, each of its own tint,
// with dark gaps, butt joints and grain.
Rgb Planks(int x, int y, int size, int count, Rgb wood, uint32_t seed)
{
    const int width = size / count;
    const int board = x / width;
    const int joint = (board * 37 + 11) % size;
    if (x % width == 0 || y == joint)
        return wood * 0.45f;
    const float tint = 1.0f + 0.12f * Noise(board, 0, seed);
    const float grain = std::sin(static_cast<float>(y) * 0.21f + static_cast<float>(board) * 1.7f +
                                 1.3f * std::sin(static_cast<float>(x) * 0.35f));
    return wood * tint + (9.0f * grain + 5.0f * Noise(x, y, seed));
}

Rgb Plaster(int x, int y)
{
    return Rgb{226, 218, 200} + (6.0f * SmoothNoise(x, y, 16, 1) + 4.0f * Noise(x, y, 2));
}

Rgb Tiles(int x, int y)
{
    if (x % 64 < 2 || y % 64 < 2)
        return Rgb{110, 100, 90} + 4.0f * Noise(x, y, 3);
    const bool light = ((x / 64) + (y / 64)) % 2 == 0;
    const Rgb tile = light ? Rgb{228, 216, 186} : Rgb{186, 96, 64};
    return tile + (5.0f * SmoothNoise(x, y, 8, 4) + 3.0f * Noise(x, y, 5));
}

Rgb Stone(int x, int y)
{
    const int row = y / 32;
    const int shifted = x + (row % 2) * 16;
    if (y % 32 < 2 || shifted % 32 < 2)
        return Rgb{95, 92, 88};
    const float block = 10.0f * Noise(shifted / 32, row, 6);
    return Rgb{152, 150, 144} + (block + 8.0f * SmoothNoise(x, y, 8, 7) + 4.0f * Noise(x, y, 8));
}

Rgb Sand(int x, int y)
{
    const float ripple = 8.0f * std::sin(static_cast<float>(y) * 0.3f + 2.0f * SmoothNoise(x, y, 32, 9));
    return Rgb{214, 186, 120} + (ripple + 18.0f * Noise(x, y, 10));
}

Rgb Beam(int x, int y)
{
    const float grain = std::sin(static_cast<float>(y) * 0.5f + 2.0f * SmoothNoise(x, y, 32, 11));
    return Rgb{96, 60, 34} + (10.0f * grain + 4.0f * Noise(x, y, 12));
}

Rgb Carpet(int x, int y)
{
    const int dx = std::abs(x % 32 - 16), dy = std::abs(y % 32 - 16);
    const float diamond = dx + dy == 12 ? 18.0f : 0.0f;
    return Rgb{64, 86, 150} + (diamond + 10.0f * Noise(x, y, 13));
}

// A painted door of two panels with a brass knob; 128 x 256.
Rgb Door(int x, int y)
{
    const Rgb paint{24, 118, 128};
    const int kx = x - 106, ky = y - 136;
    if (kx * kx + ky * ky <= 49)
        return Rgb{222, 182, 64} + 10.0f * Noise(x, y, 14);
    const auto inside = [x, y](int x0, int y0, int x1, int y1) { return x >= x0 && x < x1 && y >= y0 && y < y1; };
    Rgb c = paint;
    if (!inside(8, 8, 120, 248))
        c = paint * 0.75f;
    else if (inside(22, 22, 106, 112) || inside(22, 144, 106, 234))
        c = inside(26, 26, 102, 108) || inside(26, 148, 102, 230) ? paint * 1.1f : paint * 0.8f;
    return c + 3.0f * Noise(x, y, 15);
}

Rgb Wallpaper(int x, int y)
{
    if (x % 16 < 4)
        return Rgb{150, 52, 62} + 4.0f * Noise(x, y, 16);
    if (x % 16 == 10 && y % 16 == 8)
        return Rgb{210, 170, 80};
    return Rgb{118, 30, 44} + 4.0f * Noise(x, y, 17);
}

// A twill cloth of the colour: diagonal ribs.
Rgb Coat(int x, int y, Rgb cloth)
{
    const float rib = (x + y) % 4 < 2 ? 14.0f : -10.0f;
    return cloth + (rib + 6.0f * Noise(x, y, 18));
}

Rgb Checker(int x, int y)
{
    return ((x / 8) + (y / 8)) % 2 == 0 ? Rgb{235, 235, 235} : Rgb{120, 120, 120};
}

struct Recipe {
    const char* name;
    int width, height;
    Painter paint;
};

const std::vector<Recipe>& Recipes()
{
    static const std::vector<Recipe> recipes = {
        {"plaster.bmp", 128, 128, Plaster},
        {"tiles.bmp", 128, 128, Tiles},
        {"planks.bmp", 128, 128, [](int x, int y) { return Planks(x, y, 128, 4, Rgb{158, 108, 62}, 19); }},
        {"oak.bmp", 128, 128, [](int x, int y) { return Planks(x, y, 128, 2, Rgb{196, 150, 92}, 20); }},
        {"stone.bmp", 128, 128, Stone},
        {"sand.bmp", 128, 128, Sand},
        {"beam.bmp", 64, 64, Beam},
        {"carpet.bmp", 128, 128, Carpet},
        {"door.bmp", 128, 256, Door},
        {"wallpaper.bmp", 64, 64, Wallpaper},
        {"red-coat.tga", 64, 64, [](int x, int y) { return Coat(x, y, Rgb{190, 28, 32}); }},
        {"blue-coat.tga", 64, 64, [](int x, int y) { return Coat(x, y, Rgb{32, 64, 190}); }},
        {"checker.tga", 64, 64, Checker},
    };
    return recipes;
}

// The on-screen controls' images: magenta around the shapes, which the
// controls key out (their top-left pixel's colour).
constexpr Rgb kKey{255, 0, 255};

float Distance(int x, int y, float cx, float cy) { return std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy); }

// The navigation ball, 128 x 128: the zone ring (radius 38 to 62) with a
// light mark in the middle of each of its six zones (osk_image.xml gives
// their angles, clockwise from the right with y downwards), a dark dead
// ring, the light centre (radius 20).
Rgb OskBall(int x, int y)
{
    const float d = Distance(x, y, 64.0f, 64.0f);
    if (d >= 62.0f)
        return kKey;
    if (d < 20.0f)
        return Rgb{205, 214, 230};
    if (d < 38.0f)
        return Rgb{44, 54, 74};
    const float dx = static_cast<float>(x) + 0.5f - 64.0f, dy = static_cast<float>(y) + 0.5f - 64.0f;
    float angle = std::atan2(dy, dx) * 57.29578f;
    if (angle < 0.0f)
        angle += 360.0f;
    bool mark = false;
    for (const float middle : {181.0f, 359.0f, 240.5f, 120.5f, 298.0f, 59.5f}) {
        const float off = std::abs(angle - middle);
        mark = mark || ((off < 5.0f || off > 355.0f) && d > 44.0f && d < 56.0f);
    }
    return mark ? Rgb{220, 228, 240} : Rgb{70, 92, 126};
}

// A 32 x 32 button with a chevron pointing up (show) or down (hide).
Rgb OskToggle(int x, int y, bool up)
{
    if (x < 2 || y < 2 || x > 29 || y > 29)
        return kKey;
    const int row = up ? y : 31 - y;
    const int from_middle = std::abs(x - 16);
    const bool chevron = row >= 10 && row <= 22 && std::abs(from_middle - (row - 10)) <= 2;
    return chevron ? Rgb{235, 240, 250} : Rgb{52, 66, 92};
}

// A 48 x 24 extension button: a lamp, lit or not.
Rgb OskLamp(int x, int y, bool lit)
{
    if (x < 1 || y < 1 || x > 46 || y > 22)
        return kKey;
    if (Distance(x, y, 24.0f, 12.0f) < 8.0f)
        return lit ? Rgb{255, 226, 96} : Rgb{120, 120, 120};
    return Rgb{52, 66, 92};
}

// A 48 x 24 map button: a plan with a marker, lit to show the floor map
// and dimmed to hide it.
Rgb OskMap(int x, int y, bool show)
{
    if (x < 1 || y < 1 || x > 46 || y > 22)
        return kKey;
    if (Distance(x, y, 30.0f, 10.0f) < 3.0f)
        return show ? Rgb{255, 226, 96} : Rgb{150, 150, 150};
    const bool plan = x >= 10 && x <= 37 && y >= 4 && y <= 19;
    const bool wall = plan && (x == 10 || x == 37 || y == 4 || y == 19 || (x == 22 && (y < 9 || y > 13)));
    if (wall)
        return Rgb{40, 40, 40};
    if (plan)
        return show ? Rgb{236, 232, 220} : Rgb{140, 140, 140};
    return Rgb{52, 66, 92};
}

// A 48 x 24 guideline button: a dotted route along the bottom to a flag,
// lit to show the guideline panel and dimmed to hide it.
Rgb OskGuideline(int x, int y, bool show)
{
    if (x < 1 || y < 1 || x > 46 || y > 22)
        return kKey;
    // The pole at x 34 from row 3 down to the route, its pennant pointing
    // right from the top.
    if (x == 34 && y >= 3 && y <= 18)
        return Rgb{40, 40, 40};
    if (x > 34 && y >= 3 && y <= 11 && x - 34 <= 2 * (4 - std::abs(y - 7)))
        return show ? Rgb{255, 226, 96} : Rgb{150, 150, 150};
    // The route: square dots rising gently from (8, 19) to the pole's foot.
    const bool on_route = x >= 8 && x <= 32 && std::abs(y - (19 - (x - 8) / 12)) <= 1 && (x / 3) % 2 == 0;
    if (on_route)
        return show ? Rgb{236, 232, 220} : Rgb{140, 140, 140};
    return Rgb{52, 66, 92};
}

const std::vector<Recipe>& OskRecipes()
{
    static const std::vector<Recipe> recipes = {
        {"osk_image.tga", 128, 128, OskBall},
        {"osk_btn_show.tga", 32, 32, [](int x, int y) { return OskToggle(x, y, true); }},
        {"osk_btn_hide.tga", 32, 32, [](int x, int y) { return OskToggle(x, y, false); }},
        {"osk_lamp_on.tga", 48, 24, [](int x, int y) { return OskLamp(x, y, true); }},
        {"osk_lamp_off.tga", 48, 24, [](int x, int y) { return OskLamp(x, y, false); }},
        {"osk_show_map.tga", 48, 24, [](int x, int y) { return OskMap(x, y, true); }},
        {"osk_hide_map.tga", 48, 24, [](int x, int y) { return OskMap(x, y, false); }},
        {"osk_show_gline.tga", 48, 24, [](int x, int y) { return OskGuideline(x, y, true); }},
        {"osk_hide_gline.tga", 48, 24, [](int x, int y) { return OskGuideline(x, y, false); }},
    };
    return recipes;
}

bool WriteRecipes(const std::vector<Recipe>& recipes, const std::filesystem::path& folder, std::string& error)
{
    for (const Recipe& r : recipes) {
        const std::string name = r.name;
        const char* exporter_class = name.ends_with(".tga") ? "XoTargaExport" : "XoBMPExport";
        StrongPtr<XoBitmapExport> exporter = zeph_cast<XoBitmapExport>(zeph_CreateClassByName(exporter_class));
        if (!exporter) {
            error = std::string("no exporter ") + exporter_class + " (is the image plug-in zephIO there?)";
            return false;
        }
        StrongPtr<XoTexture> texture = new XoTexture;
        if (!texture->SetData(Paint(r.width, r.height, r.paint))) {
            error = "cannot make the picture " + name;
            return false;
        }
        const std::string path = (folder / name).string();
        if (!exporter->Export(path.c_str(), texture)) {
            error = "cannot write " + path;
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<std::string> PictureNames()
{
    std::vector<std::string> names;
    for (const Recipe& r : Recipes())
        names.emplace_back(r.name);
    return names;
}

std::unique_ptr<DBitmap> MakePicture(const std::string& name)
{
    for (const Recipe& r : Recipes())
        if (name == r.name)
            return Paint(r.width, r.height, r.paint);
    return nullptr;
}

bool WritePictures(const std::filesystem::path& folder, std::string& error)
{
    return WriteRecipes(Recipes(), folder, error);
}

bool WriteOskImages(const std::filesystem::path& folder, std::string& error)
{
    return WriteRecipes(OskRecipes(), folder, error);
}

} // namespace mksample
