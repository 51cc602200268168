#include "plugins/io/EmfCodec.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/types/LittleEndian.h"
#include "plugins/io/IOErrors.h"
#include "support/Utf.h"

namespace zephio {
namespace {

using zephTypes::GetU16LE;
using zephTypes::GetU32LE;

// Record types.
enum : uint32_t {
    EMR_HEADER = 1,
    EMR_POLYBEZIER = 2,
    EMR_POLYGON = 3,
    EMR_POLYLINE = 4,
    EMR_POLYBEZIERTO = 5,
    EMR_POLYLINETO = 6,
    EMR_POLYPOLYLINE = 7,
    EMR_POLYPOLYGON = 8,
    EMR_SETWINDOWEXTEX = 9,
    EMR_SETWINDOWORGEX = 10,
    EMR_SETVIEWPORTEXTEX = 11,
    EMR_SETVIEWPORTORGEX = 12,
    EMR_EOF = 14,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_MOVETOEX = 27,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_LINETO = 54,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_ABORTPATH = 68,
    EMR_EXTCREATEFONTINDIRECTW = 82,
    EMR_EXTTEXTOUTA = 83,
    EMR_EXTTEXTOUTW = 84,
    EMR_POLYBEZIER16 = 85,
    EMR_POLYGON16 = 86,
    EMR_POLYLINE16 = 87,
    EMR_POLYBEZIERTO16 = 88,
    EMR_POLYLINETO16 = 89,
    EMR_POLYPOLYLINE16 = 90,
    EMR_POLYPOLYGON16 = 91,
    EMR_EXTCREATEPEN = 95,
};

constexpr uint32_t kSignature = 0x464D4520; // " EMF"
constexpr uint32_t kHeaderMinSize = 88;

enum MapMode : int32_t {
    MM_TEXT = 1,
    MM_LOMETRIC = 2,
    MM_HIMETRIC = 3,
    MM_LOENGLISH = 4,
    MM_HIENGLISH = 5,
    MM_TWIPS = 6,
    MM_ISOTROPIC = 7,
    MM_ANISOTROPIC = 8,
};

constexpr uint32_t PS_NULL = 5;
constexpr uint32_t PS_STYLE_MASK = 0xF;
constexpr uint32_t PS_TYPE_MASK = 0xF0000;
constexpr uint32_t PS_GEOMETRIC = 0x10000;
constexpr uint32_t BS_NULL = 1;
constexpr uint32_t ALTERNATE = 1;
constexpr uint32_t OPAQUE = 2;
constexpr uint32_t TA_UPDATECP = 1;
constexpr uint32_t TA_RIGHT = 2;
constexpr uint32_t TA_CENTER = 6;
constexpr uint32_t TA_BOTTOM = 8;
constexpr uint32_t TA_BASELINE = 24;

// Drawing state is saved this deep at most; further saves are ignored.
constexpr size_t kMaxSavedStates = 4096;
// Device coordinates are kept within this, inside Cairo's fixed-point range.
constexpr double kFar = 4.0e6;
constexpr double kMaxFontPixels = 8192.0;
constexpr uint32_t kMaxTextChars = 8192;

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(GetU32LE(p)); }

float F32(const uint8_t* p)
{
    const uint32_t bits = GetU32LE(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

struct Pen {
    bool null = false;
    uint32_t colour = 0;
    double width = 0; // logical units; 0 is one device pixel
};

struct Brush {
    bool null = false;
    uint32_t colour = 0xFFFFFF;
};

struct Font {
    int32_t height = 0;
    int32_t weight = 400;
    bool italic = false;
    std::string face;
};

struct GdiObject {
    enum Kind { kPen, kBrush, kFont } kind = kPen;
    Pen pen;
    Brush brush;
    Font font;
};

struct DcState {
    Pen pen;
    Brush brush;
    Font font;
    int32_t map_mode = MM_TEXT;
    double window_org[2] = {0, 0};
    double window_ext[2] = {1, 1};
    double viewport_org[2] = {0, 0};
    double viewport_ext[2] = {1, 1};
    cairo_matrix_t world{1, 0, 0, 1, 0, 0};
    double x = 0; // current position, logical
    double y = 0;
    uint32_t fill_mode = ALTERNATE;
    uint32_t text_colour = 0x000000;
    uint32_t back_colour = 0xFFFFFF;
    uint32_t back_mode = OPAQUE;
    uint32_t text_align = 0;
};

struct Point {
    double x;
    double y;
};

bool Finite(const cairo_matrix_t& m)
{
    return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) &&
           std::isfinite(m.x0) && std::isfinite(m.y0);
}

void SetColour(cairo_t* cr, uint32_t colorref)
{
    cairo_set_source_rgb(cr, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                         ((colorref >> 16) & 0xFF) / 255.0);
}

std::string TypeText(const EmfRecord& r) { return "record of type " + std::to_string(r.type); }

class Player {
public:
    Player(const EmfFile& file, cairo_t* cr, int32_t width, int32_t height, CodecError& error)
        : file_(file), cr_(cr), error_(error),
          // Text taller than twice the picture shows nothing more.
          max_font_pixels_(std::min(kMaxFontPixels, 2.0 * std::max(width, height)))
    {
        // The picture frame, in the reference device's pixels, fills the
        // destination; a file without a usable frame maps its bounds.
        double left = file.bounds.left, top = file.bounds.top;
        double right = file.bounds.right, bottom = file.bounds.bottom;
        if (file.frame.right != file.frame.left && file.frame.bottom != file.frame.top && file.device_cx > 0 &&
            file.device_cy > 0 && file.millimetres_cx > 0 && file.millimetres_cy > 0) {
            const double px = file.device_cx / (file.millimetres_cx * 100.0);
            const double py = file.device_cy / (file.millimetres_cy * 100.0);
            left = file.frame.left * px;
            right = file.frame.right * px;
            top = file.frame.top * py;
            bottom = file.frame.bottom * py;
        }
        const double sx = width / (right - left);
        const double sy = height / (bottom - top);
        cairo_matrix_init(&playback_, sx, 0, 0, sy, -left * sx, -top * sy);
        if (file.device_cx > 0 && file.millimetres_cx > 0 && file.device_cy > 0 && file.millimetres_cy > 0) {
            pixels_per_mm_[0] = static_cast<double>(file.device_cx) / file.millimetres_cx;
            pixels_per_mm_[1] = static_cast<double>(file.device_cy) / file.millimetres_cy;
        }
        cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    }

    bool Play()
    {
        for (size_t i = 0; i < file_.records.size(); ++i) {
            if (!Record(file_.records[i])) {
                error_.reason = "record " + std::to_string(i + 1) + ": " + error_.reason;
                return false;
            }
        }
        return true;
    }

private:
    bool Corrupt(const EmfRecord& r, const std::string& what)
    {
        return error_.Set(kFileIsCorrupt, TypeText(r) + " " + what);
    }
    bool TooShort(const EmfRecord& r) { return Corrupt(r, "is too short (" + std::to_string(r.size) + " bytes)"); }

    // The full transform from logical units to the bitmap.
    cairo_matrix_t Transform() const
    {
        const DcState& s = dc_;
        double sx = 1, sy = 1;
        switch (s.map_mode) {
        case MM_LOMETRIC: sx = 0.1, sy = -0.1; break;
        case MM_HIMETRIC: sx = 0.01, sy = -0.01; break;
        case MM_LOENGLISH: sx = 0.254, sy = -0.254; break;
        case MM_HIENGLISH: sx = 0.0254, sy = -0.0254; break;
        case MM_TWIPS: sx = 25.4 / 1440, sy = -25.4 / 1440; break;
        default: break;
        }
        if (s.map_mode >= MM_LOMETRIC && s.map_mode <= MM_TWIPS) {
            sx *= pixels_per_mm_[0];
            sy *= pixels_per_mm_[1];
        } else if (s.map_mode == MM_ISOTROPIC || s.map_mode == MM_ANISOTROPIC) {
            sx = s.viewport_ext[0] / s.window_ext[0];
            sy = s.viewport_ext[1] / s.window_ext[1];
            if (s.map_mode == MM_ISOTROPIC) {
                const double m = std::min(std::fabs(sx), std::fabs(sy));
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
        }
        cairo_matrix_t page;
        cairo_matrix_init(&page, sx, 0, 0, sy, s.viewport_org[0] - s.window_org[0] * sx,
                          s.viewport_org[1] - s.window_org[1] * sy);
        cairo_matrix_t world_page, full;
        cairo_matrix_multiply(&world_page, &s.world, &page);
        cairo_matrix_multiply(&full, &world_page, &playback_);
        return full;
    }

    // Starts a drawing operation; false when the transform is unusable (the
    // operation is skipped).
    bool Begin()
    {
        m_ = Transform();
        if (!Finite(m_))
            return false;
        if (!in_path_)
            cairo_new_path(cr_);
        return true;
    }

    Point Map(double x, double y) const
    {
        double dx = x, dy = y;
        cairo_matrix_transform_point(&m_, &dx, &dy);
        // Huge factors can overflow to infinities, and their sums to NaN.
        return {std::isnan(dx) ? 0.0 : std::clamp(dx, -kFar, kFar), std::isnan(dy) ? 0.0 : std::clamp(dy, -kFar, kFar)};
    }
    void MoveTo(double x, double y)
    {
        const Point p = Map(x, y);
        cairo_move_to(cr_, p.x, p.y);
    }
    void LineTo(double x, double y)
    {
        const Point p = Map(x, y);
        cairo_line_to(cr_, p.x, p.y);
    }
    void CurveTo(const Point& a, const Point& b, const Point& c)
    {
        const Point p = Map(a.x, a.y), q = Map(b.x, b.y), r = Map(c.x, c.y);
        cairo_curve_to(cr_, p.x, p.y, q.x, q.y, r.x, r.y);
    }
    // In a path the figure continues from the current position.
    void ContinueFromCurrent()
    {
        if (!in_path_ || !cairo_has_current_point(cr_))
            MoveTo(dc_.x, dc_.y);
    }

    // Outside a path: fills with the brush, strokes with the pen, and
    // forgets the figure. Inside one the figure only joins the path.
    void Paint(bool fill, bool stroke)
    {
        if (in_path_)
            return;
        if (fill && !dc_.brush.null) {
            SetColour(cr_, dc_.brush.colour);
            cairo_set_fill_rule(cr_, dc_.fill_mode == ALTERNATE ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
            cairo_fill_preserve(cr_);
        }
        if (stroke && !dc_.pen.null) {
            double width = 1.0;
            if (dc_.pen.width > 0) {
                const double scale = std::sqrt(std::fabs(m_.xx * m_.yy - m_.xy * m_.yx));
                width = std::isnan(scale) ? 1.0 : std::clamp(dc_.pen.width * scale, 1.0, kFar);
            }
            SetColour(cr_, dc_.pen.colour);
            cairo_set_line_width(cr_, width);
            cairo_stroke_preserve(cr_);
        }
        cairo_new_path(cr_);
    }

    // `count` points of 8 (32-bit) or 4 (16-bit) bytes at `offset`.
    bool Points(const EmfRecord& r, size_t offset, uint64_t count, bool sixteen, std::vector<Point>& points)
    {
        const uint64_t bytes = count * (sixteen ? 4u : 8u);
        if (offset > r.size || bytes > r.size - offset)
            return Corrupt(r, "holds " + std::to_string(count) + " points in " + std::to_string(r.size) + " bytes");
        points.resize(static_cast<size_t>(count));
        const uint8_t* p = r.data + offset;
        for (Point& point : points) {
            if (sixteen) {
                point = {static_cast<double>(static_cast<int16_t>(GetU16LE(p))),
                         static_cast<double>(static_cast<int16_t>(GetU16LE(p + 2)))};
                p += 4;
            } else {
                point = {static_cast<double>(I32(p)), static_cast<double>(I32(p + 4))};
                p += 8;
            }
        }
        return true;
    }

    bool Poly(const EmfRecord& r, bool sixteen)
    {
        // Bounds, count, points.
        if (r.size < 28)
            return TooShort(r);
        std::vector<Point> pts;
        if (!Points(r, 28, GetU32LE(r.data + 24), sixteen, pts))
            return false;
        const uint32_t kind = sixteen ? r.type - EMR_POLYBEZIER16 + EMR_POLYBEZIER : r.type;
        if (pts.empty() || !Begin())
            return true;
        switch (kind) {
        case EMR_POLYBEZIER:
            MoveTo(pts[0].x, pts[0].y);
            for (size_t i = 1; i + 2 < pts.size(); i += 3)
                CurveTo(pts[i], pts[i + 1], pts[i + 2]);
            Paint(false, true);
            break;
        case EMR_POLYGON:
            MoveTo(pts[0].x, pts[0].y);
            for (size_t i = 1; i < pts.size(); ++i)
                LineTo(pts[i].x, pts[i].y);
            cairo_close_path(cr_);
            Paint(true, true);
            break;
        case EMR_POLYLINE:
            MoveTo(pts[0].x, pts[0].y);
            for (size_t i = 1; i < pts.size(); ++i)
                LineTo(pts[i].x, pts[i].y);
            Paint(false, true);
            break;
        case EMR_POLYBEZIERTO: {
            ContinueFromCurrent();
            size_t i = 0;
            for (; i + 3 <= pts.size(); i += 3) {
                CurveTo(pts[i], pts[i + 1], pts[i + 2]);
                dc_.x = pts[i + 2].x;
                dc_.y = pts[i + 2].y;
            }
            Paint(false, true);
            break;
        }
        case EMR_POLYLINETO:
            ContinueFromCurrent();
            for (const Point& p : pts)
                LineTo(p.x, p.y);
            dc_.x = pts.back().x;
            dc_.y = pts.back().y;
            Paint(false, true);
            break;
        default: break;
        }
        return true;
    }

    bool PolyPoly(const EmfRecord& r, bool sixteen, bool closed)
    {
        // Bounds, number of parts, number of points, the parts' counts, points.
        if (r.size < 32)
            return TooShort(r);
        const uint64_t parts = GetU32LE(r.data + 24);
        const uint64_t total = GetU32LE(r.data + 28);
        if (parts * 4 > r.size - 32)
            return Corrupt(r, "holds " + std::to_string(parts) + " parts in " + std::to_string(r.size) + " bytes");
        uint64_t sum = 0;
        for (uint64_t i = 0; i < parts; ++i)
            sum += GetU32LE(r.data + 32 + i * 4);
        if (sum != total)
            return Corrupt(r, "has parts of " + std::to_string(sum) + " points in all, not " + std::to_string(total));
        std::vector<Point> pts;
        if (!Points(r, static_cast<size_t>(32 + parts * 4), total, sixteen, pts))
            return false;
        if (!Begin())
            return true;
        size_t at = 0;
        for (uint64_t i = 0; i < parts; ++i) {
            const size_t n = GetU32LE(r.data + 32 + i * 4);
            if (n > 0) {
                MoveTo(pts[at].x, pts[at].y);
                for (size_t k = 1; k < n; ++k)
                    LineTo(pts[at + k].x, pts[at + k].y);
                if (closed)
                    cairo_close_path(cr_);
            }
            at += n;
        }
        Paint(closed, true);
        return true;
    }

    bool Box(const EmfRecord& r, bool ellipse)
    {
        if (r.size < 24)
            return TooShort(r);
        const double l = I32(r.data + 8), t = I32(r.data + 12), rt = I32(r.data + 16), b = I32(r.data + 20);
        if (!Begin())
            return true;
        if (ellipse) {
            // Four Bezier quarters, transformed point by point so that any
            // world transform applies.
            constexpr double k = 0.5522847498307936;
            const double cx = (l + rt) / 2, cy = (t + b) / 2, rx = (rt - l) / 2, ry = (b - t) / 2;
            MoveTo(cx + rx, cy);
            CurveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
            CurveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
            CurveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
            CurveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
        } else {
            MoveTo(l, t);
            LineTo(rt, t);
            LineTo(rt, b);
            LineTo(l, b);
        }
        cairo_close_path(cr_);
        Paint(true, true);
        return true;
    }

    bool Pair(const EmfRecord& r, double out[2])
    {
        if (r.size < 16)
            return TooShort(r);
        out[0] = I32(r.data + 8);
        out[1] = I32(r.data + 12);
        return true;
    }

    bool Word(const EmfRecord& r, uint32_t& out)
    {
        if (r.size < 12)
            return TooShort(r);
        out = GetU32LE(r.data + 8);
        return true;
    }

    bool Xform(const EmfRecord& r, cairo_matrix_t& m)
    {
        if (r.size < 32)
            return TooShort(r);
        const uint8_t* p = r.data + 8;
        cairo_matrix_init(&m, F32(p), F32(p + 4), F32(p + 8), F32(p + 12), F32(p + 16), F32(p + 20));
        return true;
    }

    static bool Usable(const cairo_matrix_t& m) { return Finite(m) && m.xx * m.yy - m.xy * m.yx != 0; }

    void SelectStock(uint32_t index)
    {
        switch (index) {
        case 0: dc_.brush = {false, 0xFFFFFF}; break;
        case 1: dc_.brush = {false, 0xC0C0C0}; break;
        case 2: dc_.brush = {false, 0x808080}; break;
        case 3: dc_.brush = {false, 0x404040}; break;
        case 4: dc_.brush = {false, 0x000000}; break;
        case 5: dc_.brush = {true, 0}; break;
        case 6: dc_.pen = {false, 0xFFFFFF, 0}; break;
        case 7: dc_.pen = {false, 0x000000, 0}; break;
        case 8: dc_.pen = {true, 0, 0}; break;
        default:
            if (index >= 10 && index <= 17)
                dc_.font = Font{};
            break;
        }
    }

    bool CreateFont(const EmfRecord& r)
    {
        // Handle, then the logical font: height, width, escapement,
        // orientation, weight, italic ... and 32 UTF-16 units of face name.
        if (r.size < 104)
            return TooShort(r);
        GdiObject object;
        object.kind = GdiObject::kFont;
        const uint8_t* f = r.data + 12;
        object.font.height = I32(f);
        object.font.weight = I32(f + 16);
        object.font.italic = f[20] != 0;
        std::u16string face;
        for (int i = 0; i < 32; ++i) {
            const char16_t c = static_cast<char16_t>(GetU16LE(f + 28 + 2 * i));
            if (c == 0)
                break;
            face.push_back(c);
        }
        object.font.face = zephTypes::WideToUtf8(face.c_str());
        objects_[GetU32LE(r.data + 8)] = std::move(object);
        return true;
    }

    bool Text(const EmfRecord& r, bool wide)
    {
        // Graphics mode, scales, then the text: reference point, count,
        // offset of the characters, options, rectangle, offset of spacing.
        if (r.size < 60)
            return TooShort(r);
        double ref_x = I32(r.data + 20), ref_y = I32(r.data + 24);
        const uint64_t count = GetU32LE(r.data + 28);
        const uint64_t offset = GetU32LE(r.data + 32);
        const uint64_t bytes = count * (wide ? 2u : 1u);
        if (offset > r.size || bytes > r.size - offset)
            return Corrupt(r, "holds " + std::to_string(count) + " characters at " + std::to_string(offset) + " in " +
                                  std::to_string(r.size) + " bytes");
        std::string text;
        const uint8_t* p = r.data + offset;
        const uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(count, kMaxTextChars));
        if (wide) {
            std::u16string units;
            for (uint32_t i = 0; i < shown; ++i)
                units.push_back(static_cast<char16_t>(GetU16LE(p + 2 * i)));
            text = zephTypes::WideToUtf8(units.c_str());
        } else {
            for (uint32_t i = 0; i < shown && p[i]; ++i) {
                // Latin-1 to UTF-8.
                if (p[i] < 0x80) {
                    text.push_back(static_cast<char>(p[i]));
                } else {
                    text.push_back(static_cast<char>(0xC0 | p[i] >> 6));
                    text.push_back(static_cast<char>(0x80 | (p[i] & 0x3F)));
                }
            }
        }
        if (dc_.text_align & TA_UPDATECP) {
            ref_x = dc_.x;
            ref_y = dc_.y;
        }
        if (text.empty())
            return true;
        const cairo_matrix_t m = Transform();
        if (!Finite(m))
            return true;
        // Upright text at the mapped reference point, as tall as the font's
        // height comes out on the bitmap.
        double ox = ref_x, oy = ref_y;
        cairo_matrix_transform_point(&m, &ox, &oy);
        double hx = 0, hy = dc_.font.height == 0 ? 12.0 : std::fabs(static_cast<double>(dc_.font.height));
        cairo_matrix_transform_distance(&m, &hx, &hy);
        const double height = std::hypot(hx, hy);
        const double pixels = std::isnan(height) ? 1.0 : std::clamp(height, 1.0, max_font_pixels_);
        if (!std::isfinite(ox) || !std::isfinite(oy) || std::fabs(ox) > kFar || std::fabs(oy) > kFar)
            return true;

        PangoLayout* layout = pango_cairo_create_layout(cr_);
        PangoFontDescription* desc = pango_font_description_new();
        pango_font_description_set_family(desc, dc_.font.face.empty() ? "Arial" : dc_.font.face.c_str());
        pango_font_description_set_absolute_size(desc, pixels * PANGO_SCALE);
        pango_font_description_set_weight(desc, static_cast<PangoWeight>(std::clamp(dc_.font.weight, 100, 1000)));
        if (dc_.font.italic)
            pango_font_description_set_style(desc, PANGO_STYLE_ITALIC);
        pango_layout_set_font_description(layout, desc);
        pango_font_description_free(desc);
        pango_layout_set_text(layout, text.c_str(), -1);
        PangoRectangle ink, logical;
        pango_layout_get_pixel_extents(layout, &ink, &logical);
        const double baseline = pango_layout_get_baseline(layout) / static_cast<double>(PANGO_SCALE);
        double x = ox, y = oy;
        const uint32_t horizontal = dc_.text_align & TA_CENTER;
        if (horizontal == TA_CENTER)
            x -= logical.width / 2.0;
        else if (horizontal == TA_RIGHT)
            x -= logical.width;
        const uint32_t vertical = dc_.text_align & TA_BASELINE;
        if (vertical == TA_BASELINE)
            y -= baseline;
        else if (vertical == TA_BOTTOM)
            y -= logical.height;
        cairo_new_path(cr_);
        if (dc_.back_mode == OPAQUE) {
            SetColour(cr_, dc_.back_colour);
            cairo_rectangle(cr_, x, y, logical.width, logical.height);
            cairo_fill(cr_);
        }
        SetColour(cr_, dc_.text_colour);
        cairo_move_to(cr_, x, y);
        pango_cairo_show_layout(cr_, layout);
        cairo_new_path(cr_);
        g_object_unref(layout);
        if (dc_.text_align & TA_UPDATECP) {
            // The position moves on by the text's width, in logical units.
            cairo_matrix_t inverse = m;
            if (cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS) {
                double dx = logical.width, dy = 0;
                cairo_matrix_transform_distance(&inverse, &dx, &dy);
                dc_.x += dx;
                dc_.y += dy;
            }
        }
        return true;
    }

    bool Record(const EmfRecord& r)
    {
        switch (r.type) {
        case EMR_POLYBEZIER:
        case EMR_POLYGON:
        case EMR_POLYLINE:
        case EMR_POLYBEZIERTO:
        case EMR_POLYLINETO:
            return Poly(r, false);
        case EMR_POLYBEZIER16:
        case EMR_POLYGON16:
        case EMR_POLYLINE16:
        case EMR_POLYBEZIERTO16:
        case EMR_POLYLINETO16:
            return Poly(r, true);
        case EMR_POLYPOLYLINE: return PolyPoly(r, false, false);
        case EMR_POLYPOLYGON: return PolyPoly(r, false, true);
        case EMR_POLYPOLYLINE16: return PolyPoly(r, true, false);
        case EMR_POLYPOLYGON16: return PolyPoly(r, true, true);
        case EMR_RECTANGLE: return Box(r, false);
        case EMR_ELLIPSE: return Box(r, true);
        case EMR_SETWINDOWEXTEX:
        case EMR_SETVIEWPORTEXTEX: {
            double ext[2] = {0, 0};
            if (!Pair(r, ext))
                return false;
            // A zero extent is refused by the drawing state, as it would
            // divide by zero.
            if (ext[0] != 0 && ext[1] != 0)
                std::copy_n(ext, 2, r.type == EMR_SETWINDOWEXTEX ? dc_.window_ext : dc_.viewport_ext);
            return true;
        }
        case EMR_SETWINDOWORGEX: return Pair(r, dc_.window_org);
        case EMR_SETVIEWPORTORGEX: return Pair(r, dc_.viewport_org);
        case EMR_SETMAPMODE: {
            uint32_t mode = 0;
            if (!Word(r, mode))
                return false;
            if (mode >= MM_TEXT && mode <= MM_ANISOTROPIC)
                dc_.map_mode = static_cast<int32_t>(mode);
            return true;
        }
        case EMR_SETBKMODE: return Word(r, dc_.back_mode);
        case EMR_SETPOLYFILLMODE: return Word(r, dc_.fill_mode);
        case EMR_SETTEXTALIGN: return Word(r, dc_.text_align);
        case EMR_SETTEXTCOLOR: return Word(r, dc_.text_colour);
        case EMR_SETBKCOLOR: return Word(r, dc_.back_colour);
        case EMR_MOVETOEX: {
            double p[2] = {0, 0};
            if (!Pair(r, p))
                return false;
            dc_.x = p[0];
            dc_.y = p[1];
            // In a path a move starts a new figure.
            if (in_path_ && Begin())
                MoveTo(dc_.x, dc_.y);
            return true;
        }
        case EMR_LINETO: {
            double p[2] = {0, 0};
            if (!Pair(r, p))
                return false;
            if (Begin()) {
                ContinueFromCurrent();
                LineTo(p[0], p[1]);
                Paint(false, true);
            }
            dc_.x = p[0];
            dc_.y = p[1];
            return true;
        }
        case EMR_SAVEDC:
            if (saved_.size() < kMaxSavedStates)
                saved_.push_back(dc_);
            return true;
        case EMR_RESTOREDC: {
            uint32_t word = 0;
            if (!Word(r, word))
                return false;
            const int64_t relative = static_cast<int32_t>(word);
            const int64_t depth = static_cast<int64_t>(saved_.size());
            // Negative: that many levels back; positive: that saved level.
            const int64_t level = relative < 0 ? depth + relative + 1 : relative;
            if (level >= 1 && level <= depth) {
                dc_ = saved_[static_cast<size_t>(level - 1)];
                saved_.resize(static_cast<size_t>(level - 1));
            }
            return true;
        }
        case EMR_SETWORLDTRANSFORM: {
            cairo_matrix_t m{};
            if (!Xform(r, m))
                return false;
            if (Usable(m))
                dc_.world = m;
            return true;
        }
        case EMR_MODIFYWORLDTRANSFORM: {
            cairo_matrix_t m{};
            if (!Xform(r, m))
                return false;
            if (r.size < 36)
                return TooShort(r);
            const uint32_t mode = GetU32LE(r.data + 32);
            cairo_matrix_t result = dc_.world;
            if (mode == 1)
                cairo_matrix_init_identity(&result);
            else if (mode == 2)
                cairo_matrix_multiply(&result, &m, &dc_.world);
            else if (mode == 3)
                cairo_matrix_multiply(&result, &dc_.world, &m);
            else if (mode == 4)
                result = m;
            if (Usable(result))
                dc_.world = result;
            return true;
        }
        case EMR_SELECTOBJECT: {
            uint32_t handle = 0;
            if (!Word(r, handle))
                return false;
            if (handle & 0x80000000u) {
                SelectStock(handle & 0x7FFFFFFFu);
            } else if (const auto it = objects_.find(handle); it != objects_.end()) {
                if (it->second.kind == GdiObject::kPen)
                    dc_.pen = it->second.pen;
                else if (it->second.kind == GdiObject::kBrush)
                    dc_.brush = it->second.brush;
                else
                    dc_.font = it->second.font;
            }
            return true;
        }
        case EMR_DELETEOBJECT: {
            uint32_t handle = 0;
            if (!Word(r, handle))
                return false;
            objects_.erase(handle);
            return true;
        }
        case EMR_CREATEPEN: {
            // Handle, style, width (x of a point), colour.
            if (r.size < 28)
                return TooShort(r);
            GdiObject object;
            object.kind = GdiObject::kPen;
            object.pen.null = (GetU32LE(r.data + 12) & PS_STYLE_MASK) == PS_NULL;
            object.pen.width = std::abs(static_cast<double>(I32(r.data + 16)));
            object.pen.colour = GetU32LE(r.data + 24);
            objects_[GetU32LE(r.data + 8)] = object;
            return true;
        }
        case EMR_EXTCREATEPEN: {
            // Handle, pattern bitmap offsets and sizes, then style, width,
            // brush style, colour.
            if (r.size < 52)
                return TooShort(r);
            GdiObject object;
            object.kind = GdiObject::kPen;
            const uint32_t style = GetU32LE(r.data + 28);
            object.pen.null = (style & PS_STYLE_MASK) == PS_NULL || GetU32LE(r.data + 36) == BS_NULL;
            object.pen.width = (style & PS_TYPE_MASK) == PS_GEOMETRIC ? GetU32LE(r.data + 32) : 0;
            object.pen.colour = GetU32LE(r.data + 40);
            objects_[GetU32LE(r.data + 8)] = object;
            return true;
        }
        case EMR_CREATEBRUSHINDIRECT: {
            // Handle, style, colour, hatch. Hatched brushes fill solid.
            if (r.size < 24)
                return TooShort(r);
            GdiObject object;
            object.kind = GdiObject::kBrush;
            object.brush.null = GetU32LE(r.data + 12) == BS_NULL;
            object.brush.colour = GetU32LE(r.data + 16);
            objects_[GetU32LE(r.data + 8)] = object;
            return true;
        }
        case EMR_EXTCREATEFONTINDIRECTW: return CreateFont(r);
        case EMR_EXTTEXTOUTA: return Text(r, false);
        case EMR_EXTTEXTOUTW: return Text(r, true);
        case EMR_BEGINPATH:
            cairo_new_path(cr_);
            in_path_ = true;
            return true;
        case EMR_ENDPATH: in_path_ = false; return true;
        case EMR_CLOSEFIGURE:
            if (in_path_ && cairo_has_current_point(cr_))
                cairo_close_path(cr_);
            return true;
        case EMR_ABORTPATH:
            in_path_ = false;
            cairo_new_path(cr_);
            return true;
        case EMR_FILLPATH:
        case EMR_STROKEANDFILLPATH:
        case EMR_STROKEPATH:
            in_path_ = false;
            m_ = Transform();
            if (Finite(m_))
                Paint(r.type != EMR_STROKEPATH, r.type != EMR_FILLPATH);
            cairo_new_path(cr_);
            return true;
        default:
            return true; // not drawn here
        }
    }

    const EmfFile& file_;
    cairo_t* cr_;
    CodecError& error_;
    double max_font_pixels_;
    cairo_matrix_t playback_;
    cairo_matrix_t m_{1, 0, 0, 1, 0, 0};
    double pixels_per_mm_[2] = {96 / 25.4, 96 / 25.4};
    DcState dc_;
    std::vector<DcState> saved_;
    std::unordered_map<uint32_t, GdiObject> objects_;
    bool in_path_ = false;
};

EmfRect ReadRect(const uint8_t* p) { return {I32(p), I32(p + 4), I32(p + 8), I32(p + 12)}; }

} // namespace

int64_t EmfFile::Width() const { return std::llabs(static_cast<int64_t>(bounds.right) - bounds.left); }
int64_t EmfFile::Height() const { return std::llabs(static_cast<int64_t>(bounds.bottom) - bounds.top); }

bool ParseEmf(const uint8_t* data, size_t size, EmfFile& file, CodecError& error)
{
    file = EmfFile{};
    if (!data || size < 44 || GetU32LE(data) != EMR_HEADER || GetU32LE(data + 40) != kSignature)
        return error.Set(kUnsupportedFileFormat, "not an enhanced metafile");
    const uint32_t header_size = GetU32LE(data + 4);
    if (header_size < kHeaderMinSize || header_size % 4 != 0 || header_size > size)
        return error.Set(kFileIsCorrupt, "header of " + std::to_string(header_size) + " bytes");
    file.bounds = ReadRect(data + 8);
    file.frame = ReadRect(data + 24);
    file.device_cx = I32(data + 72);
    file.device_cy = I32(data + 76);
    file.millimetres_cx = I32(data + 80);
    file.millimetres_cy = I32(data + 84);
    // The drawing is scaled by its bounds: empty ones would divide by zero.
    if (file.Width() == 0 || file.Height() == 0)
        return error.Set(kFileIsCorrupt, "empty drawing bounds (" + std::to_string(file.Width()) + " x " +
                                             std::to_string(file.Height()) + ")");

    size_t offset = header_size;
    while (true) {
        if (size - offset < 8) {
            file.records.clear();
            return error.Set(kFileIsCorrupt, offset == size ? "no end-of-file record"
                                                            : "record at " + std::to_string(offset) + " is cut off");
        }
        EmfRecord record{GetU32LE(data + offset), data + offset, GetU32LE(data + offset + 4)};
        std::string fault;
        if (record.size < 8 || record.size % 4 != 0)
            fault = "has a size of " + std::to_string(record.size) + " bytes";
        else if (record.size > size - offset)
            fault = "of " + std::to_string(record.size) + " bytes runs past the end of the file";
        if (!fault.empty()) {
            file.records.clear();
            return error.Set(kFileIsCorrupt, "record at " + std::to_string(offset) + " " + fault);
        }
        if (record.type == EMR_EOF)
            return true;
        file.records.push_back(record);
        offset += record.size;
    }
}

bool PlayEmf(const EmfFile& file, zephTypes::DBitmap& bitmap, int32_t width, int32_t height, bool colour,
             CodecError& error)
{
    if (!bitmap.HasPixels() || width <= 0 || height <= 0 || file.Width() == 0 || file.Height() == 0)
        return error.Set(kFileIsCorrupt, "nothing to draw into");
    // Cairo's RGB24 pixels are 32-bit 0x__RRGGBB words, as a Color32: it
    // draws into the bitmap's own pixels.
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(bitmap.GetPixels()), CAIRO_FORMAT_RGB24, bitmap.GetWidth(),
        bitmap.GetHeight(), bitmap.GetStride() * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return error.Set(kFileIsCorrupt, "out of memory for drawing");
    }
    cairo_t* cr = cairo_create(surface);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_clip(cr);
    bool ok;
    {
        Player player(file, cr, width, height, error);
        ok = player.Play();
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);

    // Opaque; without colour each pixel becomes black or white by its
    // brightness, as a monochrome bitmap would take it.
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
        zephTypes::Color32* row = bitmap.GetRow(y);
        for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
            uint32_t v = row[x].argb | 0xFF000000u;
            if (!colour) {
                const uint32_t luma = (((v >> 16) & 0xFF) * 30 + ((v >> 8) & 0xFF) * 59 + (v & 0xFF) * 11) / 100;
                v = luma >= 128 ? 0xFFFFFFFFu : 0xFF000000u;
            }
            row[x] = zephTypes::Color32(v);
        }
    }
    bitmap.SetAlpha(false);
    bitmap.SetColour(colour);
    return ok;
}

} // namespace zephio
