// Draws the plug-in's bitmap resources with Cairo at build time and writes
// them as 32-bit BMP files (rows bottom-up, bit-field masks with alpha, so the
// image plug-in keeps the alpha channel), plus a C++ fragment holding the
// same bytes for FeatureBitmaps.cpp to compile into the plug-in:
//
//   101  on-screen key strip, ten keys          512 x 50
//   102  laser beam glow                         128 x 128 (premultiplied:
//        it is blended with one and one-minus-source-alpha)
//   103  laser spot sheet, 4 x 2 frames of 32    128 x 64
//   104  top-viewer toolbar, 4 x 4 icons of 32   128 x 128
//
// Usage: hxfeatures_bitmaps <fragment.inc> <folder for the .bmp files>
#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/types/LittleEndian.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgba {
    double r, g, b, a;
};

constexpr Rgba kInk{1.0, 1.0, 1.0, 1.0};
constexpr Rgba kKeyFace{0.13, 0.18, 0.24, 0.78};
constexpr Rgba kKeyEdge{0.80, 0.86, 0.92, 0.95};
constexpr Rgba kIconFace{0.10, 0.12, 0.16, 0.72};
constexpr Rgba kLaserRed{1.0, 0.12, 0.08, 1.0};

void SetColour(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// The glyphs below are drawn in a unit box centred on the origin (x right,
// y down) and scaled by the caller.

// A straight arrow pointing along +x.
void Arrow(cairo_t* cr)
{
    cairo_move_to(cr, -0.42, -0.09);
    cairo_line_to(cr, 0.05, -0.09);
    cairo_line_to(cr, 0.05, -0.26);
    cairo_line_to(cr, 0.44, 0.0);
    cairo_line_to(cr, 0.05, 0.26);
    cairo_line_to(cr, 0.05, 0.09);
    cairo_line_to(cr, -0.42, 0.09);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A chevron pointing up at height y.
void Chevron(cairo_t* cr, double y)
{
    cairo_move_to(cr, -0.3, y + 0.16);
    cairo_line_to(cr, 0.0, y - 0.14);
    cairo_line_to(cr, 0.3, y + 0.16);
    cairo_stroke(cr);
}

// A quarter-and-more arc turning clockwise (seen on the screen) with its
// head at the end.
void TurnArrow(cairo_t* cr)
{
    const double r = 0.3;
    const double from = kPi * 0.95, to = kPi * 2.2;
    cairo_arc(cr, 0.0, 0.06, r, from, to);
    cairo_stroke(cr);
    const double ex = r * std::cos(to), ey = 0.06 + r * std::sin(to);
    // Tangent of a clockwise (in y-down space increasing angle) arc.
    const double tx = -std::sin(to), ty = std::cos(to);
    const double nx = -ty, ny = tx;
    cairo_move_to(cr, ex + tx * 0.2, ey + ty * 0.2);
    cairo_line_to(cr, ex + nx * 0.14, ey + ny * 0.14);
    cairo_line_to(cr, ex - nx * 0.14, ey - ny * 0.14);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void Magnifier(cairo_t* cr, bool plus)
{
    cairo_arc(cr, -0.07, -0.07, 0.24, 0, 2 * kPi);
    cairo_stroke(cr);
    cairo_move_to(cr, 0.11, 0.11);
    cairo_line_to(cr, 0.36, 0.36);
    cairo_stroke(cr);
    cairo_move_to(cr, -0.19, -0.07);
    cairo_line_to(cr, 0.05, -0.07);
    if (plus) {
        cairo_move_to(cr, -0.07, -0.19);
        cairo_line_to(cr, -0.07, 0.05);
    }
    cairo_stroke(cr);
}

// Two vertical arrows meeting at a line (closer) or leaving it (farther).
void Distance(cairo_t* cr, bool closer)
{
    cairo_move_to(cr, -0.36, 0.0);
    cairo_line_to(cr, 0.36, 0.0);
    cairo_stroke(cr);
    for (double side : {-1.0, 1.0}) {
        const double tip = closer ? side * 0.09 : side * 0.42;
        const double tail = closer ? side * 0.42 : side * 0.12;
        const double dir = closer ? -side : side;
        cairo_move_to(cr, 0.0, tail);
        cairo_line_to(cr, 0.0, tip - dir * 0.1);
        cairo_stroke(cr);
        cairo_move_to(cr, 0.0, tip);
        cairo_line_to(cr, -0.13, tip - dir * 0.15);
        cairo_line_to(cr, 0.13, tip - dir * 0.15);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

// A cutting plane in perspective with a plus or minus beside it.
void DepthPlane(cairo_t* cr, bool deeper)
{
    cairo_move_to(cr, -0.42, 0.22);
    cairo_line_to(cr, -0.18, -0.02);
    cairo_line_to(cr, 0.26, -0.02);
    cairo_line_to(cr, 0.02, 0.22);
    cairo_close_path(cr);
    cairo_stroke(cr);
    cairo_move_to(cr, 0.12, -0.28);
    cairo_line_to(cr, 0.42, -0.28);
    if (deeper) {
        cairo_move_to(cr, 0.27, -0.43);
        cairo_line_to(cr, 0.27, -0.13);
    }
    cairo_stroke(cr);
}

void BackArrow(cairo_t* cr)
{
    cairo_arc_negative(cr, 0.04, 0.04, 0.26, kPi * 0.5, -kPi * 0.5);
    cairo_stroke(cr);
    // The head points left at the top of the arc.
    cairo_move_to(cr, -0.32, -0.22);
    cairo_line_to(cr, 0.02, -0.42);
    cairo_line_to(cr, 0.02, -0.02);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// A floor plan: outer walls and two inner ones with a door gap.
void FloorPlan(cairo_t* cr)
{
    cairo_rectangle(cr, -0.38, -0.34, 0.76, 0.68);
    cairo_move_to(cr, -0.05, -0.34);
    cairo_line_to(cr, -0.05, 0.0);
    cairo_move_to(cr, -0.05, 0.16);
    cairo_line_to(cr, -0.05, 0.34);
    cairo_move_to(cr, -0.05, 0.05);
    cairo_line_to(cr, 0.38, 0.05);
    cairo_stroke(cr);
}

// A cube seen from above at an angle, its three faces shaded.
void Cube(cairo_t* cr)
{
    const double s = 0.34;
    const double cx = 0.0, cy = 0.02;
    const double top[4][2] = {{cx, cy - s}, {cx + s * 0.87, cy - s * 0.5}, {cx, cy}, {cx - s * 0.87, cy - s * 0.5}};
    const double shade[3] = {1.0, 0.75, 0.5};
    cairo_save(cr);
    cairo_set_source_rgba(cr, shade[0], shade[0], shade[0], 1.0);
    cairo_move_to(cr, top[0][0], top[0][1]);
    for (int i = 1; i < 4; ++i)
        cairo_line_to(cr, top[i][0], top[i][1]);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, shade[1], shade[1], shade[1], 1.0);
    cairo_move_to(cr, top[3][0], top[3][1]);
    cairo_line_to(cr, top[2][0], top[2][1]);
    cairo_line_to(cr, top[2][0], top[2][1] + s);
    cairo_line_to(cr, top[3][0], top[3][1] + s);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, shade[2], shade[2], shade[2], 1.0);
    cairo_move_to(cr, top[2][0], top[2][1]);
    cairo_line_to(cr, top[1][0], top[1][1]);
    cairo_line_to(cr, top[1][0], top[1][1] + s);
    cairo_line_to(cr, top[2][0], top[2][1] + s);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Draws `glyph` in a box of `size` pixels centred at (cx, cy), rotated by
// `angle`, in white with strokes of `line` pixels.
void Glyph(cairo_t* cr, double cx, double cy, double size, double angle, double line,
           const std::function<void(cairo_t*)>& glyph)
{
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, angle);
    cairo_scale(cr, size, size);
    cairo_set_line_width(cr, line / size);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    SetColour(cr, kInk);
    glyph(cr);
    cairo_restore(cr);
}

// ---- the four pictures ------------------------------------------------------

// Ten keys side by side; the key table's order: side-step left and right,
// forward, back, look up, look down, rise, sink, turn left, turn right.
void DrawKeyStrip(cairo_t* cr, int width, int height)
{
    constexpr int kKeys = 10;
    const double key = static_cast<double>(width) / kKeys;
    for (int i = 0; i < kKeys; ++i) {
        const double x = i * key;
        RoundedRect(cr, x + 2.5, 2.5, key - 5.0, height - 5.0, 8.0);
        SetColour(cr, kKeyFace);
        cairo_fill_preserve(cr);
        SetColour(cr, kKeyEdge);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        const double cx = x + key / 2, cy = height / 2.0, size = 34.0;
        switch (i) {
        case 0:
        case 1:
            // Side-steps: the arrow over a short line for the ground.
            Glyph(cr, cx, cy, size, 0.0, 3.0, [i](cairo_t* c) {
                if (i == 0)
                    cairo_scale(c, -1.0, 1.0);
                Arrow(c);
                cairo_move_to(c, -0.4, 0.36);
                cairo_line_to(c, 0.4, 0.36);
                cairo_stroke(c);
            });
            break;
        case 2:
        case 3:
            Glyph(cr, cx, cy, size, i == 2 ? -kPi / 2 : kPi / 2, 3.0, Arrow);
            break;
        case 4:
        case 5:
            // Looking up or down: a chevron over the horizon.
            Glyph(cr, cx, cy, size, i == 4 ? 0.0 : kPi, 3.5, [](cairo_t* c) {
                Chevron(c, -0.12);
                cairo_move_to(c, -0.4, 0.3);
                cairo_line_to(c, 0.4, 0.3);
                cairo_stroke(c);
            });
            break;
        case 6:
        case 7:
            Glyph(cr, cx, cy, size, i == 6 ? 0.0 : kPi, 3.5, [](cairo_t* c) {
                Chevron(c, -0.14);
                Chevron(c, 0.16);
            });
            break;
        default:
            // Turning: a mirrored arc for the left turn.
            Glyph(cr, cx, cy, size, 0.0, 3.5, [i](cairo_t* c) {
                if (i == 8)
                    cairo_scale(c, -1.0, 1.0);
                TurnArrow(c);
            });
            break;
        }
    }
}

void DrawGlow(cairo_t* cr, int width, int height)
{
    const double cx = width / 2.0, cy = height / 2.0, r = width / 2.0;
    cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0.0, cx, cy, r);
    cairo_pattern_add_color_stop_rgba(glow, 0.0, 1.0, 0.95, 0.9, 1.0);
    cairo_pattern_add_color_stop_rgba(glow, 0.12, 1.0, 0.55, 0.45, 1.0);
    cairo_pattern_add_color_stop_rgba(glow, 0.35, 1.0, 0.1, 0.05, 0.55);
    cairo_pattern_add_color_stop_rgba(glow, 0.7, 1.0, 0.0, 0.0, 0.12);
    cairo_pattern_add_color_stop_rgba(glow, 1.0, 1.0, 0.0, 0.0, 0.0);
    cairo_set_source(cr, glow);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
}

// Frames 0 to 6: a ring filling up while the button is held; frame 7: the
// full ring with its centre dot (placed).
void DrawSpotSheet(cairo_t* cr, int, int)
{
    constexpr int kCell = 32;
    for (int f = 0; f < 8; ++f) {
        const double cx = (f % 4) * kCell + kCell / 2.0, cy = (f / 4) * kCell + kCell / 2.0;
        cairo_set_line_width(cr, 3.0);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.35);
        cairo_arc(cr, cx, cy, 11.0, 0, 2 * kPi);
        cairo_stroke(cr);
        const double share = f < 7 ? (f + 1) / 7.0 : 1.0;
        SetColour(cr, kLaserRed);
        cairo_arc(cr, cx, cy, 11.0, -kPi / 2, -kPi / 2 + share * 2 * kPi);
        cairo_stroke(cr);
        if (f == 7) {
            cairo_arc(cr, cx, cy, 4.0, 0, 2 * kPi);
            cairo_fill(cr);
        }
    }
}

// The toolbar's icons by frame number (row by row from the top left).
void DrawToolbar(cairo_t* cr, int, int)
{
    constexpr int kCell = 32;
    for (int f = 0; f < 13; ++f) {
        const double x = (f % 4) * kCell, y = (f / 4) * kCell;
        RoundedRect(cr, x + 1.5, y + 1.5, kCell - 3.0, kCell - 3.0, 5.0);
        SetColour(cr, kIconFace);
        cairo_fill(cr);
        const double cx = x + kCell / 2.0, cy = y + kCell / 2.0, size = 26.0;
        switch (f) {
        case 0: // pan up
            Glyph(cr, cx, cy, size, -kPi / 2, 2.0, Arrow);
            break;
        case 1: // pan down
            Glyph(cr, cx, cy, size, kPi / 2, 2.0, Arrow);
            break;
        case 2: // zoom in
            Glyph(cr, cx, cy, size, 0.0, 2.5, [](cairo_t* c) { Magnifier(c, true); });
            break;
        case 3: // zoom out
            Glyph(cr, cx, cy, size, 0.0, 2.5, [](cairo_t* c) { Magnifier(c, false); });
            break;
        case 4: // pan left
            Glyph(cr, cx, cy, size, kPi, 2.0, Arrow);
            break;
        case 5: // decrease distance
            Glyph(cr, cx, cy, size, 0.0, 2.0, [](cairo_t* c) { Distance(c, true); });
            break;
        case 6: // pan right
            Glyph(cr, cx, cy, size, 0.0, 2.0, Arrow);
            break;
        case 7: // increase distance
            Glyph(cr, cx, cy, size, 0.0, 2.0, [](cairo_t* c) { Distance(c, false); });
            break;
        case 8: // decrease depth
            Glyph(cr, cx, cy, size, 0.0, 2.0, [](cairo_t* c) { DepthPlane(c, false); });
            break;
        case 9: // increase depth
            Glyph(cr, cx, cy, size, 0.0, 2.0, [](cairo_t* c) { DepthPlane(c, true); });
            break;
        case 10: // back to 3D
            Glyph(cr, cx, cy, size, 0.0, 2.5, BackArrow);
            break;
        case 11: // show the section
            Glyph(cr, cx, cy, size, 0.0, 2.0, FloorPlan);
            break;
        default: // show the volume
            Glyph(cr, cx, cy, size, 0.0, 2.0, Cube);
            break;
        }
    }
}

// ---- output -----------------------------------------------------------------

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kV4HeaderSize = 108;

// The surface as a BMP file: a version-4 header with bit-field masks for
// red, green, blue and alpha, 32 bits a pixel, rows bottom-up. Cairo keeps
// colours premultiplied by alpha; `straight` divides them out again.
std::vector<uint8_t> ToBmp(cairo_surface_t* surface, bool straight)
{
    using zephTypes::PutU16LE;
    using zephTypes::PutU32LE;
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const uint32_t pixels_at = kFileHeaderSize + kV4HeaderSize;
    const uint32_t size = pixels_at + static_cast<uint32_t>(w * h * 4);
    std::vector<uint8_t> file(size, 0);
    uint8_t* b = file.data();
    b[0] = 'B';
    b[1] = 'M';
    PutU32LE(b + 2, size);
    PutU32LE(b + 10, pixels_at);
    uint8_t* v4 = b + kFileHeaderSize;
    PutU32LE(v4 + 0, kV4HeaderSize);
    PutU32LE(v4 + 4, static_cast<uint32_t>(w));
    PutU32LE(v4 + 8, static_cast<uint32_t>(h));
    PutU16LE(v4 + 12, 1);
    PutU16LE(v4 + 14, 32);
    PutU32LE(v4 + 16, 3); // bit fields
    PutU32LE(v4 + 20, static_cast<uint32_t>(w * h * 4));
    PutU32LE(v4 + 24, 2835);
    PutU32LE(v4 + 28, 2835);
    PutU32LE(v4 + 40, 0x00FF0000u);
    PutU32LE(v4 + 44, 0x0000FF00u);
    PutU32LE(v4 + 48, 0x000000FFu);
    PutU32LE(v4 + 52, 0xFF000000u);
    PutU32LE(v4 + 56, 0x73524742u); // "sRGB"
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        uint8_t* out = b + pixels_at + static_cast<size_t>(h - 1 - y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const uint32_t p = row[x];
            const uint32_t a = p >> 24;
            uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
            if (straight && a > 0 && a < 255) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                bl = (bl * 255 + a / 2) / a;
            }
            out[4 * x + 0] = static_cast<uint8_t>(bl > 255 ? 255 : bl);
            out[4 * x + 1] = static_cast<uint8_t>(g > 255 ? 255 : g);
            out[4 * x + 2] = static_cast<uint8_t>(r > 255 ? 255 : r);
            out[4 * x + 3] = static_cast<uint8_t>(a);
        }
    }
    return file;
}

struct Picture {
    int number;
    int width, height;
    bool premultiplied;
    void (*draw)(cairo_t*, int, int);
};

const Picture kPictures[] = {
    {101, 512, 50, false, DrawKeyStrip},
    {102, 128, 128, true, DrawGlow},
    {103, 128, 64, false, DrawSpotSheet},
    {104, 128, 128, false, DrawToolbar},
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <fragment.inc> <bitmap folder>\n", argv[0]);
        return 2;
    }
    std::string fragment =
        "// Made by hxfeatures_bitmaps (plugins/features/res/MakeBitmaps.cpp); do not edit.\n";
    for (const Picture& picture : kPictures) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
        cairo_t* cr = cairo_create(surface);
        picture.draw(cr, picture.width, picture.height);
        cairo_destroy(cr);
        const std::vector<uint8_t> bmp = ToBmp(surface, !picture.premultiplied);
        cairo_surface_destroy(surface);

        const std::string bmp_name = std::string(argv[2]) + "/" + std::to_string(picture.number) + ".bmp";
        std::ofstream file(bmp_name, std::ios::binary);
        file.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
        if (!file) {
            std::fprintf(stderr, "cannot write %s\n", bmp_name.c_str());
            return 1;
        }

        fragment += "const unsigned char kBitmap" + std::to_string(picture.number) + "[] = {";
        for (size_t i = 0; i < bmp.size(); ++i) {
            if (i % 24 == 0)
                fragment += "\n   ";
            char byte[8];
            std::snprintf(byte, sizeof byte, " %u,", bmp[i]);
            fragment += byte;
        }
        fragment += "\n};\n";
    }
    cairo_debug_reset_static_data();
    std::ofstream out(argv[1], std::ios::binary);
    out << fragment;
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
