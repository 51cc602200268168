#include "plugins/io/EmfCodec.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/types/LittleEndian.h"
#include "plugins/io/EmfDib.h"
#include "plugins/io/EmfRegion.h"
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
    EMR_SETBRUSHORGEX = 13,
    EMR_EOF = 14,
    EMR_SETPIXELV = 15,
    EMR_SETMAPPERFLAGS = 16,
    EMR_SETMAPMODE = 17,
    EMR_SETBKMODE = 18,
    EMR_SETPOLYFILLMODE = 19,
    EMR_SETROP2 = 20,
    EMR_SETSTRETCHBLTMODE = 21,
    EMR_SETTEXTALIGN = 22,
    EMR_SETTEXTCOLOR = 24,
    EMR_SETBKCOLOR = 25,
    EMR_OFFSETCLIPRGN = 26,
    EMR_MOVETOEX = 27,
    EMR_SETCOLORADJUSTMENT = 23,
    EMR_SETMETARGN = 28,
    EMR_EXCLUDECLIPRECT = 29,
    EMR_INTERSECTCLIPRECT = 30,
    EMR_SCALEVIEWPORTEXTEX = 31,
    EMR_SCALEWINDOWEXTEX = 32,
    EMR_SAVEDC = 33,
    EMR_RESTOREDC = 34,
    EMR_SETWORLDTRANSFORM = 35,
    EMR_MODIFYWORLDTRANSFORM = 36,
    EMR_SELECTOBJECT = 37,
    EMR_CREATEPEN = 38,
    EMR_CREATEBRUSHINDIRECT = 39,
    EMR_DELETEOBJECT = 40,
    EMR_ANGLEARC = 41,
    EMR_ELLIPSE = 42,
    EMR_RECTANGLE = 43,
    EMR_ROUNDRECT = 44,
    EMR_ARC = 45,
    EMR_CHORD = 46,
    EMR_PIE = 47,
    EMR_SELECTPALETTE = 48,
    EMR_CREATEPALETTE = 49,
    EMR_SETPALETTEENTRIES = 50,
    EMR_RESIZEPALETTE = 51,
    EMR_REALIZEPALETTE = 52,
    EMR_EXTFLOODFILL = 53,
    EMR_LINETO = 54,
    EMR_ARCTO = 55,
    EMR_POLYDRAW = 56,
    EMR_SETARCDIRECTION = 57,
    EMR_SETMITERLIMIT = 58,
    EMR_BEGINPATH = 59,
    EMR_ENDPATH = 60,
    EMR_CLOSEFIGURE = 61,
    EMR_FILLPATH = 62,
    EMR_STROKEANDFILLPATH = 63,
    EMR_STROKEPATH = 64,
    EMR_FLATTENPATH = 65,
    EMR_WIDENPATH = 66,
    EMR_SELECTCLIPPATH = 67,
    EMR_ABORTPATH = 68,
    EMR_GDICOMMENT = 70,
    EMR_FILLRGN = 71,
    EMR_FRAMERGN = 72,
    EMR_INVERTRGN = 73,
    EMR_PAINTRGN = 74,
    EMR_EXTSELECTCLIPRGN = 75,
    EMR_BITBLT = 76,
    EMR_STRETCHBLT = 77,
    EMR_MASKBLT = 78,
    EMR_PLGBLT = 79,
    EMR_SETDIBITSTODEVICE = 80,
    EMR_STRETCHDIBITS = 81,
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
    EMR_POLYDRAW16 = 92,
    EMR_CREATEMONOBRUSH = 93,
    EMR_CREATEDIBPATTERNBRUSHPT = 94,
    EMR_EXTCREATEPEN = 95,
    EMR_POLYTEXTOUTA = 96,
    EMR_POLYTEXTOUTW = 97,
    EMR_SETICMMODE = 98,
    EMR_CREATECOLORSPACE = 99,
    EMR_SETCOLORSPACE = 100,
    EMR_DELETECOLORSPACE = 101,
    EMR_PIXELFORMAT = 104,
    EMR_SMALLTEXTOUT = 108,
    EMR_FORCEUFIMAPPING = 109,
    EMR_COLORCORRECTPALETTE = 111,
    EMR_SETICMPROFILEA = 112,
    EMR_SETICMPROFILEW = 113,
    EMR_ALPHABLEND = 114,
    EMR_SETLAYOUT = 115,
    EMR_TRANSPARENTBLT = 116,
    EMR_GRADIENTFILL = 118,
    EMR_SETLINKEDUFIS = 119,
    EMR_SETTEXTJUSTIFICATION = 120,
    EMR_COLORMATCHTOTARGETW = 121,
    EMR_CREATECOLORSPACEW = 122,
};

// Every record type's name, by number.
constexpr const char* kRecordNames[] = {
    nullptr, "HEADER", "POLYBEZIER", "POLYGON", "POLYLINE", "POLYBEZIERTO", "POLYLINETO", "POLYPOLYLINE",
    "POLYPOLYGON", "SETWINDOWEXTEX", "SETWINDOWORGEX", "SETVIEWPORTEXTEX", "SETVIEWPORTORGEX", "SETBRUSHORGEX",
    "EOF", "SETPIXELV", "SETMAPPERFLAGS", "SETMAPMODE", "SETBKMODE", "SETPOLYFILLMODE", "SETROP2",
    "SETSTRETCHBLTMODE", "SETTEXTALIGN", "SETCOLORADJUSTMENT", "SETTEXTCOLOR", "SETBKCOLOR", "OFFSETCLIPRGN",
    "MOVETOEX", "SETMETARGN", "EXCLUDECLIPRECT", "INTERSECTCLIPRECT", "SCALEVIEWPORTEXTEX", "SCALEWINDOWEXTEX",
    "SAVEDC", "RESTOREDC", "SETWORLDTRANSFORM", "MODIFYWORLDTRANSFORM", "SELECTOBJECT", "CREATEPEN",
    "CREATEBRUSHINDIRECT", "DELETEOBJECT", "ANGLEARC", "ELLIPSE", "RECTANGLE", "ROUNDRECT", "ARC", "CHORD", "PIE",
    "SELECTPALETTE", "CREATEPALETTE", "SETPALETTEENTRIES", "RESIZEPALETTE", "REALIZEPALETTE", "EXTFLOODFILL",
    "LINETO", "ARCTO", "POLYDRAW", "SETARCDIRECTION", "SETMITERLIMIT", "BEGINPATH", "ENDPATH", "CLOSEFIGURE",
    "FILLPATH", "STROKEANDFILLPATH", "STROKEPATH", "FLATTENPATH", "WIDENPATH", "SELECTCLIPPATH", "ABORTPATH",
    nullptr, "GDICOMMENT", "FILLRGN", "FRAMERGN", "INVERTRGN", "PAINTRGN", "EXTSELECTCLIPRGN", "BITBLT",
    "STRETCHBLT", "MASKBLT", "PLGBLT", "SETDIBITSTODEVICE", "STRETCHDIBITS", "EXTCREATEFONTINDIRECTW",
    "EXTTEXTOUTA", "EXTTEXTOUTW", "POLYBEZIER16", "POLYGON16", "POLYLINE16", "POLYBEZIERTO16", "POLYLINETO16",
    "POLYPOLYLINE16", "POLYPOLYGON16", "POLYDRAW16", "CREATEMONOBRUSH", "CREATEDIBPATTERNBRUSHPT", "EXTCREATEPEN",
    "POLYTEXTOUTA", "POLYTEXTOUTW", "SETICMMODE", "CREATECOLORSPACE", "SETCOLORSPACE", "DELETECOLORSPACE",
    "GLSRECORD", "GLSBOUNDEDRECORD", "PIXELFORMAT", "DRAWESCAPE", "EXTESCAPE", nullptr, "SMALLTEXTOUT",
    "FORCEUFIMAPPING", "NAMEDESCAPE", "COLORCORRECTPALETTE", "SETICMPROFILEA", "SETICMPROFILEW", "ALPHABLEND",
    "SETLAYOUT", "TRANSPARENTBLT", nullptr, "GRADIENTFILL", "SETLINKEDUFIS", "SETTEXTJUSTIFICATION",
    "COLORMATCHTOTARGETW", "CREATECOLORSPACEW",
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

// Pens.
constexpr uint32_t PS_SOLID = 0;
constexpr uint32_t PS_DASH = 1;
constexpr uint32_t PS_DASHDOTDOT = 4;
constexpr uint32_t PS_NULL = 5;
constexpr uint32_t PS_USERSTYLE = 7;
constexpr uint32_t PS_ALTERNATE = 8;
constexpr uint32_t PS_STYLE_MASK = 0xF;
constexpr uint32_t PS_TYPE_MASK = 0xF0000;
constexpr uint32_t PS_GEOMETRIC = 0x10000;
constexpr uint32_t kMaxStyleEntries = 16;
// Brushes.
constexpr uint32_t BS_SOLID = 0;
constexpr uint32_t BS_NULL = 1;
constexpr uint32_t BS_HATCHED = 2;
constexpr uint32_t DIB_PAL_COLORS = 1;
// Drawing state.
constexpr uint32_t ALTERNATE = 1;
constexpr uint32_t OPAQUE = 2;
constexpr uint32_t TA_UPDATECP = 1;
constexpr uint32_t TA_RIGHT = 2;
constexpr uint32_t TA_CENTER = 6;
constexpr uint32_t TA_BOTTOM = 8;
constexpr uint32_t TA_BASELINE = 24;
constexpr uint32_t AD_CLOCKWISE = 2;
constexpr uint32_t R2_COPYPEN = 13;
constexpr uint32_t HALFTONE = 4;
constexpr uint32_t SRCCOPY = 0x00CC0020;

// The stock default palette; palettes hold at most as many entries as
// their records can count.
constexpr uint32_t kDefaultPaletteHandle = 0x8000000F;
constexpr uint32_t kMaxPaletteEntries = 0x10000;
// Colour references with this top byte name an entry of the selected palette.
constexpr uint32_t kPaletteIndex = 0x01;

// Drawing state is saved this deep at most; further saves are ignored.
constexpr size_t kMaxSavedStates = 4096;
// Device coordinates are kept within this, inside Cairo's fixed-point range.
constexpr double kFar = 4.0e6;
constexpr double kMaxFontPixels = 8192.0;
constexpr uint32_t kMaxTextChars = 8192;
constexpr double kPi = std::numbers::pi;
// Region frames are at most this many pixels wide.
constexpr int32_t kMaxFrame = 256;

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
    uint32_t style = PS_SOLID;
    // Pens of the extended record with a width of their own: dashes in
    // widths of the geometric kind, end caps and joins from the style.
    bool geometric = false;
    uint32_t cap = 0;  // round, square, flat
    uint32_t join = 0; // round, bevel, mitre
    std::vector<double> dashes; // of the user style, in widths
};

// The pixels of a pattern brush, as Cairo draws them: a colour surface over
// the decoded bitmap, or for a monochrome pattern the mask of its 0 bits.
struct BrushPattern {
    std::unique_ptr<zephTypes::DBitmap> pixels;
    cairo_surface_t* surface = nullptr;

    BrushPattern() = default;
    BrushPattern(const BrushPattern&) = delete;
    BrushPattern& operator=(const BrushPattern&) = delete;
    ~BrushPattern()
    {
        if (surface)
            cairo_surface_destroy(surface);
    }
};

struct Brush {
    enum Style { kSolid, kNull, kHatched, kPattern, kMonoPattern } style = kSolid;
    uint32_t colour = 0xFFFFFF;
    uint32_t hatch = 0;
    std::shared_ptr<const BrushPattern> pattern;
};

struct Font {
    int32_t height = 0;
    int32_t escapement = 0; // tenths of a degree, counterclockwise as seen
    int32_t weight = 400;
    bool italic = false;
    std::string face;
};

struct GdiObject {
    enum Kind { kPen, kBrush, kFont, kPalette } kind = kPen;
    Pen pen;
    Brush brush;
    Font font;
    std::vector<uint32_t> palette; // colours as records give them
};

// A clipping region, shared by the saved states that hold it and never
// changed once made.
using Region = std::shared_ptr<cairo_region_t>;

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
    bool arcs_clockwise = false;
    double brush_origin[2] = {0, 0}; // bitmap pixels
    uint32_t stretch_mode = 1;
    double miter_limit = 10; // mitre length over line width
    uint32_t palette = kDefaultPaletteHandle;
    Region clip; // none: the whole picture
};

struct Point {
    double x;
    double y;
};

// Where a bitmap record's pixels come from and where they go.
struct Blit {
    double dest[4] = {0, 0, 0, 0}; // x, y, width, height; logical
    double src[4] = {0, 0, 0, 0};  // the same in the source's pixels
    uint32_t rop = SRCCOPY;
    cairo_matrix_t src_xform{1, 0, 0, 1, 0, 0};
    uint32_t off_bmi = 0, cb_bmi = 0, off_bits = 0, cb_bits = 0, usage = 0;
    bool dib = false; // source rows counted from the bottom of a bottom-up bitmap
    std::optional<uint32_t> scans;
    uint32_t start_scan = 0;
    // The mask of a masked copy: its corner, offsets and sizes.
    double mask[2] = {0, 0};
    uint32_t off_mask_bmi = 0, cb_mask_bmi = 0, off_mask_bits = 0, cb_mask_bits = 0;
};

// Rows of the six hatch styles, 8 x 8 pixels, the leftmost pixel in the top bit.
constexpr uint8_t kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00}, // horizontal
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08}, // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01}, // down to the right
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80}, // up to the right
    {0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08, 0x08}, // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}, // diagonal cross
};

// Dash patterns of the styles dash, dot, dash-dot and dash-dot-dot: in
// pixels for the cosmetic pens, in widths for the geometric ones.
constexpr double kCosmeticDashes[4][6] = {{18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
constexpr double kGeometricDashes[4][6] = {{3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
constexpr int kDashCount[4] = {2, 2, 4, 6};

bool Finite(const cairo_matrix_t& m)
{
    return std::isfinite(m.xx) && std::isfinite(m.yx) && std::isfinite(m.xy) && std::isfinite(m.yy) &&
           std::isfinite(m.x0) && std::isfinite(m.y0);
}

bool Usable(const cairo_matrix_t& m) { return Finite(m) && m.xx * m.yy - m.xy * m.yx != 0; }

void SetColour(cairo_t* cr, uint32_t colorref)
{
    cairo_set_source_rgb(cr, (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0,
                         ((colorref >> 16) & 0xFF) / 255.0);
}

std::string TypeText(const EmfRecord& r) { return "record of type " + std::to_string(r.type); }

// A coordinate of the bitmap as a whole pixel, within (0, limit).
int32_t PixelIn(double v, int32_t limit)
{
    return static_cast<int32_t>(std::lround(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, static_cast<double>(limit))));
}

// A distance on the bitmap in whole pixels, within what Cairo takes.
int32_t Whole(double v) { return static_cast<int32_t>(std::lround(std::isnan(v) ? 0.0 : std::clamp(v, -kFar, kFar))); }

Pen SolidPen(uint32_t colour, bool null = false)
{
    Pen pen;
    pen.colour = colour;
    pen.null = null;
    return pen;
}

Brush SolidBrush(uint32_t colour, bool null = false)
{
    Brush brush;
    brush.style = null ? Brush::kNull : Brush::kSolid;
    brush.colour = colour;
    return brush;
}

class Player {
public:
    Player(const EmfFile& file, cairo_t* cr, int32_t width, int32_t height, CodecError& error)
        : file_(file), cr_(cr), error_(error), width_(width), height_(height),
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
        ApplyClip();
    }

    ~Player()
    {
        for (cairo_surface_t* hatch : hatches_)
            if (hatch)
                cairo_surface_destroy(hatch);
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

    const std::vector<uint32_t>& Skipped() const { return skipped_; }

private:
    bool Corrupt(const EmfRecord& r, const std::string& what)
    {
        return error_.Set(kFileIsCorrupt, TypeText(r) + " " + what);
    }
    bool TooShort(const EmfRecord& r) { return Corrupt(r, "is too short (" + std::to_string(r.size) + " bytes)"); }

    // A record not drawn here, listed once.
    bool Skip(const EmfRecord& r)
    {
        if (std::find(skipped_.begin(), skipped_.end(), r.type) == skipped_.end())
            skipped_.push_back(r.type);
        return true;
    }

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

    // Takes the current transform; false when it is unusable.
    bool Mapping()
    {
        m_ = Transform();
        return Finite(m_);
    }

    // Starts a drawing operation; false when the transform is unusable (the
    // operation is skipped).
    bool Begin()
    {
        if (!Mapping())
            return false;
        if (!in_path_)
            cairo_new_path(cr_);
        return true;
    }

    // The transform turns the picture over: a turn that is counterclockwise
    // in logical units is clockwise on the bitmap.
    bool Flipped() const { return m_.xx * m_.yy - m_.xy * m_.yx < 0; }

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

    // Runs `draw` on an empty path and puts back the path being built, for
    // what draws at once even inside a path (text, bitmaps, clipping).
    void AsideFromPath(const std::function<void()>& draw)
    {
        cairo_path_t* kept = in_path_ ? cairo_copy_path(cr_) : nullptr;
        cairo_new_path(cr_);
        draw();
        cairo_new_path(cr_);
        if (kept) {
            if (kept->status == CAIRO_STATUS_SUCCESS)
                cairo_append_path(cr_, kept);
            cairo_path_destroy(kept);
        }
    }

    // Outside a path: fills with the brush, strokes with the pen, and
    // forgets the figure. Inside one the figure only joins the path.
    void Paint(bool fill, bool stroke)
    {
        if (in_path_)
            return;
        if (fill)
            Fill();
        if (stroke)
            Stroke();
        cairo_new_path(cr_);
    }

    // A repeating source of brush pixels, aligned to the brush origin.
    cairo_pattern_t* BrushSource(cairo_surface_t* surface) const
    {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_matrix_t origin;
        cairo_matrix_init_translate(&origin, -dc_.brush_origin[0], -dc_.brush_origin[1]);
        cairo_pattern_set_matrix(pattern, &origin);
        return pattern;
    }

    // The figure filled with the colour where the mask is set.
    void MaskedFill(cairo_surface_t* mask, uint32_t colour)
    {
        cairo_save(cr_);
        cairo_clip_preserve(cr_);
        SetColour(cr_, Resolve(colour));
        cairo_pattern_t* pattern = BrushSource(mask);
        cairo_mask(cr_, pattern);
        cairo_pattern_destroy(pattern);
        cairo_restore(cr_);
    }

    // The 8 x 8 mask of a hatch style, made once; null for an unknown style.
    cairo_surface_t* Hatch(uint32_t style)
    {
        if (style >= 6)
            return nullptr;
        if (!hatches_[style]) {
            cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, 8, 8);
            unsigned char* data = cairo_image_surface_get_data(mask);
            const int stride = cairo_image_surface_get_stride(mask);
            for (int y = 0; data && y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    data[y * stride + x] = (kHatches[style][y] >> (7 - x)) & 1 ? 255 : 0;
            cairo_surface_mark_dirty(mask);
            hatches_[style] = mask;
        }
        return hatches_[style];
    }

    // Hatches and monochrome patterns draw their lines in the brush's (or
    // the text) colour and the rest in the background colour: for hatches
    // only when the background is opaque.
    void Fill()
    {
        const Brush& brush = dc_.brush;
        if (brush.style == Brush::kNull)
            return;
        cairo_set_fill_rule(cr_, dc_.fill_mode == ALTERNATE ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_surface_t* hatch = brush.style == Brush::kHatched ? Hatch(brush.hatch) : nullptr;
        if (hatch) {
            if (dc_.back_mode == OPAQUE) {
                SetColour(cr_, Resolve(dc_.back_colour));
                cairo_fill_preserve(cr_);
            }
            MaskedFill(hatch, brush.colour);
        } else if (brush.style == Brush::kMonoPattern) {
            SetColour(cr_, Resolve(dc_.back_colour));
            cairo_fill_preserve(cr_);
            MaskedFill(brush.pattern->surface, dc_.text_colour);
        } else if (brush.style == Brush::kPattern) {
            cairo_pattern_t* pattern = BrushSource(brush.pattern->surface);
            cairo_set_source(cr_, pattern);
            cairo_fill_preserve(cr_);
            cairo_pattern_destroy(pattern);
        } else {
            SetColour(cr_, Resolve(brush.colour));
            cairo_fill_preserve(cr_);
        }
    }

    // The pen's dashes in bitmap pixels; empty for a solid line.
    std::vector<double> Dashes(const Pen& pen, double width) const
    {
        std::vector<double> dashes;
        if (pen.style >= PS_DASH && pen.style <= PS_DASHDOTDOT) {
            const auto& table = pen.geometric ? kGeometricDashes : kCosmeticDashes;
            dashes.assign(table[pen.style - PS_DASH], table[pen.style - PS_DASH] + kDashCount[pen.style - PS_DASH]);
        } else if (pen.style == PS_USERSTYLE) {
            dashes = pen.dashes;
        } else if (pen.style == PS_ALTERNATE) {
            return {1, 1};
        }
        double period = 0;
        for (double& d : dashes) {
            d = std::min(d * width, kFar);
            period += d;
        }
        // An odd count alternates over two rounds.
        if (dashes.size() % 2 != 0)
            dashes.insert(dashes.end(), dashes.begin(), dashes.end());
        // Dashes finer than a pixel and a gap would only grey the line (and
        // all-zero ones are no pattern).
        if (!(period >= 2))
            dashes.clear();
        return dashes;
    }

    void Stroke()
    {
        const Pen& pen = dc_.pen;
        if (pen.null)
            return;
        double width = 1.0;
        if (pen.width > 0) {
            const double scale = std::sqrt(std::fabs(m_.xx * m_.yy - m_.xy * m_.yx));
            width = std::isnan(scale) ? 1.0 : std::clamp(pen.width * scale, 1.0, kFar);
        }
        const std::vector<double> dashes = Dashes(pen, width);
        static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_CAP_BUTT};
        static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL,
                                                       CAIRO_LINE_JOIN_MITER};
        // Thin dashes end flat, so that their lengths hold.
        cairo_set_line_cap(cr_, pen.geometric && pen.cap < 3 ? caps[pen.cap]
                                : dashes.empty()           ? CAIRO_LINE_CAP_ROUND
                                                           : CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr_, pen.geometric && pen.join < 3 ? joins[pen.join] : CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(cr_, width);
        cairo_set_miter_limit(cr_, dc_.miter_limit);
        if (dashes.empty()) {
            SetColour(cr_, Resolve(pen.colour));
            cairo_stroke_preserve(cr_);
            return;
        }
        if (dc_.back_mode == OPAQUE) {
            // The gaps of a styled line take the background colour.
            SetColour(cr_, Resolve(dc_.back_colour));
            cairo_stroke_preserve(cr_);
        }
        cairo_path_t* figure = cairo_copy_path(cr_);
        DashFigure(dashes, width);
        SetColour(cr_, Resolve(pen.colour));
        cairo_stroke(cr_);
        if (figure->status == CAIRO_STATUS_SUCCESS)
            cairo_append_path(cr_, figure);
        cairo_path_destroy(figure);
    }

    // Replaces the figure by its dashes, each a figure of its own. Only the
    // dashes near the picture are made: a line far longer than the picture
    // costs no more than one across it (Cairo's own dashing would make
    // every dash of it).
    void DashFigure(const std::vector<double>& dashes, double width)
    {
        cairo_path_t* flat = cairo_copy_path_flat(cr_);
        cairo_new_path(cr_);
        if (flat->status != CAIRO_STATUS_SUCCESS) {
            cairo_path_destroy(flat);
            return;
        }
        double period = 0;
        for (double d : dashes)
            period += d;
        const double margin = width + 2;
        const double box[4] = {-margin, -margin, width_ + margin, height_ + margin};
        double along = 0;       // length of the figure so far
        bool joined = false;    // the last dash reached the end of the last segment
        Point start{0, 0}, at{0, 0};

        // One segment: the part of it inside the box, dash by dash.
        const auto segment = [&](Point a, Point b) {
            const double dx = b.x - a.x, dy = b.y - a.y;
            const double length = std::hypot(dx, dy);
            if (!(length > 0))
                return;
            // Clipped to the box (the parametric clip of a line).
            double t0 = 0, t1 = 1;
            const double p[4] = {-dx, dx, -dy, dy};
            const double q[4] = {a.x - box[0], box[2] - a.x, a.y - box[1], box[3] - a.y};
            for (int i = 0; i < 4 && t0 <= t1; ++i) {
                if (p[i] == 0) {
                    if (q[i] < 0)
                        t1 = -1;
                } else if (p[i] < 0) {
                    t0 = std::max(t0, q[i] / p[i]);
                } else {
                    t1 = std::min(t1, q[i] / p[i]);
                }
            }
            if (t0 > t1) {
                along += length;
                joined = false;
                return;
            }
            // Where the pattern stands at the visible part's start.
            double s = t0 * length;
            const double end = t1 * length;
            double phase = std::fmod(along + s, period);
            size_t i = 0;
            while (i + 1 < dashes.size() && phase >= dashes[i]) {
                phase -= dashes[i];
                ++i;
            }
            bool continuing = joined && t0 == 0;
            // Each round ends a dash or the visible part; the bound only
            // guards against rounding.
            const double rounds = 2.0 * dashes.size() * ((end - s) / period + 2);
            for (double round = 0; s < end && round < rounds; ++round) {
                const double step = std::min(dashes[i] - phase, end - s);
                if (i % 2 == 0) {
                    const double u0 = s / length, u1 = (s + step) / length;
                    if (!continuing)
                        cairo_move_to(cr_, a.x + dx * u0, a.y + dy * u0);
                    cairo_line_to(cr_, a.x + dx * u1, a.y + dy * u1);
                }
                continuing = false;
                s += step;
                phase += step;
                if (phase >= dashes[i]) {
                    phase = 0;
                    i = (i + 1) % dashes.size();
                }
            }
            // An unfinished dash at the segment's end goes on into the next.
            joined = t1 == 1 && i % 2 == 0 && phase > 0;
            along += length;
        };

        for (int k = 0; k < flat->num_data; k += flat->data[k].header.length) {
            const cairo_path_data_t& d = flat->data[k];
            switch (d.header.type) {
            case CAIRO_PATH_MOVE_TO:
                start = at = {flat->data[k + 1].point.x, flat->data[k + 1].point.y};
                along = 0;
                joined = false;
                break;
            case CAIRO_PATH_LINE_TO: {
                const Point to{flat->data[k + 1].point.x, flat->data[k + 1].point.y};
                segment(at, to);
                at = to;
                break;
            }
            case CAIRO_PATH_CLOSE_PATH:
                segment(at, start);
                at = start;
                break;
            default: break; // no curves in a flattened path
            }
        }
        cairo_path_destroy(flat);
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

    // An elliptical arc in logical units (x = cx + rx cos a, y = cy + ry
    // sin a) from angle `start` through `sweep` radians, in Bezier pieces of
    // at most a quarter turn; joined by a line to what comes before it
    // unless `move`. Answers its end point.
    Point Arc(double cx, double cy, double rx, double ry, double start, double sweep, bool move)
    {
        const auto at = [&](double a) { return Point{cx + rx * std::cos(a), cy + ry * std::sin(a)}; };
        const Point first = at(start);
        if (move)
            MoveTo(first.x, first.y);
        else
            LineTo(first.x, first.y);
        const int pieces = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)), 1, 4);
        const double step = sweep / pieces;
        const double k = 4.0 / 3.0 * std::tan(step / 4);
        double a = start;
        for (int i = 0; i < pieces; ++i, a += step) {
            const double b = a + step;
            CurveTo({cx + rx * (std::cos(a) - k * std::sin(a)), cy + ry * (std::sin(a) + k * std::cos(a))},
                    {cx + rx * (std::cos(b) + k * std::sin(b)), cy + ry * (std::sin(b) - k * std::cos(b))}, at(b));
        }
        return at(start + sweep);
    }

    bool Box(const EmfRecord& r, bool ellipse)
    {
        if (r.size < 24)
            return TooShort(r);
        const double l = I32(r.data + 8), t = I32(r.data + 12), rt = I32(r.data + 16), b = I32(r.data + 20);
        if (!Begin())
            return true;
        if (ellipse) {
            Arc((l + rt) / 2, (t + b) / 2, (rt - l) / 2, (b - t) / 2, 0, 2 * kPi, true);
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

    bool RoundRect(const EmfRecord& r)
    {
        // Box, then the width and height of the corners' ellipse.
        if (r.size < 32)
            return TooShort(r);
        const double x0 = I32(r.data + 8), y0 = I32(r.data + 12), x1 = I32(r.data + 16), y1 = I32(r.data + 20);
        const double l = std::min(x0, x1), rt = std::max(x0, x1), t = std::min(y0, y1), b = std::max(y0, y1);
        const double rx = std::min(std::fabs(static_cast<double>(I32(r.data + 24))) / 2, (rt - l) / 2);
        const double ry = std::min(std::fabs(static_cast<double>(I32(r.data + 28))) / 2, (b - t) / 2);
        if (!Begin())
            return true;
        Arc(rt - rx, t + ry, rx, ry, -kPi / 2, kPi / 2, true);
        Arc(rt - rx, b - ry, rx, ry, 0, kPi / 2, false);
        Arc(l + rx, b - ry, rx, ry, kPi / 2, kPi / 2, false);
        Arc(l + rx, t + ry, rx, ry, kPi, kPi / 2, false);
        cairo_close_path(cr_);
        Paint(true, true);
        return true;
    }

    // Arcs, chords and pies: the ellipse of a box from the ray through the
    // start point to the ray through the end point, counterclockwise as
    // seen unless the arc direction says clockwise; the same rays give the
    // whole ellipse.
    bool BoxArc(const EmfRecord& r)
    {
        if (r.size < 40)
            return TooShort(r);
        const double l = I32(r.data + 8), t = I32(r.data + 12), rt = I32(r.data + 16), b = I32(r.data + 20);
        const double xs = I32(r.data + 24), ys = I32(r.data + 28), xe = I32(r.data + 32), ye = I32(r.data + 36);
        if (!Begin())
            return true;
        const double cx = (l + rt) / 2, cy = (t + b) / 2, rx = std::fabs(rt - l) / 2, ry = std::fabs(b - t) / 2;
        if (rx == 0 || ry == 0)
            return true;
        const double a0 = std::atan2((ys - cy) * rx, (xs - cx) * ry);
        const double a1 = std::atan2((ye - cy) * rx, (xe - cx) * ry);
        // Angles grow clockwise as seen, unless the picture is turned over.
        const bool growing = dc_.arcs_clockwise != Flipped();
        double sweep = std::fmod(growing ? a1 - a0 : a0 - a1, 2 * kPi);
        if (sweep < 0)
            sweep += 2 * kPi;
        if (sweep < 1e-9)
            sweep = 2 * kPi;
        if (!growing)
            sweep = -sweep;
        switch (r.type) {
        case EMR_ARC:
            Arc(cx, cy, rx, ry, a0, sweep, true);
            Paint(false, true);
            break;
        case EMR_ARCTO: {
            ContinueFromCurrent();
            const Point end = Arc(cx, cy, rx, ry, a0, sweep, false);
            dc_.x = end.x;
            dc_.y = end.y;
            Paint(false, true);
            break;
        }
        case EMR_CHORD:
            Arc(cx, cy, rx, ry, a0, sweep, true);
            cairo_close_path(cr_);
            Paint(true, true);
            break;
        default: // pie
            MoveTo(cx, cy);
            Arc(cx, cy, rx, ry, a0, sweep, false);
            cairo_close_path(cr_);
            Paint(true, true);
            break;
        }
        return true;
    }

    bool AngleArc(const EmfRecord& r)
    {
        // Centre, radius, start and sweep in degrees counterclockwise: a
        // line from the current position to the arc, then the arc.
        if (r.size < 28)
            return TooShort(r);
        const double cx = I32(r.data + 8), cy = I32(r.data + 12), radius = GetU32LE(r.data + 16);
        const double start = F32(r.data + 20), sweep = F32(r.data + 24);
        if (!std::isfinite(start) || !std::isfinite(sweep) || !Begin())
            return true;
        const double turn = Flipped() ? 1.0 : -1.0; // counterclockwise as seen
        ContinueFromCurrent();
        const Point end = Arc(cx, cy, radius, radius, turn * std::fmod(start, 360.0) * kPi / 180,
                              turn * std::clamp(sweep, -360.0, 360.0) * kPi / 180, false);
        dc_.x = end.x;
        dc_.y = end.y;
        Paint(false, true);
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

    // The window or viewport extent times x numerator / x denominator and
    // y numerator / y denominator, rounded as the set-extent records give
    // whole numbers; a zero denominator or result leaves it as it is.
    bool ScaleExtent(const EmfRecord& r)
    {
        if (r.size < 24)
            return TooShort(r);
        const double num[2] = {static_cast<double>(I32(r.data + 8)), static_cast<double>(I32(r.data + 16))};
        const double den[2] = {static_cast<double>(I32(r.data + 12)), static_cast<double>(I32(r.data + 20))};
        double* ext = r.type == EMR_SCALEWINDOWEXTEX ? dc_.window_ext : dc_.viewport_ext;
        if (den[0] == 0 || den[1] == 0)
            return true;
        double scaled[2];
        for (int i = 0; i < 2; ++i)
            scaled[i] = std::round(ext[i] * num[i] / den[i]);
        if (scaled[0] != 0 && scaled[1] != 0 && std::fabs(scaled[0]) <= INT32_MAX && std::fabs(scaled[1]) <= INT32_MAX)
            std::copy_n(scaled, 2, ext);
        return true;
    }

    // Written as a float by most writers, as a whole number by some: a
    // float's bits of 1 or more read as a tiny number when taken whole.
    bool MiterLimit(const EmfRecord& r)
    {
        uint32_t bits = 0;
        if (!Word(r, bits))
            return false;
        const double as_float = F32(r.data + 8);
        const double limit = std::isfinite(as_float) && as_float >= 1 ? as_float : static_cast<double>(bits);
        if (limit >= 1)
            dc_.miter_limit = std::min(limit, 1.0e6);
        return true;
    }

    // Palettes: made (handle, version, count, entries of red, green, blue
    // and flags), given new entries (handle, first, count, entries) or a
    // new size (handle, count).
    bool Palette(const EmfRecord& r)
    {
        const size_t fixed = r.type == EMR_CREATEPALETTE ? 16 : r.type == EMR_SETPALETTEENTRIES ? 20 : 16;
        if (r.size < fixed)
            return TooShort(r);
        const uint32_t handle = GetU32LE(r.data + 8);
        if (r.type == EMR_RESIZEPALETTE) {
            const auto it = objects_.find(handle);
            if (it != objects_.end() && it->second.kind == GdiObject::kPalette)
                it->second.palette.resize(std::min(GetU32LE(r.data + 12), kMaxPaletteEntries));
            return true;
        }
        const uint64_t count = r.type == EMR_CREATEPALETTE ? GetU16LE(r.data + 14) : GetU32LE(r.data + 16);
        if (count * 4 > r.size - fixed)
            return Corrupt(r, "holds " + std::to_string(count) + " palette entries in " + std::to_string(r.size) +
                                  " bytes");
        const uint8_t* entries = r.data + fixed;
        if (r.type == EMR_CREATEPALETTE) {
            GdiObject object;
            object.kind = GdiObject::kPalette;
            for (uint64_t i = 0; i < count; ++i)
                object.palette.push_back(GetU32LE(entries + 4 * i) & 0xFFFFFF);
            objects_[handle] = std::move(object);
            return true;
        }
        const auto it = objects_.find(handle);
        if (it == objects_.end() || it->second.kind != GdiObject::kPalette)
            return true;
        std::vector<uint32_t>& palette = it->second.palette;
        const uint64_t first = GetU32LE(r.data + 12);
        for (uint64_t i = 0; i < count && first + i < palette.size(); ++i)
            palette[static_cast<size_t>(first + i)] = GetU32LE(entries + 4 * i) & 0xFFFFFF;
        return true;
    }

    // The entries of the selected palette; null for the default one.
    const std::vector<uint32_t>* SelectedPalette() const
    {
        const auto it = objects_.find(dc_.palette);
        return it == objects_.end() || it->second.kind != GdiObject::kPalette ? nullptr : &it->second.palette;
    }

    // A colour reference as drawn: an entry of the selected palette for a
    // palette index (entry 0 past its end), else its red, green and blue.
    uint32_t Resolve(uint32_t colorref) const
    {
        if ((colorref >> 24) != kPaletteIndex)
            return colorref & 0xFFFFFF;
        const uint32_t index = colorref & 0xFFFF;
        const std::vector<uint32_t>* palette = SelectedPalette();
        if (!palette)
            return DefaultPaletteColour(index);
        return index < palette->size() ? (*palette)[index] : palette->empty() ? 0 : palette->front();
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

    void SelectStock(uint32_t index)
    {
        switch (index) {
        case 0: dc_.brush = SolidBrush(0xFFFFFF); break;
        case 1: dc_.brush = SolidBrush(0xC0C0C0); break;
        case 2: dc_.brush = SolidBrush(0x808080); break;
        case 3: dc_.brush = SolidBrush(0x404040); break;
        case 4: dc_.brush = SolidBrush(0x000000); break;
        case 5: dc_.brush = SolidBrush(0, true); break;
        case 6: dc_.pen = SolidPen(0xFFFFFF); break;
        case 7: dc_.pen = SolidPen(0x000000); break;
        case 8: dc_.pen = SolidPen(0, true); break;
        default:
            if (index >= 10 && index <= 17)
                dc_.font = Font{};
            break;
        }
    }

    bool CreatePen(const EmfRecord& r)
    {
        // Handle, style, width (x of a point), colour. Its dashes follow the
        // cosmetic pattern, grown with the width.
        if (r.size < 28)
            return TooShort(r);
        GdiObject object;
        object.kind = GdiObject::kPen;
        const uint32_t style = GetU32LE(r.data + 12);
        object.pen.style = style & PS_STYLE_MASK;
        object.pen.null = object.pen.style == PS_NULL;
        object.pen.width = std::abs(static_cast<double>(I32(r.data + 16)));
        object.pen.colour = GetU32LE(r.data + 24);
        objects_[GetU32LE(r.data + 8)] = std::move(object);
        return true;
    }

    bool ExtCreatePen(const EmfRecord& r)
    {
        // Handle, pattern bitmap offsets and sizes, then style, width,
        // brush style, colour, hatch, number of style entries, entries.
        if (r.size < 52)
            return TooShort(r);
        const uint64_t entries = GetU32LE(r.data + 48);
        if (entries * 4 > r.size - 52)
            return Corrupt(r, "holds " + std::to_string(entries) + " style entries in " + std::to_string(r.size) +
                                  " bytes");
        GdiObject object;
        Pen& pen = object.pen;
        object.kind = GdiObject::kPen;
        const uint32_t style = GetU32LE(r.data + 28);
        pen.style = style & PS_STYLE_MASK;
        pen.null = pen.style == PS_NULL || GetU32LE(r.data + 36) == BS_NULL;
        pen.geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
        pen.width = pen.geometric ? GetU32LE(r.data + 32) : 0;
        pen.cap = (style >> 8) & 0xF;
        pen.join = (style >> 12) & 0xF;
        pen.colour = GetU32LE(r.data + 40);
        for (uint64_t i = 0; i < std::min<uint64_t>(entries, kMaxStyleEntries); ++i)
            pen.dashes.push_back(GetU32LE(r.data + 52 + 4 * i));
        objects_[GetU32LE(r.data + 8)] = std::move(object);
        return true;
    }

    bool CreateBrush(const EmfRecord& r)
    {
        // Handle, style, colour, hatch.
        if (r.size < 24)
            return TooShort(r);
        GdiObject object;
        object.kind = GdiObject::kBrush;
        const uint32_t style = GetU32LE(r.data + 12);
        object.brush = SolidBrush(GetU32LE(r.data + 16), style == BS_NULL);
        if (style == BS_HATCHED) {
            object.brush.style = Brush::kHatched;
            object.brush.hatch = GetU32LE(r.data + 20);
        } else if (style != BS_SOLID && style != BS_NULL) {
            Skip(r); // pattern styles have records of their own
        }
        objects_[GetU32LE(r.data + 8)] = std::move(object);
        return true;
    }

    bool PatternBrush(const EmfRecord& r)
    {
        // Handle, colour usage, then the bitmap's header and pixels.
        if (r.size < 32)
            return TooShort(r);
        const bool mono = r.type == EMR_CREATEMONOBRUSH;
        const DibColours colours = mono                                     ? DibColours::kMonochrome
                                   : GetU32LE(r.data + 12) == DIB_PAL_COLORS ? DibColours::kPaletteIndices
                                                                             : DibColours::kTable;
        EmfDib dib;
        CodecError error;
        if (!ReadEmfDib(r.data, r.size, GetU32LE(r.data + 16), GetU32LE(r.data + 20), GetU32LE(r.data + 24),
                        GetU32LE(r.data + 28), colours, std::nullopt, bitmap_budget_, dib, error, SelectedPalette()))
            return error.word == kUnsupportedFileFormat ? Skip(r) : Corrupt(r, error.reason);
        auto pattern = std::make_shared<BrushPattern>();
        const zephTypes::DBitmap& pixels = *dib.bitmap;
        if (mono) {
            pattern->surface = cairo_image_surface_create(CAIRO_FORMAT_A8, pixels.GetWidth(), pixels.GetHeight());
            unsigned char* data = cairo_image_surface_get_data(pattern->surface);
            const int stride = cairo_image_surface_get_stride(pattern->surface);
            for (int32_t y = 0; data && y < pixels.GetHeight(); ++y)
                for (int32_t x = 0; x < pixels.GetWidth(); ++x)
                    data[static_cast<std::ptrdiff_t>(y) * stride + x] = (pixels.GetPixel(x, y).argb & 0xFFFFFF) ? 0 : 255;
            cairo_surface_mark_dirty(pattern->surface);
        } else {
            pattern->pixels = std::move(dib.bitmap);
            pattern->surface = cairo_image_surface_create_for_data(
                reinterpret_cast<unsigned char*>(pattern->pixels->GetPixels()), CAIRO_FORMAT_RGB24,
                pattern->pixels->GetWidth(), pattern->pixels->GetHeight(), pattern->pixels->GetStride() * 4);
        }
        if (cairo_surface_status(pattern->surface) != CAIRO_STATUS_SUCCESS)
            return Corrupt(r, "has a pattern that cannot be drawn");
        GdiObject object;
        object.kind = GdiObject::kBrush;
        object.brush.style = mono ? Brush::kMonoPattern : Brush::kPattern;
        object.brush.pattern = std::move(pattern);
        objects_[GetU32LE(r.data + 8)] = std::move(object);
        return true;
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
        object.font.escapement = I32(f + 8);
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

    // `count` characters at `offset` of the record: 8-bit (Latin-1) or
    // UTF-16, as UTF-8; at most kMaxTextChars are taken.
    bool TextChars(const EmfRecord& r, uint64_t offset, uint64_t count, bool wide, std::string& text)
    {
        const uint64_t bytes = count * (wide ? 2u : 1u);
        if (offset > r.size || bytes > r.size - offset)
            return Corrupt(r, "holds " + std::to_string(count) + " characters at " + std::to_string(offset) + " in " +
                                  std::to_string(r.size) + " bytes");
        const uint8_t* p = r.data + offset;
        const uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(count, kMaxTextChars));
        if (wide) {
            std::u16string units;
            for (uint32_t i = 0; i < shown; ++i)
                units.push_back(static_cast<char16_t>(GetU16LE(p + 2 * i)));
            text = zephTypes::WideToUtf8(units.c_str());
        } else {
            for (uint32_t i = 0; i < shown && p[i]; ++i) {
                if (p[i] < 0x80) {
                    text.push_back(static_cast<char>(p[i]));
                } else {
                    text.push_back(static_cast<char>(0xC0 | p[i] >> 6));
                    text.push_back(static_cast<char>(0x80 | (p[i] & 0x3F)));
                }
            }
        }
        return true;
    }

    // One text of a record at `at`: reference point, count, offset of the
    // characters (from the record's start), options, rectangle, offset of
    // the spacing.
    bool EmrText(const EmfRecord& r, size_t at, bool wide)
    {
        if (r.size < at + 40)
            return TooShort(r);
        std::string text;
        if (!TextChars(r, GetU32LE(r.data + at + 12), GetU32LE(r.data + at + 8), wide, text))
            return false;
        ShowText(I32(r.data + at), I32(r.data + at + 4), text);
        return true;
    }

    // Bounds, graphics mode, scales, then the text.
    bool Text(const EmfRecord& r, bool wide) { return EmrText(r, 36, wide); }

    // Bounds, graphics mode, scales, the number of texts, the texts.
    bool PolyText(const EmfRecord& r, bool wide)
    {
        if (r.size < 40)
            return TooShort(r);
        const uint64_t count = GetU32LE(r.data + 36);
        if (count * 40 > r.size - 40)
            return Corrupt(r, "holds " + std::to_string(count) + " texts in " + std::to_string(r.size) + " bytes");
        for (uint64_t i = 0; i < count; ++i)
            if (!EmrText(r, static_cast<size_t>(40 + 40 * i), wide))
                return false;
        return true;
    }

    // Reference point, count, options, graphics mode, scales, the clipping
    // rectangle unless the options say there is none, then the characters:
    // 8-bit when the options say so, else UTF-16.
    bool SmallText(const EmfRecord& r)
    {
        constexpr uint32_t ETO_NO_RECT = 0x100, ETO_SMALL_CHARS = 0x200;
        if (r.size < 36)
            return TooShort(r);
        const uint32_t options = GetU32LE(r.data + 20);
        std::string text;
        if (!TextChars(r, options & ETO_NO_RECT ? 36 : 52, GetU32LE(r.data + 16), !(options & ETO_SMALL_CHARS), text))
            return false;
        ShowText(I32(r.data + 8), I32(r.data + 12), text);
        return true;
    }

    // The text at the reference point (logical units) in the selected font.
    void ShowText(double ref_x, double ref_y, const std::string& text)
    {
        if (dc_.text_align & TA_UPDATECP) {
            ref_x = dc_.x;
            ref_y = dc_.y;
        }
        if (text.empty())
            return;
        const cairo_matrix_t m = Transform();
        if (!Finite(m))
            return;
        // Text at the mapped reference point, as tall as the font's height
        // comes out on the bitmap, turned by the escapement about that
        // point.
        double ox = ref_x, oy = ref_y;
        cairo_matrix_transform_point(&m, &ox, &oy);
        double hx = 0, hy = dc_.font.height == 0 ? 12.0 : std::fabs(static_cast<double>(dc_.font.height));
        cairo_matrix_transform_distance(&m, &hx, &hy);
        const double height = std::hypot(hx, hy);
        const double pixels = std::isnan(height) ? 1.0 : std::clamp(height, 1.0, max_font_pixels_);
        if (!std::isfinite(ox) || !std::isfinite(oy) || std::fabs(ox) > kFar || std::fabs(oy) > kFar)
            return;
        const double angle = std::fmod(dc_.font.escapement, 3600) / 10.0 * kPi / 180;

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
        // The layout's corner from the reference point, along the text.
        double x = 0, y = 0;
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
        AsideFromPath([&] {
            cairo_save(cr_);
            cairo_translate(cr_, ox, oy);
            cairo_rotate(cr_, -angle);
            if (dc_.back_mode == OPAQUE) {
                SetColour(cr_, Resolve(dc_.back_colour));
                cairo_rectangle(cr_, x, y, logical.width, logical.height);
                cairo_fill(cr_);
            }
            SetColour(cr_, Resolve(dc_.text_colour));
            cairo_move_to(cr_, x, y);
            pango_cairo_update_layout(cr_, layout);
            pango_cairo_show_layout(cr_, layout);
            cairo_restore(cr_);
        });
        g_object_unref(layout);
        if (dc_.text_align & TA_UPDATECP) {
            // The position moves on by the text's width along its baseline,
            // in logical units.
            cairo_matrix_t inverse = m;
            if (cairo_matrix_invert(&inverse) == CAIRO_STATUS_SUCCESS) {
                double dx = logical.width * std::cos(angle), dy = -logical.width * std::sin(angle);
                cairo_matrix_transform_distance(&inverse, &dx, &dy);
                dc_.x += dx;
                dc_.y += dy;
            }
        }
    }

    // Clipping: `region` (taken over, null when memory ran out) becomes
    // the clipping region.
    bool SetClip(const EmfRecord& r, cairo_region_t* region)
    {
        if (!region || cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
            if (region)
                cairo_region_destroy(region);
            return Corrupt(r, "needs more memory for clipping than there is");
        }
        const int64_t n = cairo_region_num_rectangles(region);
        if (live_rectangles_ + n > kMaxClipRectangles) {
            cairo_region_destroy(region);
            return Corrupt(r, "makes clipping regions of more than " + std::to_string(kMaxClipRectangles) +
                                  " rectangles");
        }
        live_rectangles_ += n;
        dc_.clip = Region(region, [this, n](cairo_region_t* p) {
            live_rectangles_ -= n;
            cairo_region_destroy(p);
        });
        ApplyClip();
        return true;
    }

    // The region (taken over) combined with the clipping region by the mode;
    // an unknown mode leaves the clipping as it is.
    bool CombineClip(const EmfRecord& r, cairo_region_t* region, uint32_t mode)
    {
        if (!region)
            return SetClip(r, nullptr);
        const cairo_rectangle_int_t whole{0, 0, width_, height_};
        cairo_region_t* result = dc_.clip ? cairo_region_copy(dc_.clip.get()) : cairo_region_create_rectangle(&whole);
        const bool known = CombineRegions(result, region, mode);
        cairo_region_destroy(region);
        if (!known) {
            cairo_region_destroy(result);
            return true;
        }
        cairo_region_intersect_rectangle(result, &whole);
        return SetClip(r, result);
    }

    // Cairo's clip follows the drawing state's region, within the picture.
    void ApplyClip()
    {
        AsideFromPath([&] {
            cairo_reset_clip(cr_);
            cairo_rectangle(cr_, 0, 0, width_, height_);
            cairo_clip(cr_);
            if (dc_.clip) {
                const int n = cairo_region_num_rectangles(dc_.clip.get());
                for (int i = 0; i < n; ++i) {
                    cairo_rectangle_int_t box;
                    cairo_region_get_rectangle(dc_.clip.get(), i, &box);
                    cairo_rectangle(cr_, box.x, box.y, box.width, box.height);
                }
                cairo_clip(cr_); // an empty region clips everything away
            }
        });
        applied_clip_ = dc_.clip;
    }

    // A logical rectangle as a region of the bitmap; turned by the world
    // transform it becomes the pixels of its outline.
    cairo_region_t* RectRegion(double l, double t, double rt, double b)
    {
        const Point p[4] = {Map(l, t), Map(rt, t), Map(rt, b), Map(l, b)};
        if (m_.xy == 0 && m_.yx == 0) {
            const int32_t x0 = PixelIn(std::min(p[0].x, p[2].x), width_), x1 = PixelIn(std::max(p[0].x, p[2].x), width_);
            const int32_t y0 = PixelIn(std::min(p[0].y, p[2].y), height_), y1 = PixelIn(std::max(p[0].y, p[2].y), height_);
            const cairo_rectangle_int_t box{x0, y0, x1 - x0, y1 - y0};
            return cairo_region_create_rectangle(&box);
        }
        cairo_region_t* region = nullptr;
        AsideFromPath([&] {
            cairo_move_to(cr_, p[0].x, p[0].y);
            for (int i = 1; i < 4; ++i)
                cairo_line_to(cr_, p[i].x, p[i].y);
            cairo_close_path(cr_);
            cairo_path_t* path = cairo_copy_path(cr_);
            region = PathRegion(path, CAIRO_FILL_RULE_WINDING, width_, height_);
            cairo_path_destroy(path);
        });
        return region;
    }

    bool ClipRect(const EmfRecord& r)
    {
        if (r.size < 24)
            return TooShort(r);
        if (!Mapping())
            return true;
        cairo_region_t* region = RectRegion(I32(r.data + 8), I32(r.data + 12), I32(r.data + 16), I32(r.data + 20));
        return CombineClip(r, region, r.type == EMR_INTERSECTCLIPRECT ? RGN_AND : RGN_DIFF);
    }

    // The rectangles of region data at `at` (`bytes` long): a 32-byte
    // header (size, type, count, bytes, bounds), then left, top, right,
    // bottom of each.
    bool RegionRects(const EmfRecord& r, size_t at, uint32_t bytes, std::vector<std::array<int32_t, 4>>& rects)
    {
        if (at > r.size || bytes > r.size - at)
            return Corrupt(r, "holds " + std::to_string(bytes) + " bytes of region in " + std::to_string(r.size));
        if (bytes < 32)
            return Corrupt(r, "holds a region of " + std::to_string(bytes) + " bytes");
        const uint8_t* data = r.data + at;
        const uint64_t count = GetU32LE(data + 8);
        if (count * 16 > bytes - 32)
            return Corrupt(r, "holds " + std::to_string(count) + " rectangles in " + std::to_string(bytes) + " bytes");
        for (uint64_t i = 0; i < count; ++i) {
            const uint8_t* q = data + 32 + 16 * i;
            rects.push_back({I32(q), I32(q + 4), I32(q + 8), I32(q + 12)});
        }
        return true;
    }

    bool ClipRegion(const EmfRecord& r)
    {
        // Size of the region data, mode, then the data, in the reference
        // device's pixels.
        if (r.size < 16)
            return TooShort(r);
        const uint32_t bytes = GetU32LE(r.data + 8);
        const uint32_t mode = GetU32LE(r.data + 12);
        if (bytes == 0) {
            // No region: a copy of it clips to the whole picture again; the
            // other modes need one and change nothing.
            if (mode == RGN_COPY) {
                dc_.clip.reset();
                ApplyClip();
            }
            return true;
        }
        std::vector<std::array<int32_t, 4>> rects;
        if (!RegionRects(r, 16, bytes, rects))
            return false;
        std::vector<cairo_rectangle_int_t> boxes;
        for (const auto& q : rects) {
            double x0 = q[0], y0 = q[1], x1 = q[2], y1 = q[3];
            cairo_matrix_transform_point(&playback_, &x0, &y0);
            cairo_matrix_transform_point(&playback_, &x1, &y1);
            const int32_t l = PixelIn(std::min(x0, x1), width_), rt = PixelIn(std::max(x0, x1), width_);
            const int32_t t = PixelIn(std::min(y0, y1), height_), b = PixelIn(std::max(y0, y1), height_);
            if (rt > l && b > t)
                boxes.push_back({l, t, rt - l, b - t});
        }
        return CombineClip(r, cairo_region_create_rectangles(boxes.data(), static_cast<int>(boxes.size())), mode);
    }

    // A brush by its handle: made by a record or stock; none for another
    // kind of object or an unknown handle.
    std::optional<Brush> BrushOf(uint32_t handle)
    {
        if (handle & 0x80000000u) {
            const uint32_t index = handle & 0x7FFFFFFFu;
            if (index > 5)
                return std::nullopt;
            const Brush kept = dc_.brush;
            SelectStock(index);
            std::optional<Brush> stock = dc_.brush;
            dc_.brush = kept;
            return stock;
        }
        const auto it = objects_.find(handle);
        if (it == objects_.end() || it->second.kind != GdiObject::kBrush)
            return std::nullopt;
        return it->second.brush;
    }

    // The path of a region's pixels on the bitmap.
    void RegionPath(const cairo_region_t* region)
    {
        cairo_new_path(cr_);
        const int n = cairo_region_num_rectangles(region);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t box;
            cairo_region_get_rectangle(region, i, &box);
            cairo_rectangle(cr_, box.x, box.y, box.width, box.height);
        }
    }

    // FILLRGN, FRAMERGN, INVERTRGN, PAINTRGN: a region in logical units
    // filled with a brush of its own or the selected one, framed with a
    // brush, or inverted.
    bool RegionRecord(const EmfRecord& r)
    {
        // Bounds, size of the region data, the brush (fill and frame), the
        // frame's width and height (frame), the data.
        const size_t at = r.type == EMR_FILLRGN ? 32 : r.type == EMR_FRAMERGN ? 40 : 28;
        if (r.size < at)
            return TooShort(r);
        std::vector<std::array<int32_t, 4>> rects;
        if (!RegionRects(r, at, GetU32LE(r.data + 24), rects))
            return false;
        std::optional<Brush> brush = dc_.brush;
        if (r.type == EMR_FILLRGN || r.type == EMR_FRAMERGN)
            brush = BrushOf(GetU32LE(r.data + 28));
        if (!brush || !Mapping())
            return true;
        // The pixels of all the rectangles, made into one region at once.
        std::vector<cairo_rectangle_int_t> boxes;
        for (const auto& q : rects) {
            cairo_region_t* part = RectRegion(q[0], q[1], q[2], q[3]);
            if (!part)
                return Corrupt(r, "needs more memory for its region than there is");
            for (int i = 0, n = cairo_region_num_rectangles(part); i < n; ++i) {
                cairo_rectangle_int_t box;
                cairo_region_get_rectangle(part, i, &box);
                boxes.push_back(box);
            }
            cairo_region_destroy(part);
        }
        cairo_region_t* region = cairo_region_create_rectangles(boxes.data(), static_cast<int>(boxes.size()));
        if (r.type == EMR_FRAMERGN) {
            // The frame: what is nearer to the region's edge than the
            // frame's width across or its height up and down.
            double wx = I32(r.data + 32), wy = 0, hx = 0, hy = I32(r.data + 36);
            cairo_matrix_transform_distance(&m_, &wx, &wy);
            cairo_matrix_transform_distance(&m_, &hx, &hy);
            const int32_t across = std::clamp(Whole(std::hypot(wx, wy)), 1, kMaxFrame);
            const int32_t down = std::clamp(Whole(std::hypot(hx, hy)), 1, kMaxFrame);
            cairo_region_t* inner = Within(region, across, 1, 0);
            cairo_region_t* inner_down = Within(region, down, 0, 1);
            cairo_region_intersect(inner, inner_down);
            cairo_region_subtract(region, inner);
            cairo_region_destroy(inner);
            cairo_region_destroy(inner_down);
        }
        if (cairo_region_status(region) != CAIRO_STATUS_SUCCESS) {
            cairo_region_destroy(region);
            return Corrupt(r, "needs more memory for its region than there is");
        }
        AsideFromPath([&] {
            RegionPath(region);
            if (r.type == EMR_INVERTRGN) {
                Invert();
            } else {
                const Brush kept = dc_.brush;
                dc_.brush = *brush;
                Fill();
                dc_.brush = kept;
            }
        });
        cairo_region_destroy(region);
        return true;
    }

    // The pixels of the region whose neighbours up to n steps of (dx, dy)
    // either way all lie in it: the region moved by every step from -n to
    // n, intersected, in runs that double (a few region operations for any
    // n).
    static cairo_region_t* Within(const cairo_region_t* region, int32_t n, int32_t dx, int32_t dy)
    {
        int64_t length = 2 * static_cast<int64_t>(n) + 1; // positions 0 .. 2n, moved back by n at the end
        cairo_region_t* result = nullptr;
        cairo_region_t* run = cairo_region_copy(region); // the positions 0 .. span - 1
        int32_t span = 1, offset = 0;
        while (length > 0) {
            if (length & 1) {
                cairo_region_t* moved = cairo_region_copy(run);
                cairo_region_translate(moved, -offset * dx, -offset * dy);
                if (result) {
                    cairo_region_intersect(result, moved);
                    cairo_region_destroy(moved);
                } else {
                    result = moved;
                }
                offset += span;
            }
            length >>= 1;
            if (length > 0) {
                cairo_region_t* moved = cairo_region_copy(run);
                cairo_region_translate(moved, -span * dx, -span * dy);
                cairo_region_intersect(run, moved);
                cairo_region_destroy(moved);
                span *= 2;
            }
        }
        cairo_region_destroy(run);
        cairo_region_translate(result, n * dx, n * dy);
        return result;
    }

    // SETPIXELV: one pixel of the reference device in the colour.
    bool SetPixel(const EmfRecord& r)
    {
        if (r.size < 20)
            return TooShort(r);
        if (!Mapping())
            return true;
        const Point p = Map(I32(r.data + 8), I32(r.data + 12));
        const double w = std::max(1.0, std::round(std::fabs(playback_.xx)));
        const double h = std::max(1.0, std::round(std::fabs(playback_.yy)));
        AsideFromPath([&] {
            cairo_rectangle(cr_, std::floor(p.x), std::floor(p.y), w, h);
            SetColour(cr_, Resolve(GetU32LE(r.data + 16)));
            cairo_fill(cr_);
        });
        return true;
    }

    // EXTFLOODFILL: from a point, the pixels up to the border colour, or
    // those of the surface colour, filled with the brush. The picture is
    // drawn smoothed, so a border is also what lies mostly on the way from
    // the starting pixel's colour to the border colour, and a surface is
    // what is close to its colour.
    bool FloodFill(const EmfRecord& r)
    {
        if (r.size < 24)
            return TooShort(r);
        if (!Mapping() || dc_.brush.style == Brush::kNull)
            return true;
        const Point at = Map(I32(r.data + 8), I32(r.data + 12));
        const uint32_t ref = Resolve(GetU32LE(r.data + 16));
        const bool surface_mode = GetU32LE(r.data + 20) == 1;
        const int32_t x0 = static_cast<int32_t>(std::floor(at.x)), y0 = static_cast<int32_t>(std::floor(at.y));
        if (x0 < 0 || y0 < 0 || x0 >= width_ || y0 >= height_)
            return true;
        cairo_surface_t* target = cairo_get_target(cr_);
        cairo_surface_flush(target);
        const unsigned char* data = cairo_image_surface_get_data(target);
        const int stride = cairo_image_surface_get_stride(target);
        if (!data)
            return true;
        const auto rgb = [&](int32_t x, int32_t y, double out[3]) {
            const uint32_t v = reinterpret_cast<const uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride)[x];
            out[0] = (v >> 16) & 0xFF, out[1] = (v >> 8) & 0xFF, out[2] = v & 0xFF;
        };
        const double wanted[3] = {static_cast<double>(ref & 0xFF), static_cast<double>((ref >> 8) & 0xFF),
                                  static_cast<double>((ref >> 16) & 0xFF)};
        double seed[3];
        rgb(x0, y0, seed);
        double span[3], span2 = 0;
        for (int i = 0; i < 3; ++i) {
            span[i] = wanted[i] - seed[i];
            span2 += span[i] * span[i];
        }
        constexpr double kSurfaceTolerance2 = 24.0 * 24.0;
        const auto inside = [&](int32_t x, int32_t y) {
            double c[3];
            rgb(x, y, c);
            double to_wanted2 = 0, along = 0;
            for (int i = 0; i < 3; ++i) {
                to_wanted2 += (c[i] - wanted[i]) * (c[i] - wanted[i]);
                along += (c[i] - seed[i]) * span[i];
            }
            if (surface_mode)
                return to_wanted2 <= kSurfaceTolerance2;
            if (to_wanted2 == 0)
                return false;
            // Mostly on the way to the border colour, and near that way.
            const double t = along / span2;
            if (t < 0.4)
                return true;
            double off2 = 0;
            for (int i = 0; i < 3; ++i) {
                const double d = c[i] - (seed[i] + t * span[i]);
                off2 += d * d;
            }
            return off2 > 0.04 * span2;
        };
        if (!surface_mode && span2 == 0)
            return true; // started on the border
        if (!inside(x0, y0))
            return true;
        // Rows of runs from a stack of seeds; the mask marks what is filled.
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_);
        unsigned char* marks = cairo_image_surface_get_data(mask);
        const int mask_stride = cairo_image_surface_get_stride(mask);
        if (!marks) {
            cairo_surface_destroy(mask);
            return Corrupt(r, "needs more memory for its fill than there is");
        }
        const auto marked = [&](int32_t x, int32_t y) { return marks[static_cast<std::ptrdiff_t>(y) * mask_stride + x] != 0; };
        std::vector<std::pair<int32_t, int32_t>> seeds{{x0, y0}};
        while (!seeds.empty()) {
            auto [x, y] = seeds.back();
            seeds.pop_back();
            if (marked(x, y) || !inside(x, y))
                continue;
            int32_t left = x, right = x;
            while (left > 0 && !marked(left - 1, y) && inside(left - 1, y))
                --left;
            while (right + 1 < width_ && !marked(right + 1, y) && inside(right + 1, y))
                ++right;
            std::memset(marks + static_cast<std::ptrdiff_t>(y) * mask_stride + left, 255,
                        static_cast<size_t>(right - left + 1));
            for (const int32_t ny : {y - 1, y + 1}) {
                if (ny < 0 || ny >= height_)
                    continue;
                bool open = false; // one seed for each run of the next row
                for (int32_t nx = left; nx <= right; ++nx) {
                    const bool fillable = !marked(nx, ny) && inside(nx, ny);
                    if (fillable && !open)
                        seeds.emplace_back(nx, ny);
                    open = fillable;
                }
            }
        }
        cairo_surface_mark_dirty(mask);
        AsideFromPath([&] {
            cairo_push_group(cr_);
            cairo_rectangle(cr_, 0, 0, width_, height_);
            Fill();
            cairo_new_path(cr_);
            cairo_pop_group_to_source(cr_);
            cairo_mask_surface(cr_, mask, 0, 0);
        });
        cairo_surface_destroy(mask);
        return true;
    }

    // POLYDRAW and POLYDRAW16: points with a kind each (move, line, the
    // three points of a curve; any of them may close the figure), from the
    // current position.
    bool PolyDraw(const EmfRecord& r, bool sixteen)
    {
        constexpr uint8_t PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;
        if (r.size < 28)
            return TooShort(r);
        const uint64_t count = GetU32LE(r.data + 24);
        std::vector<Point> pts;
        if (!Points(r, 28, count, sixteen, pts))
            return false;
        const uint64_t types_at = 28 + count * (sixteen ? 4 : 8);
        if (count > r.size - types_at)
            return Corrupt(r, "holds " + std::to_string(count) + " point kinds in " + std::to_string(r.size) + " bytes");
        const uint8_t* types = r.data + types_at;
        if (pts.empty() || !Begin())
            return true;
        ContinueFromCurrent();
        for (size_t i = 0; i < pts.size(); ++i) {
            const uint8_t kind = types[i] & ~PT_CLOSEFIGURE;
            if (kind == PT_MOVETO) {
                MoveTo(pts[i].x, pts[i].y);
            } else if (kind == PT_LINETO) {
                LineTo(pts[i].x, pts[i].y);
            } else if (kind == PT_BEZIERTO && i + 2 < pts.size()) {
                CurveTo(pts[i], pts[i + 1], pts[i + 2]);
                i += 2;
            } else {
                break; // the rest is not drawn, as the call would fail
            }
            dc_.x = pts[i].x;
            dc_.y = pts[i].y;
            if (types[i] & PT_CLOSEFIGURE)
                cairo_close_path(cr_);
        }
        Paint(false, true);
        return true;
    }

    // GRADIENTFILL: rectangles shaded from one corner's colour to the
    // other's, across or down, or triangles shaded between their corners.
    bool GradientFill(const EmfRecord& r)
    {
        // Bounds, vertex count, object count, mode, the vertices (x, y,
        // 16-bit red, green, blue, alpha), then the objects' vertex indices.
        if (r.size < 36)
            return TooShort(r);
        const uint64_t vertices = GetU32LE(r.data + 24), objects = GetU32LE(r.data + 28);
        const uint32_t mode = GetU32LE(r.data + 32);
        if (mode > 2)
            return Skip(r);
        const uint64_t per_object = mode == 2 ? 12 : 8;
        if (vertices * 16 > r.size - 36 || objects * per_object > r.size - 36 - vertices * 16)
            return Corrupt(r, "holds " + std::to_string(vertices) + " vertices and " + std::to_string(objects) +
                                  " shapes in " + std::to_string(r.size) + " bytes");
        if (!Mapping())
            return true;
        struct Vertex {
            Point at;
            double rgb[3];
        };
        std::vector<Vertex> v(static_cast<size_t>(vertices));
        for (size_t i = 0; i < v.size(); ++i) {
            const uint8_t* q = r.data + 36 + 16 * i;
            v[i].at = Map(I32(q), I32(q + 4));
            for (int c = 0; c < 3; ++c)
                v[i].rgb[c] = (GetU16LE(q + 8 + 2 * c) >> 8) / 255.0;
        }
        const uint8_t* indices = r.data + 36 + vertices * 16;
        AsideFromPath([&] {
            for (uint64_t k = 0; k < objects; ++k) {
                const uint8_t* o = indices + k * per_object;
                const uint32_t a = GetU32LE(o), b = GetU32LE(o + 4), c = mode == 2 ? GetU32LE(o + 8) : 0;
                if (a >= v.size() || b >= v.size() || c >= v.size())
                    continue;
                cairo_pattern_t* pattern = nullptr;
                cairo_new_path(cr_);
                if (mode == 2) {
                    pattern = cairo_pattern_create_mesh();
                    cairo_mesh_pattern_begin_patch(pattern);
                    for (const uint32_t i : {a, b, c})
                        cairo_mesh_pattern_line_to(pattern, v[i].at.x, v[i].at.y);
                    for (int corner = 0; corner < 3; ++corner) {
                        const Vertex& x = v[corner == 0 ? a : corner == 1 ? b : c];
                        cairo_mesh_pattern_set_corner_color_rgb(pattern, static_cast<unsigned>(corner), x.rgb[0],
                                                                x.rgb[1], x.rgb[2]);
                    }
                    cairo_mesh_pattern_end_patch(pattern);
                    cairo_move_to(cr_, v[a].at.x, v[a].at.y);
                    cairo_line_to(cr_, v[b].at.x, v[b].at.y);
                    cairo_line_to(cr_, v[c].at.x, v[c].at.y);
                    cairo_close_path(cr_);
                } else {
                    const Point p = v[a].at, q = v[b].at;
                    pattern = mode == 0 ? cairo_pattern_create_linear(p.x, 0, q.x, 0)
                                        : cairo_pattern_create_linear(0, p.y, 0, q.y);
                    cairo_pattern_add_color_stop_rgb(pattern, 0, v[a].rgb[0], v[a].rgb[1], v[a].rgb[2]);
                    cairo_pattern_add_color_stop_rgb(pattern, 1, v[b].rgb[0], v[b].rgb[1], v[b].rgb[2]);
                    cairo_rectangle(cr_, std::min(p.x, q.x), std::min(p.y, q.y), std::fabs(q.x - p.x),
                                    std::fabs(q.y - p.y));
                }
                cairo_set_source(cr_, pattern);
                cairo_fill(cr_);
                cairo_pattern_destroy(pattern);
            }
        });
        return true;
    }

    // What stroking the path with the pen covers, for a widened path: the
    // line's width on the bitmap and its ends and joins.
    struct Widened {
        double width = 1;
        cairo_line_cap_t cap = CAIRO_LINE_CAP_ROUND;
        cairo_line_join_t join = CAIRO_LINE_JOIN_ROUND;
        double miter_limit = 10;
    };

    // The pen's width on the bitmap: at least a pixel.
    double PenWidth(const Pen& pen) const
    {
        if (!(pen.width > 0))
            return 1.0;
        const double scale = std::sqrt(std::fabs(m_.xx * m_.yy - m_.xy * m_.yx));
        return std::isnan(scale) ? 1.0 : std::clamp(pen.width * scale, 1.0, kFar);
    }

    void Widen()
    {
        if (in_path_ || !ended_path_ || !Mapping())
            return;
        static constexpr cairo_line_cap_t caps[] = {CAIRO_LINE_CAP_ROUND, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_CAP_BUTT};
        static constexpr cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL,
                                                       CAIRO_LINE_JOIN_MITER};
        Widened w;
        w.width = PenWidth(dc_.pen);
        if (dc_.pen.geometric && dc_.pen.cap < 3)
            w.cap = caps[dc_.pen.cap];
        if (dc_.pen.geometric && dc_.pen.join < 3)
            w.join = joins[dc_.pen.join];
        w.miter_limit = dc_.miter_limit;
        widened_ = w;
    }

    void StrokeStyle(const Widened& w, double width)
    {
        cairo_set_line_width(cr_, width);
        cairo_set_line_cap(cr_, w.cap);
        cairo_set_line_join(cr_, w.join);
        cairo_set_miter_limit(cr_, w.miter_limit);
    }

    // A widened path: filling it fills what its stroke covers with the
    // brush; stroking it draws the pen along that area's edge.
    void PaintWidened(const cairo_path_t* path, const Widened& w, bool fill, bool stroke)
    {
        if (fill && dc_.brush.style != Brush::kNull) {
            cairo_push_group(cr_);
            cairo_new_path(cr_);
            cairo_rectangle(cr_, 0, 0, width_, height_);
            Fill();
            cairo_new_path(cr_);
            cairo_pattern_t* brush = cairo_pop_group(cr_);
            cairo_append_path(cr_, path);
            StrokeStyle(w, w.width);
            cairo_set_source(cr_, brush);
            cairo_stroke(cr_);
            cairo_pattern_destroy(brush);
        }
        if (stroke && !dc_.pen.null) {
            const double pen = PenWidth(dc_.pen);
            cairo_push_group(cr_);
            cairo_append_path(cr_, path);
            StrokeStyle(w, w.width + pen);
            SetColour(cr_, Resolve(dc_.pen.colour));
            cairo_stroke_preserve(cr_);
            if (w.width > pen) {
                StrokeStyle(w, w.width - pen);
                cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
                cairo_stroke(cr_);
            }
            cairo_new_path(cr_);
            cairo_pop_group_to_source(cr_);
            cairo_paint(cr_);
        }
        cairo_new_path(cr_);
    }

    // The pixels a widened path covers, as a region.
    cairo_region_t* WidenedRegion(const cairo_path_t* path, const Widened& w)
    {
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width_, height_);
        cairo_t* cr = cairo_create(mask);
        cairo_append_path(cr, path);
        cairo_set_line_width(cr, w.width);
        cairo_set_line_cap(cr, w.cap);
        cairo_set_line_join(cr, w.join);
        cairo_set_miter_limit(cr, w.miter_limit);
        cairo_stroke(cr);
        cairo_destroy(cr);
        cairo_surface_flush(mask);
        const unsigned char* data = cairo_image_surface_get_data(mask);
        const int stride = cairo_image_surface_get_stride(mask);
        std::vector<cairo_rectangle_int_t> runs;
        for (int32_t y = 0; data && y < height_; ++y) {
            const unsigned char* row = data + static_cast<std::ptrdiff_t>(y) * stride;
            for (int32_t x = 0; x < width_;) {
                if (row[x] < 128) {
                    ++x;
                    continue;
                }
                const int32_t start = x;
                while (x < width_ && row[x] >= 128)
                    ++x;
                runs.push_back({start, y, x - start, 1});
            }
        }
        cairo_surface_destroy(mask);
        return data ? cairo_region_create_rectangles(runs.data(), static_cast<int>(runs.size())) : nullptr;
    }

    // The path of the figures drawn between the start and end of a path,
    // taken out of the drawing state (null without one).
    cairo_path_t* TakePath()
    {
        cairo_path_t* path = nullptr;
        if (in_path_) {
            // Used before its end: the figures so far.
            in_path_ = false;
            path = cairo_copy_path(cr_);
            cairo_new_path(cr_);
        } else {
            path = ended_path_.release();
        }
        if (path && path->status != CAIRO_STATUS_SUCCESS) {
            cairo_path_destroy(path);
            path = nullptr;
        }
        return path;
    }

    // Bitmap records: the destination in logical units, the source
    // rectangle in the bitmap's pixels, the raster operation (for alpha
    // blends the blend function, for transparent copies the colour left
    // out), and for masked copies a one-bit mask.
    bool Bitmap(const EmfRecord& r)
    {
        uint32_t fixed = 0;
        switch (r.type) {
        case EMR_BITBLT: fixed = 100; break;
        case EMR_MASKBLT: fixed = 128; break;
        case EMR_SETDIBITSTODEVICE: fixed = 76; break;
        case EMR_STRETCHDIBITS: fixed = 80; break;
        default: fixed = 108; break; // STRETCHBLT, ALPHABLEND, TRANSPARENTBLT
        }
        if (r.size < fixed)
            return TooShort(r);
        const uint8_t* d = r.data;
        Blit b;
        if (r.type != EMR_SETDIBITSTODEVICE && r.type != EMR_STRETCHDIBITS) {
            // Bounds, destination, operation, source corner, source
            // transform, background colour, usage, bitmap offsets and sizes
            // (and the source's extent when stretched, or the mask).
            b.dest[0] = I32(d + 24), b.dest[1] = I32(d + 28), b.dest[2] = I32(d + 32), b.dest[3] = I32(d + 36);
            b.rop = GetU32LE(d + 40);
            b.src[0] = I32(d + 44), b.src[1] = I32(d + 48);
            cairo_matrix_init(&b.src_xform, F32(d + 52), F32(d + 56), F32(d + 60), F32(d + 64), F32(d + 68),
                              F32(d + 72));
            if (!Usable(b.src_xform))
                cairo_matrix_init_identity(&b.src_xform);
            b.usage = GetU32LE(d + 80);
            b.off_bmi = GetU32LE(d + 84), b.cb_bmi = GetU32LE(d + 88);
            b.off_bits = GetU32LE(d + 92), b.cb_bits = GetU32LE(d + 96);
            const bool stretched = fixed == 108;
            b.src[2] = stretched ? I32(d + 100) : b.dest[2];
            b.src[3] = stretched ? I32(d + 104) : b.dest[3];
            if (r.type == EMR_MASKBLT) {
                b.mask[0] = I32(d + 100), b.mask[1] = I32(d + 104);
                b.off_mask_bmi = GetU32LE(d + 112), b.cb_mask_bmi = GetU32LE(d + 116);
                b.off_mask_bits = GetU32LE(d + 120), b.cb_mask_bits = GetU32LE(d + 124);
            }
        } else {
            // Bounds, destination corner, source rectangle, bitmap offsets
            // and sizes, usage, then the operation and the destination's
            // extent, or the rows the pixels hold.
            b.dib = true;
            b.dest[0] = I32(d + 24), b.dest[1] = I32(d + 28);
            b.src[0] = I32(d + 32), b.src[1] = I32(d + 36), b.src[2] = I32(d + 40), b.src[3] = I32(d + 44);
            b.off_bmi = GetU32LE(d + 48), b.cb_bmi = GetU32LE(d + 52);
            b.off_bits = GetU32LE(d + 56), b.cb_bits = GetU32LE(d + 60);
            b.usage = GetU32LE(d + 64);
            if (r.type == EMR_STRETCHDIBITS) {
                b.rop = GetU32LE(d + 68);
                b.dest[2] = I32(d + 72), b.dest[3] = I32(d + 76);
            } else {
                b.start_scan = GetU32LE(d + 68);
                b.scans = GetU32LE(d + 72);
                // The extent is the source's, in pixels; taken as logical
                // units, the bitmap grows with the rest of the picture when
                // that is played larger.
                b.dest[2] = b.src[2], b.dest[3] = b.src[3];
                if (*b.scans == 0)
                    return true;
            }
        }
        // A masked copy draws by two operations: where the mask is set and
        // where it is not.
        const auto uses = [](uint32_t rop3) { return (((rop3 >> 2) ^ rop3) & 0x33) != 0; };
        const bool source_kind = r.type == EMR_ALPHABLEND || r.type == EMR_TRANSPARENTBLT;
        const bool uses_source = source_kind || uses((b.rop >> 16) & 0xFF) ||
                                 (r.type == EMR_MASKBLT && uses((b.rop >> 24) & 0xFF));
        EmfDib dib;
        if (uses_source) {
            if (b.cb_bmi == 0)
                return true; // nothing to copy from
            if (!ReadDib(r, b.off_bmi, b.cb_bmi, b.off_bits, b.cb_bits, b.usage, b.scans, dib))
                return error_.word == kFileIsCorrupt ? false : true;
            if (b.dib) {
                // Rows of a bottom-up bitmap count from its bottom, those of
                // a part (fewer rows) from the first row it holds.
                const double rows = dib.bitmap->GetHeight();
                b.src[1] = dib.bottom_up ? rows + b.start_scan - b.src[1] - b.src[3] : b.src[1] - b.start_scan;
            }
        }
        EmfDib mask;
        if (r.type == EMR_MASKBLT && b.cb_mask_bmi != 0 &&
            !ReadDib(r, b.off_mask_bmi, b.cb_mask_bmi, b.off_mask_bits, b.cb_mask_bits, 0, std::nullopt, mask, true))
            return error_.word == kFileIsCorrupt ? false : true;
        if (!Mapping())
            return true;
        AsideFromPath([&] {
            if (r.type == EMR_ALPHABLEND)
                DrawAlphaBlend(*dib.bitmap, b, AlphaOf(r, b));
            else if (r.type == EMR_TRANSPARENTBLT)
                DrawTransparent(*dib.bitmap, b);
            else if (mask.bitmap)
                DrawMasked(dib.bitmap.get(), *mask.bitmap, b);
            else
                DrawBlit(dib.bitmap.get(), b);
        });
        return true;
    }

    // A bitmap of the record; false when it is not read: with the error set
    // (kFileIsCorrupt) for a damaged one, else the record is listed as not
    // drawn (JPEG or PNG pixels).
    bool ReadDib(const EmfRecord& r, uint32_t off_bmi, uint32_t cb_bmi, uint32_t off_bits, uint32_t cb_bits,
                 uint32_t usage, std::optional<uint32_t> scans, EmfDib& dib, bool mono = false)
    {
        CodecError error;
        const DibColours colours = mono                      ? DibColours::kMonochrome
                                   : usage == DIB_PAL_COLORS ? DibColours::kPaletteIndices
                                                             : DibColours::kTable;
        if (ReadEmfDib(r.data, r.size, off_bmi, cb_bmi, off_bits, cb_bits, colours, scans, bitmap_budget_, dib, error,
                       SelectedPalette()))
            return true;
        if (error.word == kUnsupportedFileFormat) {
            Skip(r);
            return false;
        }
        return Corrupt(r, error.reason);
    }

    // The alpha of an alpha blend's source: a constant, and with
    // AC_SRC_ALPHA the fourth byte of each pixel of a 32-bit bitmap (null
    // without it). Its pixels are taken as premultiplied, as the format
    // has them.
    struct SourceAlpha {
        double constant = 1;
        std::vector<uint8_t> pixels; // rows top-down, as the decoded bitmap
    };
    SourceAlpha AlphaOf(const EmfRecord& r, const Blit& b) const
    {
        SourceAlpha alpha;
        alpha.constant = ((b.rop >> 16) & 0xFF) / 255.0;
        if (!((b.rop >> 24) & 1) || b.cb_bmi < 20 || b.off_bmi > r.size || b.cb_bmi > r.size - b.off_bmi)
            return alpha;
        const uint8_t* h = r.data + b.off_bmi;
        const int64_t width = I32(h + 4), height = I32(h + 8);
        const uint32_t bpp = GetU16LE(h + 14), compression = GetU32LE(h + 16);
        const int64_t rows = std::llabs(height);
        if (bpp != 32 || compression != 0 || width <= 0 || width > (1 << 24) || rows == 0 || rows > (1 << 24) ||
            b.off_bits > r.size || static_cast<uint64_t>(width * 4) * static_cast<uint64_t>(rows) > b.cb_bits ||
            b.cb_bits > r.size - b.off_bits)
            return alpha;
        alpha.pixels.resize(static_cast<size_t>(width * rows));
        const uint8_t* bits = r.data + b.off_bits;
        for (int64_t y = 0; y < rows; ++y) {
            const int64_t stored = height > 0 ? rows - 1 - y : y;
            for (int64_t x = 0; x < width; ++x)
                alpha.pixels[static_cast<size_t>(y * width + x)] = bits[(stored * width + x) * 4 + 3];
        }
        return alpha;
    }

    // Inverts the colours under the figure.
    void Invert()
    {
        cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
        SetColour(cr_, Resolve(0xFFFFFF));
        cairo_fill_preserve(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    }

    // The destination rectangle of a bitmap record as the path.
    void BlitDestination(const Blit& b)
    {
        const double x = b.dest[0], y = b.dest[1], cx = b.dest[2], cy = b.dest[3];
        cairo_new_path(cr_);
        MoveTo(x, y);
        LineTo(x + cx, y);
        LineTo(x + cx, y + cy);
        LineTo(x, y + cy);
        cairo_close_path(cr_);
    }

    // From the bitmap's pixels to those of the source (or mask) whose
    // corner is (sx, sy): the destination rectangle holds the source
    // rectangle, through the source's own transform. False when unusable.
    bool SourceMatrix(const Blit& b, double sx, double sy, cairo_matrix_t& matrix) const
    {
        const double x = b.dest[0], y = b.dest[1], cx = b.dest[2], cy = b.dest[3];
        if (cx == 0 || cy == 0)
            return false;
        cairo_matrix_t to_source, inverse = m_;
        if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS)
            return false;
        const double kx = b.src[2] / cx, ky = b.src[3] / cy;
        cairo_matrix_init(&to_source, kx, 0, 0, ky, sx - x * kx, sy - y * ky);
        cairo_matrix_multiply(&matrix, &inverse, &to_source);
        cairo_matrix_multiply(&matrix, &matrix, &b.src_xform);
        cairo_matrix_t check = matrix;
        return Finite(matrix) && cairo_matrix_invert(&check) == CAIRO_STATUS_SUCCESS && Finite(check);
    }

    // Clips to where a source of that size lies on the bitmap, through
    // `matrix` (bitmap to source pixels).
    void ClipToSource(const cairo_matrix_t& matrix, int32_t width, int32_t height)
    {
        cairo_matrix_t to_bitmap = matrix;
        if (cairo_matrix_invert(&to_bitmap) != CAIRO_STATUS_SUCCESS)
            return;
        cairo_new_path(cr_);
        const double corners[4][2] = {{0, 0},
                                      {static_cast<double>(width), 0},
                                      {static_cast<double>(width), static_cast<double>(height)},
                                      {0, static_cast<double>(height)}};
        for (const auto& c : corners) {
            double px = c[0], py = c[1];
            cairo_matrix_transform_point(&to_bitmap, &px, &py);
            cairo_line_to(cr_, std::clamp(px, -kFar, kFar), std::clamp(py, -kFar, kFar));
        }
        cairo_close_path(cr_);
        cairo_clip(cr_);
    }

    // A source pattern of the surface through `matrix`, filtered as the
    // stretch mode says.
    cairo_pattern_t* SourcePattern(cairo_surface_t* surface, const cairo_matrix_t& matrix, bool smooth) const
    {
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
        cairo_pattern_set_matrix(pattern, &matrix);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
        return pattern;
    }

    static cairo_surface_t* SurfaceOf(const zephTypes::DBitmap& bitmap, cairo_format_t format = CAIRO_FORMAT_RGB24)
    {
        return cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<zephTypes::Color32*>(bitmap.GetPixels())), format,
            bitmap.GetWidth(), bitmap.GetHeight(), bitmap.GetStride() * 4);
    }

    // The raster operations that copy, invert, blacken, whiten or fill with
    // the brush are drawn as such; AND, OR and XOR with the source through
    // Cairo's multiply, add and difference (exact for black and white);
    // any other copies the source, or fills with the brush without one.
    void DrawBlit(const zephTypes::DBitmap* source, const Blit& b, uint32_t rop3)
    {
        if (b.dest[2] == 0 || b.dest[3] == 0)
            return;
        BlitDestination(b);
        switch (rop3) {
        case 0xAA: return; // the destination stays
        case 0x00:
            SetColour(cr_, Resolve(0x000000));
            cairo_fill(cr_);
            return;
        case 0xFF:
            SetColour(cr_, Resolve(0xFFFFFF));
            cairo_fill(cr_);
            return;
        case 0x55: Invert(); return;
        default: break;
        }
        if (!source) {
            if (rop3 == 0x5A)
                cairo_set_operator(cr_, CAIRO_OPERATOR_DIFFERENCE);
            Fill();
            cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
            return;
        }
        cairo_matrix_t matrix;
        if (!SourceMatrix(b, b.src[0], b.src[1], matrix))
            return;
        // Only where the source rectangle lies on the bitmap (a part of a
        // bitmap holds only some of its rows).
        cairo_save(cr_);
        ClipToSource(matrix, source->GetWidth(), source->GetHeight());
        BlitDestination(b);
        cairo_surface_t* surface = SurfaceOf(*source);
        cairo_pattern_t* pattern = SourcePattern(surface, matrix, dc_.stretch_mode == HALFTONE);
        cairo_set_operator(cr_, rop3 == 0x88   ? CAIRO_OPERATOR_MULTIPLY
                                : rop3 == 0xEE ? CAIRO_OPERATOR_ADD
                                : rop3 == 0x66 ? CAIRO_OPERATOR_DIFFERENCE
                                               : CAIRO_OPERATOR_OVER);
        cairo_set_source(cr_, pattern);
        cairo_fill_preserve(cr_);
        cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(surface);
        if (rop3 == 0x33) // the source inverted
            Invert();
        cairo_restore(cr_);
    }
    void DrawBlit(const zephTypes::DBitmap* source, const Blit& b) { DrawBlit(source, b, (b.rop >> 16) & 0xFF); }

    // A masked copy: the foreground operation where the mask's bits are 1,
    // the background operation where they are 0. Each is drawn over a copy
    // of the picture, which the mask then lays over it.
    void DrawMasked(const zephTypes::DBitmap* source, const zephTypes::DBitmap& mask, const Blit& b)
    {
        cairo_matrix_t matrix;
        if (!SourceMatrix(b, b.mask[0], b.mask[1], matrix))
            return;
        cairo_surface_t* ones = cairo_image_surface_create(CAIRO_FORMAT_A8, mask.GetWidth(), mask.GetHeight());
        cairo_surface_t* zeros = cairo_image_surface_create(CAIRO_FORMAT_A8, mask.GetWidth(), mask.GetHeight());
        unsigned char* set = cairo_image_surface_get_data(ones);
        unsigned char* clear = cairo_image_surface_get_data(zeros);
        const int stride = cairo_image_surface_get_stride(ones);
        for (int32_t y = 0; set && clear && y < mask.GetHeight(); ++y)
            for (int32_t x = 0; x < mask.GetWidth(); ++x) {
                const bool one = (mask.GetPixel(x, y).argb & 0xFFFFFF) != 0;
                set[static_cast<std::ptrdiff_t>(y) * stride + x] = one ? 255 : 0;
                clear[static_cast<std::ptrdiff_t>(y) * stride + x] = one ? 0 : 255;
            }
        cairo_surface_mark_dirty(ones);
        cairo_surface_mark_dirty(zeros);
        cairo_surface_t* target = cairo_get_target(cr_);
        const uint32_t rops[2] = {(b.rop >> 16) & 0xFF, (b.rop >> 24) & 0xFF};
        cairo_surface_t* masks[2] = {ones, zeros};
        // The copies are as large as the destination.
        cairo_save(cr_);
        BlitDestination(b);
        cairo_clip(cr_);
        for (int i = 0; i < 2; ++i) {
            if (rops[i] == 0xAA)
                continue;
            cairo_push_group(cr_);
            cairo_set_source_surface(cr_, target, 0, 0);
            cairo_paint(cr_);
            DrawBlit(source, b, rops[i]);
            cairo_pop_group_to_source(cr_);
            cairo_pattern_t* pattern = SourcePattern(masks[i], matrix, false);
            cairo_mask(cr_, pattern);
            cairo_pattern_destroy(pattern);
        }
        cairo_restore(cr_);
        cairo_surface_destroy(ones);
        cairo_surface_destroy(zeros);
    }

    // An alpha blend: the source over the picture, by its constant alpha
    // and its pixels' own.
    void DrawAlphaBlend(const zephTypes::DBitmap& source, const Blit& b, const SourceAlpha& alpha)
    {
        cairo_matrix_t matrix;
        if (!SourceMatrix(b, b.src[0], b.src[1], matrix))
            return;
        zephTypes::DBitmap premultiplied;
        const bool per_pixel = alpha.pixels.size() == static_cast<size_t>(source.GetWidth()) * source.GetHeight();
        if (per_pixel) {
            if (!premultiplied.Create(source.GetWidth(), source.GetHeight()))
                return;
            for (int32_t y = 0; y < source.GetHeight(); ++y)
                for (int32_t x = 0; x < source.GetWidth(); ++x) {
                    const uint32_t a = alpha.pixels[static_cast<size_t>(y) * source.GetWidth() + x];
                    const uint32_t v = source.GetPixel(x, y).argb;
                    // Premultiplied channels never exceed their alpha.
                    const auto c = [&](int shift) { return std::min((v >> shift) & 0xFF, a) << shift; };
                    premultiplied.GetRow(y)[x] = zephTypes::Color32(a << 24 | c(16) | c(8) | c(0));
                }
        }
        cairo_save(cr_);
        ClipToSource(matrix, source.GetWidth(), source.GetHeight());
        BlitDestination(b);
        cairo_clip(cr_);
        cairo_surface_t* surface = per_pixel ? SurfaceOf(premultiplied, CAIRO_FORMAT_ARGB32) : SurfaceOf(source);
        cairo_pattern_t* pattern = SourcePattern(surface, matrix, dc_.stretch_mode == HALFTONE);
        cairo_set_source(cr_, pattern);
        cairo_paint_with_alpha(cr_, alpha.constant);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(surface);
        cairo_restore(cr_);
    }

    // A copy that leaves out the pixels of one colour.
    void DrawTransparent(const zephTypes::DBitmap& source, const Blit& b)
    {
        cairo_matrix_t matrix;
        zephTypes::DBitmap cut;
        if (!SourceMatrix(b, b.src[0], b.src[1], matrix) || !cut.Create(source.GetWidth(), source.GetHeight()))
            return;
        const uint32_t key = Resolve(b.rop);
        const uint32_t left_out = (key & 0xFF) << 16 | (key & 0xFF00) | ((key >> 16) & 0xFF);
        for (int32_t y = 0; y < source.GetHeight(); ++y)
            for (int32_t x = 0; x < source.GetWidth(); ++x) {
                const uint32_t v = source.GetPixel(x, y).argb & 0xFFFFFF;
                cut.GetRow(y)[x] = zephTypes::Color32(v == left_out ? 0u : 0xFF000000u | v);
            }
        cairo_save(cr_);
        ClipToSource(matrix, source.GetWidth(), source.GetHeight());
        BlitDestination(b);
        cairo_surface_t* surface = SurfaceOf(cut, CAIRO_FORMAT_ARGB32);
        cairo_pattern_t* pattern = SourcePattern(surface, matrix, false);
        cairo_set_source(cr_, pattern);
        cairo_fill(cr_);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(surface);
        cairo_restore(cr_);
    }

    // PLGBLT: the source rectangle onto the parallelogram of three points
    // (its upper-left, upper-right and lower-left corners), where the mask,
    // when there is one, has bits of 1.
    bool Parallelogram(const EmfRecord& r)
    {
        if (r.size < 140)
            return TooShort(r);
        const uint8_t* d = r.data;
        const Point p[3] = {{static_cast<double>(I32(d + 24)), static_cast<double>(I32(d + 28))},
                            {static_cast<double>(I32(d + 32)), static_cast<double>(I32(d + 36))},
                            {static_cast<double>(I32(d + 40)), static_cast<double>(I32(d + 44))}};
        const double sx = I32(d + 48), sy = I32(d + 52), scx = I32(d + 56), scy = I32(d + 60);
        if (GetU32LE(d + 100) == 0 || scx == 0 || scy == 0)
            return true;
        EmfDib dib, mask;
        if (!ReadDib(r, GetU32LE(d + 96), GetU32LE(d + 100), GetU32LE(d + 104), GetU32LE(d + 108), GetU32LE(d + 92),
                     std::nullopt, dib))
            return error_.word == kFileIsCorrupt ? false : true;
        if (GetU32LE(d + 128) != 0 && !ReadDib(r, GetU32LE(d + 124), GetU32LE(d + 128), GetU32LE(d + 132),
                                               GetU32LE(d + 136), 0, std::nullopt, mask, true))
            return error_.word == kFileIsCorrupt ? false : true;
        if (!Mapping())
            return true;
        // Source pixels to logical units, then to the bitmap.
        cairo_matrix_t to_logical, to_bitmap, matrix;
        cairo_matrix_init(&to_logical, (p[1].x - p[0].x) / scx, (p[1].y - p[0].y) / scx, (p[2].x - p[0].x) / scy,
                          (p[2].y - p[0].y) / scy, 0, 0);
        to_logical.x0 = p[0].x - to_logical.xx * sx - to_logical.xy * sy;
        to_logical.y0 = p[0].y - to_logical.yx * sx - to_logical.yy * sy;
        cairo_matrix_multiply(&to_bitmap, &to_logical, &m_);
        matrix = to_bitmap;
        if (!Finite(to_bitmap) || cairo_matrix_invert(&matrix) != CAIRO_STATUS_SUCCESS || !Finite(matrix))
            return true;
        AsideFromPath([&] {
            cairo_save(cr_);
            ClipToSource(matrix, dib.bitmap->GetWidth(), dib.bitmap->GetHeight());
            MoveTo(p[0].x, p[0].y);
            LineTo(p[1].x, p[1].y);
            LineTo(p[1].x + p[2].x - p[0].x, p[1].y + p[2].y - p[0].y);
            LineTo(p[2].x, p[2].y);
            cairo_close_path(cr_);
            cairo_clip(cr_);
            cairo_surface_t* surface = SurfaceOf(*dib.bitmap);
            cairo_pattern_t* pattern = SourcePattern(surface, matrix, dc_.stretch_mode == HALFTONE);
            cairo_set_source(cr_, pattern);
            if (mask.bitmap) {
                // The mask lies on the source's pixels from its own corner.
                cairo_surface_t* bits = cairo_image_surface_create(CAIRO_FORMAT_A8, mask.bitmap->GetWidth(),
                                                                   mask.bitmap->GetHeight());
                unsigned char* data = cairo_image_surface_get_data(bits);
                const int stride = cairo_image_surface_get_stride(bits);
                for (int32_t y = 0; data && y < mask.bitmap->GetHeight(); ++y)
                    for (int32_t x = 0; x < mask.bitmap->GetWidth(); ++x)
                        data[static_cast<std::ptrdiff_t>(y) * stride + x] =
                            (mask.bitmap->GetPixel(x, y).argb & 0xFFFFFF) ? 255 : 0;
                cairo_surface_mark_dirty(bits);
                cairo_matrix_t mask_matrix = matrix;
                mask_matrix.x0 += I32(d + 112) - sx;
                mask_matrix.y0 += I32(d + 116) - sy;
                cairo_pattern_t* mask_pattern = SourcePattern(bits, mask_matrix, false);
                cairo_mask(cr_, mask_pattern);
                cairo_pattern_destroy(mask_pattern);
                cairo_surface_destroy(bits);
            } else {
                cairo_paint(cr_);
            }
            cairo_pattern_destroy(pattern);
            cairo_surface_destroy(surface);
            cairo_restore(cr_);
        });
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
        case EMR_ROUNDRECT: return RoundRect(r);
        case EMR_ARC:
        case EMR_ARCTO:
        case EMR_CHORD:
        case EMR_PIE:
            return BoxArc(r);
        case EMR_ANGLEARC: return AngleArc(r);
        case EMR_SETARCDIRECTION: {
            uint32_t direction = 0;
            if (!Word(r, direction))
                return false;
            dc_.arcs_clockwise = direction == AD_CLOCKWISE;
            return true;
        }
        case EMR_BITBLT:
        case EMR_STRETCHBLT:
        case EMR_SETDIBITSTODEVICE:
        case EMR_STRETCHDIBITS:
        case EMR_MASKBLT:
        case EMR_ALPHABLEND:
        case EMR_TRANSPARENTBLT:
            return Bitmap(r);
        case EMR_PLGBLT: return Parallelogram(r);
        case EMR_SETPIXELV: return SetPixel(r);
        case EMR_EXTFLOODFILL: return FloodFill(r);
        case EMR_POLYDRAW: return PolyDraw(r, false);
        case EMR_POLYDRAW16: return PolyDraw(r, true);
        case EMR_FILLRGN:
        case EMR_FRAMERGN:
        case EMR_INVERTRGN:
        case EMR_PAINTRGN:
            return RegionRecord(r);
        case EMR_GRADIENTFILL: return GradientFill(r);
        case EMR_FLATTENPATH:
            // Curves become lines; the widening, if any, stays.
            if (!in_path_ && ended_path_) {
                AsideFromPath([&] {
                    cairo_append_path(cr_, ended_path_.get());
                    cairo_path_t* flat = cairo_copy_path_flat(cr_);
                    if (flat->status == CAIRO_STATUS_SUCCESS)
                        ended_path_.reset(flat);
                    else
                        cairo_path_destroy(flat);
                });
            }
            return true;
        case EMR_WIDENPATH:
            Widen();
            return true;
        case EMR_SETSTRETCHBLTMODE: return Word(r, dc_.stretch_mode);
        case EMR_SETBRUSHORGEX: return Pair(r, dc_.brush_origin);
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
        case EMR_SCALEWINDOWEXTEX:
        case EMR_SCALEVIEWPORTEXTEX: return ScaleExtent(r);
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
        case EMR_SETROP2:
        case EMR_SETLAYOUT: {
            // Only the usual setting (copy the pen; left to right) is drawn.
            uint32_t value = 0;
            if (!Word(r, value))
                return false;
            return value == (r.type == EMR_SETROP2 ? R2_COPYPEN : 0) ? true : Skip(r);
        }
        case EMR_SETMITERLIMIT: return MiterLimit(r);
        case EMR_GDICOMMENT:
        case EMR_SETICMMODE:
        case EMR_SETMAPPERFLAGS:
            return true; // nothing to draw
        // State the picture does not show on a true-colour bitmap: the
        // realising of palettes, colour spaces and colour matching,
        // colour adjustment of halftoned bitmaps, the meta region (the
        // clipping stays as it is), pixel formats, font mapping, and text
        // justification (the text records carry their own spacing).
        case EMR_SELECTPALETTE: return Word(r, dc_.palette);
        case EMR_CREATEPALETTE:
        case EMR_SETPALETTEENTRIES:
        case EMR_RESIZEPALETTE:
            return Palette(r);
        case EMR_REALIZEPALETTE:
        case EMR_COLORCORRECTPALETTE:
        case EMR_CREATECOLORSPACE:
        case EMR_CREATECOLORSPACEW:
        case EMR_SETCOLORSPACE:
        case EMR_DELETECOLORSPACE:
        case EMR_SETICMPROFILEA:
        case EMR_SETICMPROFILEW:
        case EMR_COLORMATCHTOTARGETW:
        case EMR_SETCOLORADJUSTMENT:
        case EMR_SETMETARGN:
        case EMR_PIXELFORMAT:
        case EMR_FORCEUFIMAPPING:
        case EMR_SETLINKEDUFIS:
        case EMR_SETTEXTJUSTIFICATION:
            return true;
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
                if (dc_.clip != applied_clip_)
                    ApplyClip();
            }
            return true;
        }
        case EMR_INTERSECTCLIPRECT:
        case EMR_EXCLUDECLIPRECT:
            return ClipRect(r);
        case EMR_EXTSELECTCLIPRGN: return ClipRegion(r);
        case EMR_SELECTCLIPPATH: {
            uint32_t mode = 0;
            if (!Word(r, mode))
                return false;
            const std::optional<Widened> widened = std::exchange(widened_, std::nullopt);
            cairo_path_t* path = TakePath();
            if (!path)
                return true;
            cairo_region_t* region =
                widened ? WidenedRegion(path, *widened)
                        : PathRegion(path, dc_.fill_mode == ALTERNATE ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING,
                                     width_, height_);
            cairo_path_destroy(path);
            return CombineClip(r, region, mode);
        }
        case EMR_OFFSETCLIPRGN: {
            double p[2] = {0, 0};
            if (!Pair(r, p))
                return false;
            if (!dc_.clip || !Mapping())
                return true;
            cairo_matrix_transform_distance(&m_, &p[0], &p[1]);
            cairo_region_t* moved = cairo_region_copy(dc_.clip.get());
            cairo_region_translate(moved, Whole(p[0]), Whole(p[1]));
            const cairo_rectangle_int_t whole{0, 0, width_, height_};
            cairo_region_intersect_rectangle(moved, &whole);
            return SetClip(r, moved);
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
                else if (it->second.kind == GdiObject::kFont)
                    dc_.font = it->second.font;
                // Palettes are selected by a record of their own.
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
        case EMR_CREATEPEN: return CreatePen(r);
        case EMR_EXTCREATEPEN: return ExtCreatePen(r);
        case EMR_CREATEBRUSHINDIRECT: return CreateBrush(r);
        case EMR_CREATEMONOBRUSH:
        case EMR_CREATEDIBPATTERNBRUSHPT:
            return PatternBrush(r);
        case EMR_EXTCREATEFONTINDIRECTW: return CreateFont(r);
        case EMR_EXTTEXTOUTA: return Text(r, false);
        case EMR_EXTTEXTOUTW: return Text(r, true);
        case EMR_POLYTEXTOUTA: return PolyText(r, false);
        case EMR_POLYTEXTOUTW: return PolyText(r, true);
        case EMR_SMALLTEXTOUT: return SmallText(r);
        case EMR_BEGINPATH:
            cairo_new_path(cr_);
            ended_path_.reset();
            widened_.reset();
            in_path_ = true;
            return true;
        case EMR_ENDPATH:
            if (in_path_) {
                in_path_ = false;
                ended_path_.reset(cairo_copy_path(cr_));
                cairo_new_path(cr_);
            }
            return true;
        case EMR_CLOSEFIGURE:
            if (in_path_ && cairo_has_current_point(cr_))
                cairo_close_path(cr_);
            return true;
        case EMR_ABORTPATH:
            in_path_ = false;
            ended_path_.reset();
            widened_.reset();
            cairo_new_path(cr_);
            return true;
        case EMR_FILLPATH:
        case EMR_STROKEANDFILLPATH:
        case EMR_STROKEPATH: {
            const std::optional<Widened> widened = std::exchange(widened_, std::nullopt);
            cairo_path_t* path = TakePath();
            if (path && Mapping()) {
                cairo_new_path(cr_);
                if (widened) {
                    PaintWidened(path, *widened, r.type != EMR_STROKEPATH, r.type != EMR_FILLPATH);
                } else {
                    cairo_append_path(cr_, path);
                    Paint(r.type != EMR_STROKEPATH, r.type != EMR_FILLPATH);
                }
            }
            if (path)
                cairo_path_destroy(path);
            cairo_new_path(cr_);
            return true;
        }
        default: return Skip(r);
        }
    }

    struct PathDeleter {
        void operator()(cairo_path_t* p) const { cairo_path_destroy(p); }
    };

    const EmfFile& file_;
    cairo_t* cr_;
    CodecError& error_;
    int32_t width_;
    int32_t height_;
    double max_font_pixels_;
    cairo_matrix_t playback_;
    cairo_matrix_t m_{1, 0, 0, 1, 0, 0};
    double pixels_per_mm_[2] = {96 / 25.4, 96 / 25.4};
    // Before the states that hold regions and bitmaps: counted down as they go.
    int64_t live_rectangles_ = 0;
    int64_t bitmap_budget_ = kMaxEmfBitmapPixels;
    DcState dc_;
    std::vector<DcState> saved_;
    Region applied_clip_;
    std::unordered_map<uint32_t, GdiObject> objects_;
    bool in_path_ = false;
    std::unique_ptr<cairo_path_t, PathDeleter> ended_path_;
    std::optional<Widened> widened_; // the ended path was widened
    cairo_surface_t* hatches_[6] = {};
    std::vector<uint32_t> skipped_;
};

EmfRect ReadRect(const uint8_t* p) { return {I32(p), I32(p + 4), I32(p + 8), I32(p + 12)}; }

} // namespace

int64_t EmfFile::Width() const { return std::llabs(static_cast<int64_t>(bounds.right) - bounds.left); }
int64_t EmfFile::Height() const { return std::llabs(static_cast<int64_t>(bounds.bottom) - bounds.top); }

std::string EmfRecordName(uint32_t type)
{
    if (type < std::size(kRecordNames) && kRecordNames[type])
        return std::string("EMR_") + kRecordNames[type];
    return "record type " + std::to_string(type);
}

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
             CodecError& error, std::vector<uint32_t>* skipped)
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
    bool ok;
    {
        Player player(file, cr, width, height, error);
        ok = player.Play();
        if (skipped)
            *skipped = player.Skipped();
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
