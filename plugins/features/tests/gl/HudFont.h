// The HUD's font for pictures: "ShadowFont128", 10 x 10 cells of 48 pixels
// on a 512-pixel texture, characters 32 to 131 down the columns, white
// glyphs with a black shadow drawn with Cairo (Liberation Mono Bold through
// fontconfig). Made once per process.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>

#include "core/kernel/ZephResources.h"
#include "core/object/StrongPtr.h"
#include "core/render/XoTexture.h"
#include "core/types/DBitmap.h"

namespace featurestest {

inline void MakeHudFont()
{
    static StrongPtr<XoTexture> font;
    if (font)
        return;
    constexpr int kSide = 512, kCell = 48;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSide, kSide);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "Liberation Mono", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 40.0);
    for (int k = 0; k < 100; ++k) {
        const char text[2] = {static_cast<char>(32 + k < 127 ? 32 + k : '?'), 0};
        cairo_text_extents_t extents;
        cairo_text_extents(cr, text, &extents);
        const double x = (k / 10) * kCell + (kCell - extents.x_advance) / 2;
        const double y = (k % 10) * kCell + kCell * 0.78;
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_move_to(cr, x + 2, y + 2);
        cairo_show_text(cr, text);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_move_to(cr, x, y);
        cairo_show_text(cr, text);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    auto bitmap = std::make_unique<zephTypes::DBitmap>();
    bitmap->Create(kSide, kSide, zephTypes::Color32(0x00000000u));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint32_t p = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
            const uint32_t a = p >> 24;
            // Glyphs are white or black: the colour is known without division.
            const uint8_t v = a > 0 && ((p >> 16) & 0xFF) * 2 > a ? 255 : 0;
            bitmap->SetPixel(x, y, zephTypes::Color32(static_cast<uint8_t>(a), v, v, v));
        }
    cairo_surface_destroy(surface);
    bitmap->SetAlpha(true);
    font = zeph_CreateTexture("ShadowFont128");
    font->SetData(std::move(bitmap));
}

} // namespace featurestest
