/*
 * Lays out and draws text with Pango and Cairo, and converts text bytes to the UTF-8 that this
 * needs. MeasureText gives the extent of a text, TextureSize adds margins and optional
 * power-of-two rounding, and RenderText draws into a bitmap of a given size. Measuring and drawing
 * share the Layout class, which sets up font, wrapping and text in its constructor.
 * DecodeTextFile, ValidUtf8 and UnescapeUrlText work on strings alone and can be called
 * independently.
 */
#include "plugins/io/TextRender.h"

#include <iconv.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "plugins/io/ImageCodec.h"
#include "support/Utf.h"

namespace zephio {
namespace {

// One Cairo context and Pango layout set up the same way for measuring and
// drawing, so both see the same line breaks.
class Layout {
public:
    Layout(cairo_surface_t* surface, const std::string& utf8, const TextFont& font, bool word_break, int32_t width)
        : cr_(cairo_create(surface)), layout_(pango_cairo_create_layout(cr_))
    {
        PangoContext* context = pango_layout_get_context(layout_);
        cairo_font_options_t* options = cairo_font_options_create();
        // Grey antialiasing keeps the glyph edges free of the colour fringes that subpixel
        // rendering gives.
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(context, options);
        cairo_font_options_destroy(options);
        if (font.wide)
            pango_context_set_language(context, pango_language_from_string("zh-tw"));
        // The context was changed after the layout was created from it, and Pango has to be told
        // so that it drops what it derived from the old settings.
        pango_layout_context_changed(layout_);

        PangoFontDescription* description = pango_font_description_new();
        pango_font_description_set_family(description, font.face.c_str());
        pango_font_description_set_weight(description, PANGO_WEIGHT_NORMAL);
        // An absolute size is in device units, here pixels, times PANGO_SCALE, so the result does
        // not depend on a resolution in dots per inch.
        pango_font_description_set_absolute_size(description, static_cast<double>(font.size) * PANGO_SCALE);
        pango_layout_set_font_description(layout_, description);
        pango_font_description_free(description);

        if (word_break) {
            // Pango takes a width of -1 as no wrapping, so negative widths are raised to 0.
            // Without word_break no width is set and lines end just at the breaks in the text.
            pango_layout_set_width(layout_, std::max(width, 0) * PANGO_SCALE);
            pango_layout_set_wrap(layout_, PANGO_WRAP_WORD);
        }
        pango_layout_set_text(layout_, utf8.data(), static_cast<int>(utf8.size()));
    }
    ~Layout()
    {
        // Both objects are owned here, which is also why copying is deleted: a copy would release
        // them twice.
        g_object_unref(layout_);
        cairo_destroy(cr_);
    }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    // Measures from the layout's origin to the far edge of the logical rectangle, so an offset in
    // x or y counts towards the size. The logical rectangle includes the line spacing that an ink
    // rectangle would leave out.
    TextSize Extent() const
    {
        PangoRectangle logical;
        pango_layout_get_pixel_extents(layout_, nullptr, &logical);
        return {std::max(logical.x + logical.width, 0), std::max(logical.y + logical.height, 0)};
    }

    void Draw(int32_t x, int32_t y, const TextSize& clip, uint32_t fore)
    {
        // The clip starts at the text origin and stays in force for this context. cairo_clip also
        // clears the path, so the text position is set after it.
        cairo_rectangle(cr_, x, y, clip.width, clip.height);
        cairo_clip(cr_);
        cairo_set_source_rgb(cr_, ((fore >> 16) & 0xFF) / 255.0, ((fore >> 8) & 0xFF) / 255.0, (fore & 0xFF) / 255.0);
        cairo_move_to(cr_, x, y);
        pango_cairo_show_layout(cr_, layout_);
    }

private:
    cairo_t* cr_;
    PangoLayout* layout_;
};

// At least 1; sizes past 2^30 stay there (and are refused as too large).
uint32_t NextPowerOfTwo(int32_t v)
{
    uint32_t p = 1;
    // Compared as signed 64-bit values, so a negative or zero v gives 1 instead of turning into a
    // huge unsigned number. 300 gives 512.
    while (static_cast<int64_t>(p) < v && p < 0x40000000u)
        p <<= 1;
    return p;
}

// Code page 936 to UTF-8; false when the bytes are not valid in it.
bool FromCodePage936(const uint8_t* data, size_t size, std::string& out)
{
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // One input byte yields at most three bytes of UTF-8, so the buffer cannot run out; the unused
    // rest is trimmed at the end.
    out.assign(size * 3 + 4, '\0');
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    size_t in_left = size;
    char* dst = out.data();
    size_t out_left = out.size();
    const size_t done = iconv(cd, &in, &in_left, &dst, &out_left);
    iconv_close(cd);
    // A two-byte character cut off at the end makes iconv fail too, so the whole text is rejected,
    // not just its tail.
    if (done == static_cast<size_t>(-1) || in_left != 0)
        return false;
    out.resize(out.size() - out_left);
    return true;
}

} // namespace

TextSize MeasureText(const std::string& utf8, const TextFont& font, bool word_break, int32_t dim_x)
{
    // Nothing is drawn here; the 1 x 1 surface exists because a Cairo context needs one to be
    // created on.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    TextSize size;
    {
        Layout layout(surface, utf8, font, word_break, dim_x);
        size = layout.Extent();
    }
    cairo_surface_destroy(surface);
    return size;
}

TextSize TextureSize(TextSize measured, int32_t margin_x, int32_t margin_y, bool power2)
{
    // Summed in 64 bits so that large margins cannot overflow, then clamped to the int32_t range.
    // A measured width of 100 with a margin of 10 gives 120, or 128 with power2.
    const int64_t w = static_cast<int64_t>(measured.width) + 2 * static_cast<int64_t>(margin_x);
    const int64_t h = static_cast<int64_t>(measured.height) + 2 * static_cast<int64_t>(margin_y);
    TextSize size{static_cast<int32_t>(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX)),
                  static_cast<int32_t>(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX))};
    if (power2) {
        size.width = static_cast<int32_t>(NextPowerOfTwo(size.width));
        size.height = static_cast<int32_t>(NextPowerOfTwo(size.height));
    }
    return size;
}

std::unique_ptr<zephTypes::DBitmap> RenderText(const std::string& utf8, const TextFont& font, bool word_break,
                                               TextSize size, int32_t margin_x, int32_t margin_y, uint32_t fore,
                                               uint32_t back)
{
    CodecError error;
    // Allocated before the Cairo surface, so a refused size ends here. The reason in `error` is
    // dropped and the caller sees just null.
    std::unique_ptr<zephTypes::DBitmap> bitmap = NewBitmap(size.width, size.height, error);
    if (!bitmap)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    {
        cairo_t* cr = cairo_create(surface);
        // The background fills the whole surface, margins included, before the text goes over it.
        // The top byte of `back` is ignored, as it is for `fore`.
        cairo_set_source_rgb(cr, ((back >> 16) & 0xFF) / 255.0, ((back >> 8) & 0xFF) / 255.0, (back & 0xFF) / 255.0);
        cairo_paint(cr);
        cairo_destroy(cr);
        Layout layout(surface, utf8, font, word_break, size.width);
        layout.Draw(margin_x, margin_y, size, fore);
    }
    // Cairo requires a flush before the pixels are read directly, or pending drawing might be
    // missing from them.
    cairo_surface_flush(surface);
    // Cairo's RGB24 pixels are 32-bit 0x__RRGGBB words, as a Color32.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // Cairo chooses the row stride, which may exceed width * 4, so rows are addressed through it.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < size.height; ++y) {
        const auto* src = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(stride) * y);
        zephTypes::Color32* row = bitmap->GetRow(y);
        // The top byte of an RGB24 pixel is undefined, so alpha is forced to 255.
        for (int32_t x = 0; x < size.width; ++x)
            row[x] = zephTypes::Color32(src[x] | 0xFF000000u);
    }
    cairo_surface_destroy(surface);
    bitmap->SetAlpha(false);
    return bitmap;
}

std::string DecodeTextFile(const uint8_t* data, size_t size, bool& wide)
{
    wide = false;
    if (!data || size == 0)
        return {};
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF))) {
        wide = true;
        const bool big_endian = data[0] == 0xFE;
        std::u16string text;
        text.reserve((size - 2) / 2);
        // Starts behind the byte order mark and takes whole pairs; an odd last byte is ignored.
        // After FF FE, the bytes 41 00 give "A".
        for (size_t i = 2; i + 1 < size; i += 2)
            text.push_back(static_cast<char16_t>(big_endian ? (data[i] << 8 | data[i + 1]) : (data[i] | data[i + 1] << 8)));
        // A zero character ends the text, as it would a C string.
        return zephTypes::WideToUtf8(text.c_str());
    }
    // Without a byte order mark the text also ends at the first zero byte, and strnlen keeps the
    // search inside the buffer.
    const std::string bytes(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    std::string utf8;
    if (FromCodePage936(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), utf8))
        return utf8;
    // Not code page 936: the bytes as they are (ill-formed ones shown as
    // replacement characters).
    return ValidUtf8(bytes);
}

std::string ValidUtf8(const std::string& text)
{
    // The round trip through wide characters replaces ill-formed sequences. Both steps take C
    // strings, so text behind an embedded zero is lost.
    return zephTypes::WideToUtf8(zephTypes::Utf8ToWide(text.c_str()).c_str());
}

std::string UnescapeUrlText(const char* text)
{
    std::string out;
    for (const char* p = text ? text : ""; *p; ++p) {
        // Reading p[1] is within bounds because *p is not the terminator. Other backslashes are
        // copied unchanged, and a doubled one is no escape: two backslashes and an "n" give a
        // backslash and a line feed.
        if (p[0] == '\\' && p[1] == 'n') {
            out.push_back('\n');
            ++p;
        } else if (p[0] == '\\' && p[1] == 't') {
            out.push_back('\t');
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

} // namespace zephio
