// The floor map: its arithmetic as tables, its pictures painted onto Cairo
// image surfaces and read back by pixel, and the handler in scripted
// sessions with plans made by ImageMagick (good, missing, cut off) and
// calibration files of any content.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/kernel/ZephPlugIns.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"
#include "framework/user/HxUser.h"
#include "plugins/features/floormap/FloorMapMath.h"
#include "plugins/features/floormap/FloorMapPaint.h"
#include "plugins/features/floormap/w9_FloorMap.h"
#include "plugins/features/floormap/tests/FloorMapSupport.h"

namespace fm = hxfeatures::floormap;
using floormaptest::Pixel;
using floormaptest::Rgb;
using floormaptest::Surface;

// Only the initialiser matters: it calls AddEnvironment before main, and the pointer is never
// read.
[[maybe_unused]] static ::testing::Environment* const environment = hxtest::AddEnvironment({});

// ---- arithmetic ----

TEST(FloorMapMath, WorldAndMapPixels)
{
    // Calibration values are millimetres, positions metres. In the third row z 0 is 2000 mm above
    // the lower edge at -2000, half of the 4000 mm extent, so y is 40 - 0.5 * 40 = 20.
    const struct {
        const char* what;
        fm::Calibration cal;
        int32_t w, h;
        float x, z;
        float px, py;
    } to_map[] = {
        {"x 5 on a 10 m plan 100 wide", {0, 0, 10000, 0}, 100, 50, 5.0f, 0.0f, 50.0f, 50.0f - 0.0f / 0.001f * 50.0f},
        {"no calibration: the left edge", {}, 100, 50, 0.0f, 0.0f, 0.0f, 50.0f},
        {"z extent 4 m from -2 m", {0, 2000, 10000, -2000}, 100, 40, 5.0f, 0.0f, 50.0f, 20.0f},
        // wx and wz below 0.00001 count 0.001.
        {"extent 0", {3, 7, 3, 7}, 100, 40, 0.003f, 0.007f, 0.0f, 40.0f},
    };
    // Bitmap y grows downwards while world z grows upwards, hence the results counted back from
    // the height.
    for (const auto& c : to_map) {
        const fm::Point p = fm::WorldToMapPixel(c.cal, c.w, c.h, c.x, c.z);
        EXPECT_NEAR(p.x, c.px, 1e-3) << c.what;
        EXPECT_NEAR(p.y, c.py, 1e-3) << c.what;
    }
    // The result is not held to the bitmap: 0.004 m is 4 mm, 1 mm past the edge at 3, and 1 /
    // 0.001 * 100 gives 100000 pixels.
    EXPECT_NEAR(fm::WorldToMapPixel({3, 7, 3, 7}, 100, 40, 0.004f, 0.007f).x, 1.0f / 0.001f * 100.0f, 1.0f);

    // A click at the bottom-left pixel (0, H): a and d in metres.
    const fm::Calibration cal{1500, 2000, 11500, -2000};
    // The y of the returned point carries world z. Pixel row 40 of 40 is the lower edge, so it
    // gives the fourth calibration value, -2000 mm.
    const fm::Point bottom_left = fm::MapPixelToWorld(cal, 100, 40, 0.0f, 40.0f);
    EXPECT_FLOAT_EQ(bottom_left.x, 1.5f);
    EXPECT_FLOAT_EQ(bottom_left.y, -2.0f);
    // The opposite corner gives the third and second values, 11500 and 2000 mm.
    const fm::Point top_right = fm::MapPixelToWorld(cal, 100, 40, 100.0f, 0.0f);
    EXPECT_FLOAT_EQ(top_right.x, 11.5f);
    EXPECT_FLOAT_EQ(top_right.y, 2.0f);
    // No bitmap: both fractions 0.
    const fm::Point empty = fm::MapPixelToWorld(cal, 0, 0, 30.0f, 30.0f);
    EXPECT_FLOAT_EQ(empty.x, 1.5f);
    EXPECT_FLOAT_EQ(empty.y, -2.0f);
}

TEST(FloorMapMath, CalibrationLines)
{
    // Two different line-end characters in a row count as one line end, the same one twice as a
    // blank line between. A number at the start of a line counts even with words after it, and a
    // line without one, or a missing line, is 0. The text is a std::string because the binary row
    // holds a zero byte and needs its explicit length of 12.
    const struct {
        const char* what;
        std::string text;
        fm::Calibration want;
    } cases[] = {
        {"LF", "1\n2\n3\n4\n", {1, 2, 3, 4}},
        {"CR", "1\r2\r3\r4", {1, 2, 3, 4}},
        {"CR LF", "1.5\r\n-2\r\n3e2\r\n4\r\n", {1.5f, -2, 300, 4}},
        {"LF CR", "1\n\r2\n\r3\n\r4\n\r", {1, 2, 3, 4}},
        {"a blank line is 0", "1\n\n3\n4", {1, 0, 3, 4}},
        {"words", "ten\n2 apples\nx3\n", {0, 2, 0, 0}},
        {"blanks before", "  7\n\t8\n+9\n10", {7, 8, 9, 10}},
        {"too large or not finite", "1e40\nnan\ninf\n-inf", {0, 0, 0, 0}},
        {"three lines", "1\n2\n3", {1, 2, 3, 0}},
        {"empty", "", {0, 0, 0, 0}},
        {"binary", std::string("\0\xff\x01\n\x89PNG\r\n\x1a\n", 12), {0, 0, 0, 0}},
        {"a long line is read to 255 characters", std::string(300, '9') + "\n5\n6\n7", {0, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        const fm::Calibration got = fm::ParseCalibration(c.text);
        // The 45 digits past the limit must be dropped and not taken for the next line, which the
        // 5, 6 and 7 checked below would show.
        if (std::string(c.what).starts_with("a long line")) {
            // 255 nines: a number beyond a float, which counts 0.
            EXPECT_EQ(got.a, 0.0f) << c.what;
        } else {
            EXPECT_FLOAT_EQ(got.a, c.want.a) << c.what;
        }
        EXPECT_FLOAT_EQ(got.c, c.want.c) << c.what;
        EXPECT_FLOAT_EQ(got.b, c.want.b) << c.what;
        EXPECT_FLOAT_EQ(got.d, c.want.d) << c.what;
    }
}

TEST(FloorMapMath, ZoomSliderAndWindowIds)
{
    // The fit zoom makes the bitmap cover the control.
    EXPECT_FLOAT_EQ(fm::FitZoom(200, 100, 50, 40), 4.0f);
    // The control's size comes first, then the bitmap's, and the larger ratio wins: above, 200 /
    // 50 = 4 beats 100 / 40 = 2.5. A bitmap without a size gives 1.
    EXPECT_FLOAT_EQ(fm::FitZoom(200, 200, 400, 400), 0.5f);
    EXPECT_FLOAT_EQ(fm::FitZoom(200, 200, 0, 0), 1.0f);
    // The slider runs evenly from the fit zoom to 4, so the middle of 0.5 and 4 is 0.5 + 3.5 * 50
    // / 100 = 2.25. A fit zoom already above 4 stays as it is at the top end, and a fit zoom of 0
    // counts as 1.
    EXPECT_FLOAT_EQ(fm::SliderZoom(0.5f, 0, 100), 0.5f);
    EXPECT_FLOAT_EQ(fm::SliderZoom(0.5f, 100, 100), 4.0f);
    EXPECT_FLOAT_EQ(fm::SliderZoom(0.5f, 50, 100), 2.25f);
    EXPECT_FLOAT_EQ(fm::SliderZoom(6.0f, 100, 100), 6.0f);
    EXPECT_FLOAT_EQ(fm::SliderZoom(0.0f, 0, 100), 1.0f);

    // One notch is 1 of 100; less than a notch nothing.
    const struct {
        // A delta of 120 is one notch. Parts of a notch are dropped in both directions, so 119 and
        // -119 change nothing, and the result stays within 0 and 100.
        int32_t value, delta, want;
    } wheel[] = {{10, 120, 11}, {10, -120, 9}, {10, 240, 12}, {10, 119, 10}, {10, -119, 10}, {100, 120, 100}, {0, -120, 0}};
    for (const auto& c : wheel)
        EXPECT_EQ(fm::SliderAfterWheel(c.value, c.delta, 100), c.want) << c.value << " " << c.delta;

    // A slider 100 x 8: the track is 72 pixels from x 14.
    EXPECT_EQ(fm::SliderValueAt(0, 100, 8, 100), 0);
    // The thumb is 20 wide and the margins take 8 together, which leaves 100 - 20 - 8 = 72. The
    // value follows the thumb's middle: (50 - 14) * 100 / 72 = 50.
    EXPECT_EQ(fm::SliderValueAt(14 + 36, 100, 8, 100), 50);
    EXPECT_EQ(fm::SliderValueAt(14 + 72, 100, 8, 100), 100);
    // Beyond the track the value stays at its end.
    EXPECT_EQ(fm::SliderValueAt(500, 100, 8, 100), 100);
    // The thumb's left edge goes from 4 to 4 + 72 = 76, and its middle, 10 further on, starts at
    // the 14 used above.
    EXPECT_EQ(fm::SliderThumbLeft(100, 8, 0, 100), 4);
    EXPECT_EQ(fm::SliderThumbLeft(100, 8, 100, 100), 76);
    // Not wider than thumb and height: 0 wherever the mouse is.
    for (int32_t x : {0, 14, 20, 28, 100})
        EXPECT_EQ(fm::SliderValueAt(x, 28, 8, 100), 0) << x;

    // Only decimal digits with blanks around them count, up to 4294967295, the largest 32-bit
    // value. A 0 parses, so callers that need a real window must refuse it themselves.
    const struct {
        const char* text;
        bool valid;
        uint32_t id;
    } ids[] = {{"0", true, 0},           {"123", true, 123},   {" 77 ", true, 77}, {"4294967295", true, 4294967295u},
               {"4294967296", false, 0}, {"-1", false, 0},     {"12x", false, 0},  {"0x20", false, 0},
               {"", false, 0},           {"1 2", false, 0}};
    for (const auto& c : ids) {
        const auto got = fm::ParseWindowId(c.text);
        EXPECT_EQ(got.has_value(), c.valid) << c.text;
        // The id is compared only where there is one; a wrong has_value was already reported
        // above.
        if (got && c.valid) {
            EXPECT_EQ(*got, c.id) << c.text;
        }
    }
}

// ---- painting ----

TEST(FloorMapPaint, NoMapLoaded)
{
    // A MapPicture without a map makes the painter fill the background and write its text instead.
    Surface control(200, 150);
    fm::PaintMapControl(control.get(), fm::MapPicture{});
    EXPECT_EQ(Pixel(control.get(), 0, 0), (Rgb{80, 116, 142}));
    EXPECT_EQ(Pixel(control.get(), 199, 149), (Rgb{80, 116, 142}));
    // The text, light on the background, on the middle line only.
    int light = 0, light_elsewhere = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            // All three channels must be above 200, which the background (80, 116, 142) is far
            // from, so only strokes of the text count.
            const Rgb p = Pixel(control.get(), x, y);
            const bool is_light = p.r > 200 && p.g > 200 && p.b > 200;
            (y > 60 && y < 90 && x > 40 && x < 160 ? light : light_elsewhere) += is_light;
        }
    // A lower bound rather than an exact count, as the number of light pixels depends on the font.
    EXPECT_GT(light, 50);
    EXPECT_EQ(light_elsewhere, 0);
    control.Save("floormap_no_map");
}

TEST(FloorMapPaint, SmallMapAtTheFitZoomCoversTheControl)
{
    // The fit zoom is 4, from 200 / 50, so the map becomes 200 x 160: exactly as wide as the
    // control and taller than it.
    Surface map(50, 40);
    map.Fill({200, 30, 30});
    Surface control(200, 100);
    // The view centres on the own place but must stop at the map's edges. Centred on (0, 0)
    // without that stop, it would begin 100 pixels left of the map and show background in the
    // corners. The last place lies off the map altogether.
    for (const fm::Point own : {fm::Point{0, 0}, fm::Point{25, 20}, fm::Point{50, 40}, fm::Point{-30, 90}}) {
        fm::MapPicture picture;
        picture.map = map.get();
        picture.zoom = fm::SliderZoom(fm::FitZoom(200, 100, 50, 40), 0, 100);
        picture.own = own;
        fm::PaintMapControl(control.get(), picture);
        for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 99}, {199, 99}, {100, 50}})
            EXPECT_EQ(Pixel(control.get(), x, y), (Rgb{200, 30, 30})) << x << "," << y << " own " << own.x;
    }
}

namespace {

// A dark blue plan 400 x 400 with a green square of 20 around its centre.
Surface Plan()
{
    Surface map(400, 400);
    map.Fill({20, 40, 100});
    // Covers 190 to 209 both ways, so the centre (200, 200) is green.
    map.Rectangle(190, 190, 20, 20, {0, 160, 0});
    return map;
}

// The limits are loose so that smoothed edges of circles and letters still count.
bool Yellow(Rgb p) { return p.r > 200 && p.g > 200 && p.b < 90; }
bool White(Rgb p) { return p.r > 230 && p.g > 230 && p.b > 230; }

// Counts the pixels that pass the test, with x1 and y1 left out. The rectangle is cut to the
// surface first, because Pixel reads memory without checking its coordinates.
int CountIn(const Surface& s, int x0, int y0, int x1, int y1, bool (*test)(Rgb))
{
    int n = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, s.Height()); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, s.Width()); ++x)
            n += test(Pixel(s.get(), x, y));
    return n;
}

} // namespace

// At zoom 1 the 200 pixel view begins at the own place minus 100, held between 0 and 200. At x 398
// it begins at 200 instead of 298, so the marker stands at 198; at y 3 it begins at 0, so the
// marker stands at 3. Near an edge the name has to change sides to stay visible.
TEST(FloorMapPaint, OwnMarkerAndItsName)
{
    Surface map = Plan();
    Surface control(200, 200);
    const struct {
        const char* what;
        fm::Point own;
        int mx, my;                      // the marker on the control
        int nx0, ny0, nx1, ny1;          // where the name is
    } cases[] = {
        {"in the middle: right and above", {200, 200}, 100, 100, 105, 75, 170, 95},
        {"at the right edge: left of the circle", {398, 200}, 198, 100, 130, 75, 193, 95},
        {"at the top: below the circle", {200, 3}, 100, 3, 105, 8, 170, 28},
    };
    for (const auto& c : cases) {
        fm::MapPicture picture;
        picture.map = map.get();
        picture.zoom = 1.0f;
        picture.own = c.own;
        // The marker's place equals picture.own, which the view is centred on.
        picture.markers.push_back({c.own, 0.0f, "Me_Too", true});
        fm::PaintMapControl(control.get(), picture);
        EXPECT_TRUE(Yellow(Pixel(control.get(), c.mx, c.my))) << c.what;
        EXPECT_GT(CountIn(control, c.nx0, c.ny0, c.nx1, c.ny1, Yellow), 15) << c.what;
        // Nowhere else yellow but the marker's circle and its name.
        int stray = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                // The circle may reach 6 pixels from its middle, and the name 2 pixels further
                // left and up than its counted area.
                const bool circle = std::abs(x - c.mx) <= 6 && std::abs(y - c.my) <= 6;
                const bool name = x >= c.nx0 - 2 && x < c.nx1 && y >= c.ny0 - 2 && y < c.ny1;
                stray += !circle && !name && Yellow(Pixel(control.get(), x, y));
            }
        EXPECT_EQ(stray, 0) << c.what;
        // The address difference is the row's index, so the files end in 0, 1 and 2.
        control.Save(std::string("floormap_marker_") + std::to_string(&c - cases));
    }
}

// The view begins at (100, 100), so each plan place appears 100 less both ways on the control.
TEST(FloorMapPaint, ViewConeAndOthersOnTheSameFloor)
{
    Surface map = Plan();
    Surface control(200, 200);
    fm::MapPicture picture;
    picture.map = map.get();
    picture.zoom = 1.0f;
    picture.own = {200, 200};
    // Others at 3 and 2 units above the own height of 1.
    std::vector<fm::OtherAvatar> others = {
        {{{150, 150}, 0.0f, "high", false}, 4.0f, true},
        {{{250, 250}, 0.0f, "near", false}, 3.0f, true},
        {{{150, 250}, 0.0f, "unloaded", false}, 1.0f, false},
    };
    // "high" is 4 - 1 = 3 above and left out, "near" is 3 - 1 = 2 above and kept. "unloaded" is at
    // the own height, so only its loaded flag keeps it out.
    fm::AddOtherMarkers(picture, 1.0f, others);
    // Stops here on a wrong count, since the pixel checks below rest on "near" being the only
    // other marker.
    ASSERT_EQ(picture.markers.size(), 1u);
    // Added after the others, the same order that w9_FloorMap::Picture uses.
    picture.markers.push_back({picture.own, 0.0f, "", true});
    fm::PaintMapControl(control.get(), picture);
    control.Save("floormap_others");
    EXPECT_TRUE(White(Pixel(control.get(), 150, 150)));     // "near" at (250, 250) - (100, 100)
    EXPECT_FALSE(White(Pixel(control.get(), 50, 50)));      // "high"
    EXPECT_FALSE(White(Pixel(control.get(), 50, 150)));     // "unloaded"
    EXPECT_TRUE(Yellow(Pixel(control.get(), 100, 100)));
    // Nothing joins the markers (a line from the name before).
    EXPECT_EQ(Pixel(control.get(), 125, 125), (Rgb{20, 40, 100}));
    // The own cone points up the plan (azimuth 0) and lightens it.
    const Rgb ahead = Pixel(control.get(), 100, 50), behind = Pixel(control.get(), 100, 150);
    // The bare plan has blue 100, so a higher value 50 pixels above the marker can only come from
    // the cone. The same distance below it the plan must be unchanged.
    EXPECT_GT(ahead.b, 110);
    EXPECT_EQ(behind, (Rgb{20, 40, 100}));
}

TEST(FloorMapPaint, ZoomAtSliderEnds)
{
    Surface map = Plan();
    Surface control(200, 200);
    // 200 / 400 = 0.5, which shows the whole plan as 200 x 200 with the square from 95 to 105.
    const float fit = fm::FitZoom(200, 200, 400, 400);
    fm::MapPicture picture;
    picture.map = map.get();
    picture.own = {200, 200};
    // Slider 0: the whole plan, the square 10 pixels wide in the middle.
    picture.zoom = fm::SliderZoom(fit, 0, 100);
    fm::PaintMapControl(control.get(), picture);
    EXPECT_EQ(Pixel(control.get(), 100, 100), (Rgb{0, 160, 0}));
    EXPECT_EQ(Pixel(control.get(), 70, 70), (Rgb{20, 40, 100}));
    EXPECT_EQ(Pixel(control.get(), 0, 0), (Rgb{20, 40, 100}));
    // Slider 100: zoom 4, the square 80 pixels wide.
    picture.zoom = fm::SliderZoom(fit, 100, 100);
    fm::PaintMapControl(control.get(), picture);
    // At zoom 4 the plan is 1600 wide and the view begins at 800 - 100 = 700. The square from 760
    // to 840 then covers 60 to 140 on the control, so 70 is inside and 55 outside.
    EXPECT_EQ(Pixel(control.get(), 70, 70), (Rgb{0, 160, 0}));
    EXPECT_EQ(Pixel(control.get(), 55, 55), (Rgb{20, 40, 100}));
    control.Save("floormap_zoom_4");

    // The same from the map stretched once, as the windows keep it.
    for (const int slider : {0, 100}) {
        picture.zoom = fm::SliderZoom(fit, slider, 100);
        Surface direct(200, 200), kept(200, 200);
        fm::PaintMapControl(direct.get(), picture);
        // The caller owns the stretched copy; the picture only borrows it.
        cairo_surface_t* scaled = fm::ScaleMap(map.get(), picture.zoom);
        ASSERT_NE(scaled, nullptr);
        picture.scaled = scaled;
        fm::PaintMapControl(kept.get(), picture);
        // Cleared before the copy is destroyed, or the next round's direct painting would use a
        // dead surface.
        picture.scaled = nullptr;
        cairo_surface_destroy(scaled);
        // Counts pixels whose three channel differences add up to more than 24. The two ways of
        // stretching may smooth edges differently, so up to 799 of the 40000 pixels, about 2
        // percent, may differ.
        int differ = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                const Rgb a = Pixel(direct.get(), x, y), b = Pixel(kept.get(), x, y);
                differ += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 24;
            }
        EXPECT_LT(differ, 200 * 4) << "slider " << slider;
    }
    // Null means there is no stretched copy: without a map, or when it would be too large. Here
    // 400 * 1000 is 400000 pixels a side, far beyond what a Cairo image surface can hold.
    EXPECT_EQ(fm::ScaleMap(nullptr, 2.0f), nullptr);
    EXPECT_EQ(fm::ScaleMap(map.get(), 1000.0f), nullptr);
}

TEST(FloorMapPaint, SliderThumb)
{
    // The thumb covers 4 to 23 at value 0 and 76 to 95 at value 100, so x 10 and 85 are on it,
    // while 60 and 40 are on the bare track.
    for (const auto& [value, thumb_x, track_x] : {std::tuple{0, 10, 60}, std::tuple{100, 85, 40}}) {
        Surface slider(100, 8);
        cairo_t* cr = cairo_create(slider.get());
        fm::PaintSlider(cr, 100, 8, value, 100, true);
        // The context is finished before the pixels are read.
        cairo_destroy(cr);
        EXPECT_EQ(Pixel(slider.get(), thumb_x, 4), (Rgb{77, 77, 77})) << value;
        EXPECT_EQ(Pixel(slider.get(), track_x, 4), (Rgb{191, 191, 191})) << value;
    }
}

// ---- the handler in sessions ----

namespace {

// A session whose user has a text recorder and a floor map as input handlers. A constructor cannot
// use ASSERT, so failures end in ok or a null map, which each test asserts before going on.
struct MapSession {
    // Static, because it runs in the initialiser of session, before the other members exist.
    static hxtest::SessionOptions Options(const std::filesystem::path& map_dir)
    {
        hxtest::SessionOptions options;
        options.variables = {{"MapDir", map_dir.string()}};
        return options;
    }
    explicit MapSession(const std::filesystem::path& map_dir) : session(Options(map_dir))
    {
        EXPECT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
        ok = session.Begin();
        // texts, user and map stay null when the session did not begin.
        if (!ok)
            return;
        user = session.User();
        StrongPtr<floormaptest::TextRecorder> recorder = zeph_create<floormaptest::TextRecorder>(
            &floormaptest::TextRecorder::_CD);
        user->AddInputHandler(recorder.get());
        // Plain pointers looked up from the user; they own nothing and must not be used after the
        // session ends.
        texts = static_cast<floormaptest::TextRecorder*>(user->FindHandler(&floormaptest::TextRecorder::_CD));
        StrongPtr<w9_FloorMap> created = zeph_create<w9_FloorMap>(&w9_FloorMap::_CD);
        user->AddInputHandler(created.get());
        map = static_cast<w9_FloorMap*>(user->FindHandler(&w9_FloorMap::_CD));
    }
    // Runs the line as well as judging it, so each call carries out the command once more.
    bool Consumed(const std::string& line)
    {
        for (const std::string& heard : session.Run(line).transcript)
            if (heard == "consumed")
                return true;
        return false;
    }
    // Searches the whole shared log. Clear it before the step under test, or a line from an
    // earlier step may match.
    static bool Logged(const std::string& text)
    {
        for (const std::string& line : hxtest::Log())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    hxtest::Session session;
    bool ok = false;
    HxUser* user = nullptr;
    floormaptest::TextRecorder* texts = nullptr;
    w9_FloorMap* map = nullptr;
};

} // namespace

TEST(FloorMapHandler, LoadsAPlanFromMapDirAndWalksOnAClick)
{
    // Declared before the session, so the folder is removed only after the session has ended.
    floormaptest::TempFolder folder;
    ASSERT_TRUE(floormaptest::Convert("-size 100x40 xc:'rgb(20,40,100)' BMP3:", folder.path / "plan.bmp"));
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // plan is loaded.
    std::ofstream(folder.path / "plan.bmp.dat") << "1500\r\n2000\r\n11500\r\n-2000\r\n";
    MapSession s(folder.path);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.map, nullptr);
    hxtest::Log().clear();

    const hxtest::ScriptResult load = s.session.Run("map load plan.bmp");
    ASSERT_TRUE(s.map->HasMap());
    EXPECT_EQ(s.map->MapWidth(), 100);
    EXPECT_EQ(s.map->MapHeight(), 40);
    EXPECT_EQ(std::filesystem::path(s.map->GetMapPath()), folder.path / "plan.bmp");
    EXPECT_FLOAT_EQ(s.map->GetCalibration().a, 1500.0f);
    EXPECT_FLOAT_EQ(s.map->GetCalibration().d, -2000.0f);
    const std::string loaded = "w9_FloorMap: map loaded from \"" + s.map->GetMapPath() + "\"";
    bool heard = false, consumed = false;
    // The transcript holds both the log line and the verdict on the command.
    for (const std::string& line : load.transcript) {
        heard = heard || line.find(loaded) != std::string::npos;
        consumed = consumed || line == "consumed";
    }
    EXPECT_TRUE(heard) << load.Text();
    EXPECT_TRUE(consumed);
    // The picture of a loaded plan: its colour and the own marker.
    const fm::MapPicture picture = s.map->Picture(1.0f, "Me", true);
    EXPECT_EQ(picture.map, s.map->MapSurface());
    // Stops on an empty list before the first marker is read. The session has no other avatars, so
    // the own one is alone.
    ASSERT_EQ(picture.markers.size(), 1u);
    EXPECT_TRUE(picture.markers[0].own);

    // An avatar at x 5, z 0 on a plan from 1.5 to 11.5 m: px 35, py 20.
    s.user->GetPuppet()->SetWorldPosition(zephTypes::Vector3(5.0f, 0.0f, 0.0f));
    ASSERT_TRUE(s.session.Run("frames 1").ok);
    // (5000 - 1500) / 10000 of 100 pixels is 35, and z 0 is halfway between -2 and 2 m, so y is
    // half of 40.
    const fm::Point at = s.map->WorldToMap(s.user->GetPuppet());
    EXPECT_NEAR(at.x, 35.0f, 1e-3);
    EXPECT_NEAR(at.y, 20.0f, 1e-3);

    // A click at (0, H): a and d in metres.
    s.texts->heard.clear();
    s.map->MapClickToGoto(0, 40);
    ASSERT_FALSE(s.texts->heard.empty());
    // The click comes back as a text to the user, in metres with the six decimals of %f.
    EXPECT_EQ(s.texts->heard.back(), "GOTO XZ 1.500000 -2.000000");
}

TEST(FloorMapHandler, ActiveAndAttachCommands)
{
    floormaptest::TempFolder folder;
    MapSession s(folder.path);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.map, nullptr);
    EXPECT_TRUE(s.map->IsActive());
    // Only a value that reads as 1 activates the map. 0, 2 and a word all make it inactive, and
    // the letter case of the command does not matter.
    const struct {
        const char* line;
        bool active;
    } active[] = {{"MAP ACTIVE 2", false}, {"MAP ACTIVE 1", true}, {"map active 0", false},
                  {"MAP ACTIVE 1", true},  {"MAP ACTIVE x", false}};
    for (const auto& c : active) {
        EXPECT_TRUE(s.Consumed(c.line)) << c.line;
        EXPECT_EQ(s.map->IsActive(), c.active) << c.line;
    }
    // Handles that are 0, malformed, out of range or no map host window of
    // this program change nothing.
    for (const char* line : {"MAP ATTACH 0", "MAP ATTACH 4294967296", "MAP ATTACH -5", "MAP ATTACH 12abc",
                             "MAP ATTACH 1234567"}) {
        // A refused handle is still consumed. The first four fail as numbers or as 0; 1234567 is a
        // proper number but no map host window.
        EXPECT_TRUE(s.Consumed(line)) << line;
        EXPECT_FALSE(s.map->GetWindow().Exists()) << line;
    }
    EXPECT_TRUE(s.Consumed("SET PUPPET DISPLAY NAME Ann_Lee"));
    // The name is kept by the control even though the map is not docked anywhere.
    EXPECT_EQ(s.map->GetWindow().Ctrl().GetOwnName(), "Ann_Lee");
    // The command needs the blank right after MAP, so a longer word is left to others.
    EXPECT_FALSE(s.Consumed("MAPS LOAD x"));
}

TEST(FloorMapHandler, MissingOrCutOffPlansAndCalibrationOfAnyContent)
{
    floormaptest::TempFolder folder;
    ASSERT_TRUE(floormaptest::Convert("-size 64x64 xc:'rgb(20,40,100)' BMP3:", folder.path / "full.bmp"));
    // Cut off halfway through its pixels.
    const auto size = std::filesystem::file_size(folder.path / "full.bmp");
    // The copies leave full.bmp whole, as later cases are made from it too.
    std::filesystem::copy_file(folder.path / "full.bmp", folder.path / "cut.bmp");
    std::filesystem::resize_file(folder.path / "cut.bmp", size / 2);
    std::ofstream(folder.path / "words.bmp") << "this is no bitmap\n";
    std::filesystem::copy_file(folder.path / "full.bmp", folder.path / "words_dat.bmp");
    std::ofstream(folder.path / "words_dat.bmp.dat") << "ten\nmetres\nwide\n";
    std::filesystem::copy_file(folder.path / "full.bmp", folder.path / "binary.bmp");
    {
        // The block closes the file before the session can read it.
        std::ofstream dat(folder.path / "binary.bmp.dat", std::ios::binary);
        // 7919 is odd, so each run of 256 steps writes every byte value once: varied content that
        // is the same on each run.
        for (int i = 0; i < 4096; ++i)
            dat.put(static_cast<char>((i * 7919) & 0xFF));
    }
    MapSession s(folder.path);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.map, nullptr);

    // A bare name not found in MapDir leaves an empty path in the warning. A name with a slash is
    // kept as written, and a file that was found but cannot be read shows its full path.
    const struct {
        std::string name;
        bool loads;
        std::string path; // in the warning
    } cases[] = {
        {"missing.bmp", false, ""},
        {"cut.bmp", false, (folder.path / "cut.bmp").string()},
        {"words.bmp", false, (folder.path / "words.bmp").string()},
        {(folder.path / "nothere" / "x.bmp").string(), false, (folder.path / "nothere" / "x.bmp").string()},
        {"words_dat.bmp", true, ""},
        {"binary.bmp", true, ""},
    };
    for (const auto& c : cases) {
        // Keeps the warning of an earlier case from passing for this one.
        hxtest::Log().clear();
        EXPECT_TRUE(s.Consumed("MAP LOAD " + c.name)) << c.name;
        EXPECT_EQ(s.map->HasMap(), c.loads) << c.name;
        if (!c.loads) {
            EXPECT_TRUE(MapSession::Logged("w9_FloorMap: failed to load map from \"" + c.path + "\"")) << c.name;
            // The control shows "No map loaded".
            Surface control(120, 80);
            fm::PaintMapControl(control.get(), s.map->Picture(1.0f, "Me", true));
            EXPECT_EQ(Pixel(control.get(), 0, 0), (Rgb{80, 116, 142})) << c.name;
        }
        // Whatever the ".dat" file holds, no NaN or infinity may get into the map's arithmetic.
        for (float v : {s.map->GetCalibration().a, s.map->GetCalibration().b, s.map->GetCalibration().c,
                        s.map->GetCalibration().d})
            EXPECT_TRUE(std::isfinite(v)) << c.name;
        // The session must still run frames after each load, good or failed.
        ASSERT_TRUE(s.session.Run("frames 2").ok) << c.name;
    }
    // Belongs to binary.bmp, the last case: its file begins with a zero byte, so the first line
    // holds no number.
    EXPECT_FLOAT_EQ(s.map->GetCalibration().a, 0.0f);
}
