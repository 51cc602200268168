/*
 * Draws a font sheet with Pango and Cairo, one character to a cell, and saves it through the image
 * plug-in's Targa exporter. The drawing goes to a transparent Cairo surface, whose pixels are then
 * converted into the toolkit's bitmap. The exporter is made before anything is drawn, so a missing
 * plug-in is reported without that work. Failures reach the caller as false with a message.
 */
#include "tools/mksample/Font.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstdint>

#include "core/kernel/ZephClasses.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"

namespace mksample {

using zephTypes::Color32;
using zephTypes::DBitmap;

namespace {

constexpr int kFirstCode = 32;
// Codes 32 to 131, which fill ten columns of ten rows.
constexpr int kGlyphs = 100;
constexpr double kFontPixels = 10.0;

// The character of a code as UTF-8: ASCII, then Windows-1252's characters
// for 128 to 131 (129 has none); 127 is drawn as nothing.
const char* Utf8Of(int code, char (&ascii)[2])
{
    switch (code) {
    case 127:
    case 129:
        return "";
    case 128:
        return "\xE2\x82\xAC"; // euro sign
    case 130:
        return "\xE2\x80\x9A"; // low single quotation mark
    case 131:
        return "\xC6\x92"; // f with hook
    default:
        // The text is built in the caller's array because the returned pointer has to outlive this
        // call; the other cases return literals. Codes that get here are below 127, so one byte is
        // valid UTF-8.
        ascii[0] = static_cast<char>(code);
        ascii[1] = 0;
        return ascii;
    }
}

// One glyph centred in its cell: the dark shadow first, the white glyph
// over it.
void DrawGlyph(cairo_t* cr, PangoLayout* layout, int k)
{
    char ascii[2];
    const char* text = Utf8Of(kFirstCode + k, ascii);
    if (!*text)
        return;
    pango_layout_set_text(layout, text, -1);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    // Cells run down each column first: B is code 66, so k is 34, which is column 3, row 4.
    const int column = k / 10, row = k % 10;
    // Across, the visible ink is centred; down, the logical line box is, so that a comma stays low
    // instead of moving to the middle. The 1 taken from the cell leaves room for the shadow's
    // offset.
    const double x = column * kFontCell + (kFontCell - 1 - ink.width) / 2.0 - ink.x;
    const double y = row * kFontCell + (kFontCell - 1 - logical.height) / 2.0 - logical.y;
    cairo_save(cr);
    // The clip keeps a wide glyph or its shadow out of the neighbouring cells. Clips intersect, so
    // without the restore at the end the next cell would stay empty.
    cairo_rectangle(cr, column * kFontCell, row * kFontCell, kFontCell, kFontCell);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 0.05, 0.05, 0.08, 0.9);
    cairo_move_to(cr, x + 1, y + 1);
    pango_cairo_show_layout(cr, layout);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

} // namespace

std::unique_ptr<DBitmap> MakeShadowFont()
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kFontSide, kFontSide);
    // Cairo reports failure through the surface's status, not a null pointer, and even a failed
    // surface may be destroyed.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    // The layout has to be told that its context's font options changed, or it may keep what it
    // worked out before.
    pango_layout_context_changed(layout);
    PangoFontDescription* font = pango_font_description_from_string("Liberation Sans Bold");
    // An absolute size is in device units, not points, so the screen resolution does not alter it.
    // Pango counts in fractions of a pixel, hence the scale.
    pango_font_description_set_absolute_size(font, kFontPixels * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    for (int k = 0; k < kGlyphs; ++k)
        DrawGlyph(cr, layout, k);
    g_object_unref(layout);
    cairo_destroy(cr);
    // Pending drawing must reach the memory before the pixels are read directly.
    cairo_surface_flush(surface);

    // Cairo's pixels are premultiplied; the bitmap keeps plain colours.
    auto bitmap = std::make_unique<DBitmap>();
    bitmap->Create(kFontSide, kFontSide, Color32(0x00000000u));
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kFontSide; ++y) {
        // The stride is in bytes and may be more than the width needs, so rows are found through
        // it.
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < kFontSide; ++x) {
            const uint32_t p = row[x];
            // ARGB32 pixels are whole 32-bit values in the machine's byte order, so shifts find
            // alpha in the top byte on any machine.
            const uint32_t a = p >> 24;
            const auto plain = [a](uint32_t premultiplied) {
                // Divides by alpha with rounding: a stored 64 at alpha 128 becomes (64 * 255 + 64)
                // / 128 = 128. Zero alpha would divide by zero, and the cap keeps the result
                // within a byte.
                return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (premultiplied * 255 + a / 2) / a));
            };
            bitmap->SetPixel(x, y, Color32(static_cast<uint8_t>(a), plain((p >> 16) & 0xFF), plain((p >> 8) & 0xFF),
                                           plain(p & 0xFF)));
        }
    }
    cairo_surface_destroy(surface);
    bitmap->SetAlpha(true);
    return bitmap;
}

// Sets error only when it returns false; on success the caller's string is left as it was.
bool WriteFont(const std::filesystem::path& folder, std::string& error)
{
    StrongPtr<XoBitmapExport> exporter = zeph_cast<XoBitmapExport>(zeph_CreateClassByName("XoTargaExport"));
    if (!exporter) {
        error = "no exporter XoTargaExport (is the image plug-in zephIO there?)";
        return false;
    }
    StrongPtr<XoTexture> texture = new XoTexture;
    if (!texture->SetData(MakeShadowFont())) {
        error = "cannot draw the font";
        return false;
    }
    const std::string path = (folder / kFontFile).string();
    if (!exporter->Export(path.c_str(), texture)) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace mksample
