/*
 * Runs the floor map's windows: a frame filling its host, with the map control above and the zoom
 * slider along the bottom. FloorMapAttach builds them, and ProcessEvents then passes queued events
 * through OnEvent to layout, painting, zooming and clicks. A new slider value or frame size leads
 * to UpdateZoom, which combines the zoom that fits the map with the slider's value and repaints
 * the control. The control asks the handler for its picture and hands clicks back to it. A window
 * id of 0 stands for no window.
 */
#include "plugins/features/floormap/w9_FloorMapWindow.h"

#include <cairo.h>

#include <cmath>

#include "plugins/features/floormap/FloorMapPaint.h"
#include "plugins/features/floormap/w9_FloorMap.h"

namespace x11 = hxfeatures::x11;
namespace fm = hxfeatures::floormap;

namespace {

constexpr const char* kCtrlTitle = "FloorMapControl";
constexpr const char* kSliderTitle = "w9uiSliderCtrl";
// The stock grey brush behind the control and slider.
constexpr uint32_t kFrameGrey = 0x808080;

} // namespace

// --- the slider ---

w9ui_SliderCtrl::~w9ui_SliderCtrl() { Destroy(); }

bool w9ui_SliderCtrl::Create(uint32_t parent, int32_t width, int32_t height)
{
    // A second Create replaces the window instead of leaking the first one.
    Destroy();
    x11::WindowStyle style;
    style.clear = true;
    style.background = 0xBFBFBF;
    window_ = x11::CreateChildWindow(parent, 0, 0, width, height, kSliderTitle, style);
    if (window_ != 0)
        Resize(0, 0, width, height);
    return window_ != 0;
}

void w9ui_SliderCtrl::Destroy()
{
    if (window_ != 0)
        x11::DestroyChildWindow(window_);
    window_ = 0;
}

void w9ui_SliderCtrl::Resize(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (window_ == 0)
        return;
    width_ = width;
    height_ = height;
    x11::MoveResizeWindow(window_, x, y, width, height);
    // The shape depends on the size, so it is set again with each resize.
    x11::ShapeRoundedWindow(window_, width + 1, height, height / 2, height / 2);
    Paint();
}

void w9ui_SliderCtrl::Paint()
{
    if (window_ == 0 || width_ <= 0 || height_ <= 0)
        return;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    cairo_t* cr = cairo_create(surface);
    hxfeatures::floormap::PaintSlider(cr, width_, height_, value_, maximum_, enabled_);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    x11::PutPixels(window_, cairo_image_surface_get_data(surface), width_, height_,
                   cairo_image_surface_get_stride(surface));
    // The pixels belong to the surface, so it may go only after PutPixels has read them.
    cairo_surface_destroy(surface);
}

// --- the map control ---

w9_FloorMapCtrl::~w9_FloorMapCtrl()
{
    Destroy();
}

bool w9_FloorMapCtrl::Create(uint32_t parent, w9_FloorMap* handler)
{
    Destroy();
    handler_ = handler;
    x11::WindowStyle style;
    // This border is what Resize allows for when it takes 2 pixels off each dimension.
    style.border = true;
    window_ = x11::CreateChildWindow(parent, 0, 0, 32, 32, kCtrlTitle, style);
    if (window_ != 0)
        Resize(0, 0, 32, 32);
    return window_ != 0;
}

void w9_FloorMapCtrl::Destroy()
{
    if (window_ != 0)
        x11::DestroyChildWindow(window_);
    window_ = 0;
    if (buffer_)
        cairo_surface_destroy(buffer_);
    buffer_ = nullptr;
    if (scaled_)
        cairo_surface_destroy(scaled_);
    scaled_ = nullptr;
    // With no remembered map, the next Paint that gets a map scales it afresh instead of relying
    // on the freed surface.
    scaled_map_ = nullptr;
}

void w9_FloorMapCtrl::Resize(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (window_ == 0)
        return;
    // The border is drawn outside the window's inside.
    width_ = std::max(width - 2, 1);
    // One border pixel on each side: 32 outside leaves 30 inside. The floor of 1 keeps the back
    // buffer from having an empty or negative size.
    height_ = std::max(height - 2, 1);
    x11::MoveResizeWindow(window_, x, y, width_, height_);
    if (buffer_)
        cairo_surface_destroy(buffer_);
    buffer_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_);
    Paint();
}

void w9_FloorMapCtrl::Paint()
{
    if (window_ == 0 || !buffer_)
        return;
    fm::MapPicture picture;
    if (handler_)
        picture = handler_->Picture(zoom_, own_name_, show_others_);
    // A new map may have the old one's address: the handler's load count
    // tells them apart.
    if (picture.map != scaled_map_ || zoom_ != scaled_zoom_ || (handler_ && handler_->LoadCount() != scaled_load_)) {
        if (scaled_)
            cairo_surface_destroy(scaled_);
        scaled_ = fm::ScaleMap(picture.map, zoom_);
        scaled_map_ = picture.map;
        scaled_zoom_ = zoom_;
        scaled_load_ = handler_ ? handler_->LoadCount() : 0;
    }
    // Only lent to the picture: the control keeps the surface and frees it at the next rescale or
    // in Destroy.
    picture.scaled = scaled_;
    fm::PaintMapControl(buffer_, picture);
    cairo_surface_flush(buffer_);
    x11::PutPixels(window_, cairo_image_surface_get_data(buffer_), width_, height_,
                   cairo_image_surface_get_stride(buffer_));
}

void w9_FloorMapCtrl::Click(int32_t x, int32_t y)
{
    if (!handler_ || !handler_->HasMap() || zoom_ <= 0.0f)
        return;
    // Only the own position is needed here, so the others are left out of the picture.
    const fm::Point own = handler_->Picture(zoom_, own_name_, false).own;
    const fm::Point o = fm::MapOrigin(width_, height_, zoom_, handler_->MapWidth(), handler_->MapHeight(), own);
    // Undoes origin and zoom: with the map's origin at 50 and a zoom of 0.5, a click at x 150 is
    // bitmap pixel (150 - 50) / 0.5 = 200.
    const auto px = static_cast<int32_t>((static_cast<float>(x) - o.x) / zoom_);
    const auto py = static_cast<int32_t>((static_cast<float>(y) - o.y) / zoom_);
    handler_->MapClickToGoto(px, py);
    // The keyboard goes back to the view, so that the arrow keys walk on
    // from where the click sent the avatar; the map itself takes no keys.
    x11::FocusWindow(handler_->ViewWindow());
}

// --- the frame ---

bool w9_FloorMapWindow::FloorMapAttach(uint32_t host)
{
    Destroy();
    // The frame keeps filling the host: a host window not yet given its
    // size (a hidden one) or resized with its page is followed. Watched
    // before its size is read, so no change falls in between.
    int32_t width = 0, height = 0;
    if (!x11::WatchSize(host) || !x11::GetClientSize(host, width, height))
        return false;
    x11::WindowStyle style;
    style.clear = true;
    style.background = kFrameGrey;
    frame_ = x11::CreateChildWindow(host, 0, 0, width, height, hxfeatures::floormap::kFrameTitle, style);
    if (frame_ == 0)
        return false;
    // Set before the control is made, so that Destroy clears it together with the frame if that
    // fails.
    parent_ = host;
    if (!ctrl_.Create(frame_, handler_)) {
        Destroy();
        return false;
    }
    x11::RaiseWindow(ctrl_.Window());
    // The slider has no window yet, so only its number is reset. The zoom that follows is
    // provisional, for the 32 by 32 control; Layout works it out again at the real size.
    slider_.ResetValue();
    UpdateZoom();
    slider_.Create(frame_, 100, 12);
    slider_.Resize(0, 0, 100, fm::kSliderHeight);
    Layout(width, height);
    x11::RaiseWindow(frame_);
    return frame_ != 0;
}

void w9_FloorMapWindow::Destroy()
{
    // Children go before the frame, because X11 destroys subwindows with their parent and their
    // ids would then be stale.
    slider_.Destroy();
    ctrl_.Destroy();
    if (frame_ != 0)
        x11::DestroyChildWindow(frame_);
    frame_ = 0;
    parent_ = 0;
}

// The server destroyed the windows with the host window they were in.
void w9_FloorMapWindow::Gone()
{
    // The ids are dropped first so that Destroy doesn't destroy dead windows again; it still frees
    // the control's Cairo surfaces.
    slider_.Forget();
    ctrl_.Forget();
    frame_ = 0;
    Destroy();
}

void w9_FloorMapWindow::Layout(int32_t width, int32_t height)
{
    if (frame_ == 0)
        return;
    width_ = width;
    height_ = height;
    const int32_t h = fm::kSliderHeight;
    // The control gets its size before UpdateZoom, which reads it for the fit. In a frame lower
    // than the slider, the control keeps 1 pixel of height and the slider starts at y 0.
    ctrl_.Resize(0, 0, width, std::max(height - h, 1));
    slider_.Resize(0, std::max(height - h, 0), width, h);
    UpdateZoom();
}

void w9_FloorMapWindow::UpdateZoom()
{
    const float fit = handler_ && handler_->HasMap()
                          ? fm::FitZoom(ctrl_.Width(), ctrl_.Height(), handler_->MapWidth(), handler_->MapHeight())
                          : 1.0f;
    ctrl_.SetZoom(fm::SliderZoom(fit, slider_.GetValue(), slider_.GetMaximum()));
    ctrl_.Paint();
}

void w9_FloorMapWindow::ReapplySlider()
{
    // The number stays the same, but SetValue also repaints the slider and runs UpdateZoom, which
    // picks up a changed fit.
    slider_.SetValue(slider_.GetValue(), [this] { UpdateZoom(); });
}

void w9_FloorMapWindow::Wheel(int32_t delta)
{
    slider_.SetValue(fm::SliderAfterWheel(slider_.GetValue(), delta, slider_.GetMaximum()), [this] { UpdateZoom(); });
}

void w9_FloorMapWindow::ProcessEvents()
{
    if (frame_ == 0)
        return;
    for (const x11::WindowEvent& event : x11::TakeWindowEvents())
        OnEvent(event);
}

void w9_FloorMapWindow::OnEvent(const x11::WindowEvent& event)
{
    using Kind = x11::WindowEvent::Kind;
    // Checked for each event, since an earlier one in the same batch may have ended in Gone.
    if (frame_ == 0)
        return;
    const uint32_t w = event.window;
    if (w == parent_) {
        // Only the frame is resized here. Its own Resized event then brings the Layout, which
        // records the new size.
        if (event.kind == Kind::Resized && (event.width != width_ || event.height != height_))
            x11::MoveResizeWindow(frame_, 0, 0, event.width, event.height);
        return;
    }
    if (w != frame_ && w != ctrl_.Window() && w != slider_.Window())
        return;
    switch (event.kind) {
    case Kind::Destroyed:
        // The frame's end stands for all three windows; the same event for a child is ignored.
        if (w == frame_)
            Gone();
        break;
    case Kind::Resized:
        if (w == frame_ && (event.width != width_ || event.height != height_))
            Layout(event.width, event.height);
        break;
    case Kind::Exposed:
        if (w == ctrl_.Window())
            ctrl_.Paint();
        else if (w == slider_.Window())
            slider_.Paint();
        break;
    case Kind::Wheel:
        // The wheel zooms over any of the three windows.
        Wheel(event.wheel);
        break;
    case Kind::ButtonUp:
        // A click counts on release, and only for the left button.
        if (event.button == 1 && w == ctrl_.Window())
            ctrl_.Click(event.x, event.y);
        else if (event.button == 1 && w == slider_.Window())
            slider_.SetValue(slider_.ValueAt(event.x), [this] { UpdateZoom(); });
        break;
    case Kind::Motion:
        // A drag may run past the slider's ends; SetValue clamps the result to 0 ... maximum.
        if (event.left_held && w == slider_.Window())
            slider_.SetValue(slider_.ValueAt(event.x), [this] { UpdateZoom(); });
        break;
    case Kind::ButtonDown:
        // The server holds the pointer for the window pressed until release.
        break;
    }
}
