/*
 * Draws the floor map and its zoom slider with Cairo. Raw pixels become a premultiplied surface in
 * MapSurfaceFromPixels, which ScaleMap can stretch once for use in many frames. PaintMapControl
 * lays down the background, the plan and then the markers, placing plan and markers by one origin
 * from MapOrigin and one zoom. It takes a picture's stretched surface as it comes, so that must
 * have been made from the same map at the same zoom. The caller owns the surfaces returned here
 * and destroys them.
 */
#include "plugins/features/floormap/FloorMapPaint.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace hxfeatures::floormap {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Length of the cone's two sides in control pixels; the zoom does not change it.
constexpr double kConeReach = 120.0;
constexpr double kMarkerRadius = 5.0;
// The cone's apex: grey levels and alpha of 16-bit gradient channels.
constexpr double kConeAlpha = 0x4000 / 65535.0;
// At the apex a mid-grey of 128 becomes 128 * 0.75 + 72 = 168 under another's cone, and about 245
// under the own one.
constexpr double kConeGreyOthers = 0x4800 / 65535.0;
constexpr double kConeGreyOwn = (0x4800 + 0x4E00) / 65535.0;

// The name font: Arial bold of cell height 14 pixels stands as Liberation
// Sans Bold of 12-pixel em.
PangoFontDescription* NameFont()
{
    // Built on the first call and kept for the life of the process. Each layout takes its own
    // copy, so callers must not free it.
    static PangoFontDescription* font = [] {
        PangoFontDescription* f = pango_font_description_from_string("Liberation Sans Bold");
        // An absolute size is in device units, so the screen's resolution setting does not alter
        // the text's height.
        pango_font_description_set_absolute_size(f, 12.0 * PANGO_SCALE);
        return f;
    }();
    return font;
}

// The caller releases the layout with g_object_unref.
PangoLayout* TextLayout(cairo_t* cr, const std::string& text)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, NameFont());
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

void TrianglePath(cairo_t* cr, double x0, double y0, double x1, double y1, double x2, double y2)
{
    cairo_new_path(cr);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_close_path(cr);
}

// The gradient cone blended as a premultiplied source of alpha a and grey
// g (> a) over the picture: picture * (1 - a) first, then g added. The
// apex has the full values and both far corners none, so the triangle's
// colour falls off linearly from the apex to the far edge: a linear
// gradient along the axis gives exactly what a triangle mesh would, at a
// fraction of its cost.
void DrawViewCone(cairo_t* cr, double x, double y, float az, bool own)
{
    // Azimuth 0 points up, since y grows downward: the far corners are then at (x - 60, y - 104)
    // and (x + 60, y - 104). A growing azimuth turns the cone clockwise.
    const double centre = static_cast<double>(az) - kPi / 2.0;
    const double x1 = x + kConeReach * std::cos(centre - kPi / 6.0), y1 = y + kConeReach * std::sin(centre - kPi / 6.0);
    const double x2 = x + kConeReach * std::cos(centre + kPi / 6.0), y2 = y + kConeReach * std::sin(centre + kPi / 6.0);
    // The middle of the far edge ends both gradients. The edge is perpendicular to the axis, so
    // the whole of it gets the end colour.
    const double ex = (x1 + x2) / 2.0, ey = (y1 + y2) / 2.0;
    const double grey = own ? kConeGreyOwn : kConeGreyOthers;

    cairo_save(cr);
    TrianglePath(cr, x, y, x1, y1, x2, y2);
    // Black with a fading alpha only darkens: the default operator leaves picture * (1 - a).
    cairo_pattern_t* shade = cairo_pattern_create_linear(x, y, ex, ey);
    cairo_pattern_add_color_stop_rgba(shade, 0.0, 0, 0, 0, kConeAlpha);
    cairo_pattern_add_color_stop_rgba(shade, 1.0, 0, 0, 0, 0);
    cairo_set_source(cr, shade);
    // The path is preserved because the second fill covers the same triangle.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(shade);

    cairo_pattern_t* light = cairo_pattern_create_linear(x, y, ex, ey);
    cairo_pattern_add_color_stop_rgb(light, 0.0, grey, grey, grey);
    cairo_pattern_add_color_stop_rgb(light, 1.0, 0, 0, 0);
    // Adding saturates at white instead of wrapping. The restore below brings back the normal
    // operator, without which the marker's dot would be added too.
    cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
    cairo_set_source(cr, light);
    cairo_fill(cr);
    cairo_pattern_destroy(light);
    cairo_restore(cr);
}

void DrawMarker(cairo_t* cr, int32_t cw, int32_t ch, Point origin, float zoom, const MapMarker& marker)
{
    // A marker outside the view sticks to the nearest edge: in a control 318 wide, 350.6 becomes
    // 317. The clamp needs cw and ch of at least 1, which PaintMapControl ensures.
    const double x = std::clamp(std::floor(origin.x + zoom * marker.at.x), 0.0f, static_cast<float>(cw - 1));
    const double y = std::clamp(std::floor(origin.y + zoom * marker.at.y), 0.0f, static_cast<float>(ch - 1));
    // Yellow for the own avatar, white for the others.
    const double g = 1.0, b = marker.own ? 0.0 : 1.0;

    DrawViewCone(cr, x, y, marker.az, marker.own);

    // The text before left the current point where the last name began.
    cairo_new_path(cr);
    // Half the outline's width is taken off, so dot and line together reach exactly kMarkerRadius.
    cairo_arc(cr, x, y, kMarkerRadius - 0.5, 0.0, 2.0 * kPi);
    cairo_set_source_rgb(cr, 1.0, g, b);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.0);
    cairo_stroke(cr);

    std::string name = marker.name;
    std::replace(name.begin(), name.end(), '_', ' ');
    if (name.empty())
        return;
    PangoLayout* layout = TextLayout(cr, name);
    int tw = 0, th = 0;
    pango_layout_get_pixel_size(layout, &tw, &th);
    // The name goes to the upper right of the dot and changes sides where it would leave the
    // control. With cw 318, x 300 and a text 40 wide, left is 305, the end 345 is too far, and
    // left becomes 255.
    double left = x + kMarkerRadius, top = y - kMarkerRadius - th;
    if (left + tw > cw)
        left = x - kMarkerRadius - tw;
    if (top < 0)
        top = y + kMarkerRadius;
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_move_to(cr, left, top);
    pango_cairo_show_layout(cr, layout);
    cairo_set_source_rgb(cr, 1.0, g, b);
    // The second pass, one pixel up and left, leaves the black one showing as a shadow that keeps
    // the name legible on a pale plan.
    cairo_move_to(cr, left - 1, top - 1);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

} // namespace

// Appends without clearing, so the own marker has to be pushed after this call to be drawn on top.
// A height difference of exactly 2.54 is already another floor.
void AddOtherMarkers(MapPicture& picture, float own_y, const std::vector<OtherAvatar>& others)
{
    for (const OtherAvatar& other : others)
        if (other.loaded && std::fabs(other.y - own_y) < 2.54f) {
            picture.markers.push_back(other.marker);
            picture.markers.back().own = false;
        }
}

void PaintMapControl(cairo_surface_t* target, const MapPicture& picture)
{
    const int32_t cw = cairo_image_surface_get_width(target), ch = cairo_image_surface_get_height(target);
    if (cw <= 0 || ch <= 0)
        return;
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, kBackground[0] / 255.0, kBackground[1] / 255.0, kBackground[2] / 255.0);
    cairo_paint(cr);

    const int32_t bw = picture.map ? cairo_image_surface_get_width(picture.map) : 0;
    const int32_t bh = picture.map ? cairo_image_surface_get_height(picture.map) : 0;
    // Without a plan there is no origin to place markers by, so they are left out as well.
    if (bw <= 0 || bh <= 0) {
        PangoLayout* layout = TextLayout(cr, "No map loaded");
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(layout, &tw, &th);
        cairo_set_source_rgb(cr, 240 / 255.0, 240 / 255.0, 240 / 255.0);
        cairo_move_to(cr, std::floor((cw - tw) / 2.0), std::floor((ch - th) / 2.0));
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
        cairo_destroy(cr);
        return;
    }

    const float zoom = picture.zoom;
    const Point origin = MapOrigin(cw, ch, zoom, bw, bh, picture.own);
    // Translation, scale and clip apply to the plan alone; the markers are drawn in control pixels
    // after the restore.
    cairo_save(cr);
    if (picture.scaled) {
        // Whole pixels: a plain copy.
        cairo_set_source_surface(cr, picture.scaled, std::round(origin.x), std::round(origin.y));
        cairo_paint(cr);
    } else {
        cairo_translate(cr, origin.x, origin.y);
        cairo_scale(cr, zoom, zoom);
        cairo_rectangle(cr, 0, 0, bw, bh);
        cairo_clip(cr);
        cairo_set_source_surface(cr, picture.map, 0, 0);
        // Filter and extend belong to the source pattern, so they can be set only after the source
        // surface.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
        // Padding keeps the filter from blending the plan's border with transparency; the clip
        // above stops the repeated border pixels from spreading over the background.
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
    }
    cairo_restore(cr);

    for (const MapMarker& marker : picture.markers)
        DrawMarker(cr, cw, ch, origin, zoom, marker);
    cairo_destroy(cr);
}

cairo_surface_t* ScaleMap(cairo_surface_t* map, float zoom)
{
    const int32_t bw = map ? cairo_image_surface_get_width(map) : 0;
    const int32_t bh = map ? cairo_image_surface_get_height(map) : 0;
    // Rounded up so that a partly covered last column or row has room: 201 pixels at zoom 1.5 give
    // 301.5, hence 302.
    const double w = std::ceil(bw * static_cast<double>(zoom)), h = std::ceil(bh * static_cast<double>(zoom));
    // The negated test also refuses a zoom that is not a number, and the limits are checked before
    // the casts to int.
    if (bw <= 0 || bh <= 0 || !(w >= 1.0 && h >= 1.0) || w > 32767.0 || h > 32767.0)
        return nullptr;
    cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h));
    // Cairo reports failure through the status of a non-null surface, which still has to be
    // destroyed.
    if (cairo_surface_status(scaled) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(scaled);
        return nullptr;
    }
    cairo_t* cr = cairo_create(scaled);
    cairo_scale(cr, zoom, zoom);
    cairo_set_source_surface(cr, map, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    // Only the plan's exact extent is filled, so in the example of 302 columns the last one stays
    // half transparent.
    cairo_rectangle(cr, 0, 0, bw, bh);
    cairo_fill(cr);
    cairo_destroy(cr);
    return scaled;
}

void PaintSlider(cairo_t* cr, int32_t w, int32_t h, int32_t value, int32_t maximum, bool enabled)
{
    // Rounded to whole 8-bit levels: 0.75 gives 191 of 255.
    const double colour0 = std::round(0.3 * 255) / 255, colour1 = std::round(0.6 * 255) / 255;
    const double colour3 = std::round(0.75 * 255) / 255;
    const double edge = enabled ? colour0 : colour1;
    cairo_save(cr);
    cairo_set_source_rgb(cr, colour3, colour3, colour3);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, edge, edge, edge);
    cairo_set_line_width(cr, 1.0);
    // A line one pixel wide centred on half coordinates fills whole pixels and stays sharp, inside
    // w x h.
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    cairo_stroke(cr);
    const int32_t left = SliderThumbLeft(w, h, value, maximum);
    // At height 8 the thumb takes rows 2 to 4; below height 5 it has no height rather than a
    // negative one.
    cairo_rectangle(cr, left, 2, kSliderThumbWidth, std::max(0, h - 3 - 2));
    cairo_fill(cr);
    cairo_restore(cr);
}

cairo_surface_t* MapSurfaceFromPixels(const uint32_t* pixels, int32_t w, int32_t h)
{
    if (!pixels || w <= 0 || h <= 0)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    // Direct access to the pixels needs this flush before and the mark_dirty after the writing.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int32_t y = 0; y < h; ++y) {
        // Rows are found by the stride in bytes, which may exceed w * 4, while the input rows
        // follow each other without gaps.
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        const uint32_t* in = pixels + static_cast<ptrdiff_t>(y) * w;
        for (int32_t x = 0; x < w; ++x) {
            // Cairo keeps colours premultiplied by alpha.
            const uint32_t p = in[x], a = p >> 24;
            if (a == 255) {
                row[x] = p;
                continue;
            }
            // Division truncates, so a channel cannot exceed alpha, as premultiplied pixels
            // require: 200 at alpha 128 gives 100.
            const uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, b = (p & 0xFF) * a / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace hxfeatures::floormap
