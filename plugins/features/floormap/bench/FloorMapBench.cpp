// floormap_benchmarks: what the floor map adds to a frame while it is
// shown: the control painted into its back buffer (the plan stretched, the
// own marker with cone and name, three others) at the fit zoom and at zoom
// 4, and, on a display, the copy of the buffer to a window of the map host
// window's size. Run it under plugins/opengl/tests/with-xvfb.sh.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>
#include <unistd.h>

#include "plugins/features/floormap/FloorMapMath.h"
#include "plugins/features/floormap/FloorMapPaint.h"

namespace fm = hxfeatures::floormap;

namespace {

// The map host window is 320 x 320: the control 318 x 310 inside it.
constexpr int kControlW = 318, kControlH = 310;

cairo_surface_t* Plan(int w, int h)
{
    cairo_surface_t* plan = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(plan);
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.85);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    for (int x = 0; x < w; x += 64) {
        cairo_rectangle(cr, x, 0, 3, h);
        cairo_rectangle(cr, 0, x * h / w, w, 3);
    }
    cairo_fill(cr);
    cairo_destroy(cr);
    return plan;
}

fm::MapPicture Picture(cairo_surface_t* plan, int slider, int others = 3)
{
    fm::MapPicture picture;
    picture.map = plan;
    const int w = cairo_image_surface_get_width(plan), h = cairo_image_surface_get_height(plan);
    picture.zoom = fm::SliderZoom(fm::FitZoom(kControlW, kControlH, w, h), slider, 100);
    picture.own = {w * 0.5f, h * 0.5f};
    for (int i = 0; i < others; ++i)
        picture.markers.push_back({{w * (0.3f + 0.15f * i), h * 0.4f}, 0.5f * i, "Visitor_" + std::to_string(i), false});
    picture.markers.push_back({picture.own, 0.8f, "Me", true});
    return picture;
}

// Arguments: the slider (0 fit, 100 zoom 4), and whether the plan comes
// stretched already (as the control keeps it between frames) or is
// stretched in the paint.
void BM_FloorMapPaint(benchmark::State& state)
{
    cairo_surface_t* plan = Plan(1024, 768);
    cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kControlW, kControlH);
    fm::MapPicture picture = Picture(plan, static_cast<int>(state.range(0)));
    cairo_surface_t* scaled = state.range(1) ? fm::ScaleMap(plan, picture.zoom) : nullptr;
    picture.scaled = scaled;
    for (auto _ : state) {
        fm::PaintMapControl(buffer, picture);
        cairo_surface_flush(buffer);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(buffer));
    }
    if (scaled)
        cairo_surface_destroy(scaled);
    cairo_surface_destroy(buffer);
    cairo_surface_destroy(plan);
}
BENCHMARK(BM_FloorMapPaint)->Args({0, 0})->Args({100, 0})->Args({0, 1})->Args({100, 1})->Unit(benchmark::kMicrosecond);

// A frame of the shown map: paint (the plan stretched already) and copy to
// a window, with the round trips the map makes to learn of X errors.
void BM_FloorMapPaintAndCopy(benchmark::State& state)
{
    // The display, opened once for every run.
    static Display* const display = [] {
        Display* opened = nullptr;
        for (int attempt = 0; attempt < 20 && !opened; ++attempt)
            if (!(opened = XOpenDisplay(nullptr)))
                usleep(100000);
        return opened;
    }();
    if (!display) {
        state.SkipWithError("no display");
        return;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kControlW, kControlH, 0, 0, 0);
    XMapWindow(display, window);
    XSync(display, False);
    cairo_surface_t* plan = Plan(1024, 768);
    cairo_surface_t* buffer = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kControlW, kControlH);
    fm::MapPicture picture = Picture(plan, 0, static_cast<int>(state.range(0)));
    cairo_surface_t* scaled = fm::ScaleMap(plan, picture.zoom);
    picture.scaled = scaled;
    for (auto _ : state) {
        fm::PaintMapControl(buffer, picture);
        cairo_surface_flush(buffer);
        XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                     reinterpret_cast<char*>(cairo_image_surface_get_data(buffer)), kControlW,
                                     kControlH, 32, cairo_image_surface_get_stride(buffer));
        XPutImage(display, window, DefaultGC(display, screen), image, 0, 0, 0, 0, kControlW, kControlH);
        XSync(display, False);
        XSync(display, False);
        image->data = nullptr;
        XDestroyImage(image);
    }
    cairo_surface_destroy(scaled);
    cairo_surface_destroy(buffer);
    cairo_surface_destroy(plan);
    XDestroyWindow(display, window);
    XSync(display, False);
}
// Argument: the other avatars' markers besides the own.
BENCHMARK(BM_FloorMapPaintAndCopy)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
