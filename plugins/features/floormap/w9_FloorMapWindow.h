// The floor map's windows: the frame "Floor Map" docked into a map host
// window, holding the map control "FloorMapControl" and below it the zoom
// slider "w9uiSliderCtrl". X11 windows of the features plug-in's own
// connection, painted through Cairo image surfaces. 3D thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "plugins/features/HxFeatures.h"
#include "plugins/features/floormap/FloorMapMath.h"
#include "plugins/features/platform/X11Display.h"

typedef struct _cairo_surface cairo_surface_t;

class w9_FloorMap;

// Four RGBA colours: dark, light, white, the slider's face.
class HXFEATURES_EXPORT w9ui_ColorScheme {
public:
    struct Rgba {
        float r, g, b, a;
    };
    std::array<Rgba, 4> colours{{{0.3f, 0.3f, 0.3f, 1.0f},
                                 {0.6f, 0.6f, 0.6f, 1.0f},
                                 {1.0f, 1.0f, 1.0f, 1.0f},
                                 {0.75f, 0.75f, 0.75f, 1.0f}}};
};

class HXFEATURES_EXPORT w9ui_SliderCtrl : public w9ui_ColorScheme {
public:
    w9ui_SliderCtrl() = default;
    ~w9ui_SliderCtrl();
    w9ui_SliderCtrl(const w9ui_SliderCtrl&) = delete;
    w9ui_SliderCtrl& operator=(const w9ui_SliderCtrl&) = delete;

    bool Create(uint32_t parent, int32_t width, int32_t height);
    void Destroy();
    void Resize(int32_t x, int32_t y, int32_t width, int32_t height);
    // Clamped to 0 ... maximum; the slider is repainted and `changed` runs
    // (the frame's zoom update).
    template <class Changed>
    void SetValue(int32_t value, Changed changed)
    {
        value_ = std::clamp(value, 0, maximum_);
        Paint();
        changed();
    }
    // Only the number, as before the slider exists.
    void ResetValue() { value_ = 0; }
    int32_t GetValue() const { return value_; }
    int32_t GetMaximum() const { return maximum_; }
    // The value for a mouse x (0 when the slider is too narrow).
    int32_t ValueAt(int32_t x) const { return hxfeatures::floormap::SliderValueAt(x, width_, height_, maximum_); }
    void Paint();
    uint32_t Window() const { return window_; }
    void Forget() { window_ = 0; }

private:
    uint32_t window_ = 0;
    int32_t maximum_ = hxfeatures::floormap::kSliderMaximum;
    int32_t value_ = 0;
    int32_t width_ = 0, height_ = 0;
    bool enabled_ = true;
};

class HXFEATURES_EXPORT w9_FloorMapCtrl {
public:
    w9_FloorMapCtrl() = default;
    ~w9_FloorMapCtrl();
    w9_FloorMapCtrl(const w9_FloorMapCtrl&) = delete;
    w9_FloorMapCtrl& operator=(const w9_FloorMapCtrl&) = delete;

    bool Create(uint32_t parent, w9_FloorMap* handler);
    void Destroy();
    void Resize(int32_t x, int32_t y, int32_t width, int32_t height);
    // Paints into the back buffer and copies it to the window.
    void Paint();
    // A left click at control pixel (x, y): a walk there, and the keyboard
    // back to the view.
    void Click(int32_t x, int32_t y);

    void SetZoom(float zoom) { zoom_ = zoom; }
    float GetZoom() const { return zoom_; }
    void SetOwnName(const std::string& name) { own_name_ = name.substr(0, 255); }
    const std::string& GetOwnName() const { return own_name_; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    uint32_t Window() const { return window_; }
    void Forget() { window_ = 0; }

private:
    uint32_t window_ = 0;
    w9_FloorMap* handler_ = nullptr;
    bool show_others_ = true;
    float zoom_ = 1.0f;
    std::string own_name_ = "Me";
    int32_t width_ = 0, height_ = 0;
    cairo_surface_t* buffer_ = nullptr;
    // The map stretched to the zoom, kept while map and zoom stay.
    cairo_surface_t* scaled_ = nullptr;
    cairo_surface_t* scaled_map_ = nullptr;
    float scaled_zoom_ = 0.0f;
    uint32_t scaled_load_ = 0;
};

class HXFEATURES_EXPORT w9_FloorMapWindow {
public:
    explicit w9_FloorMapWindow(w9_FloorMap* handler) : handler_(handler) {}
    ~w9_FloorMapWindow() { Destroy(); }
    w9_FloorMapWindow(const w9_FloorMapWindow&) = delete;
    w9_FloorMapWindow& operator=(const w9_FloorMapWindow&) = delete;

    // Docks a new frame into the host window, filling it; true when the
    // frame exists.
    bool FloorMapAttach(uint32_t host);
    // Hidden, detached and destroyed.
    void Destroy();
    bool Exists() const { return frame_ != 0; }
    uint32_t Window() const { return frame_; }
    uint32_t Parent() const { return parent_; }

    // The input and changes the windows received since the last frame.
    void ProcessEvents();
    // The zoom for the slider's value and the map's size; the control is
    // repainted.
    void UpdateZoom();
    // The slider's value set again (with its notification).
    void ReapplySlider();
    void Layout(int32_t width, int32_t height);
    void Relayout() { Layout(width_, height_); }
    void Repaint() { ctrl_.Paint(); }
    void Wheel(int32_t delta);

    w9_FloorMapCtrl& Ctrl() { return ctrl_; }
    const w9_FloorMapCtrl& Ctrl() const { return ctrl_; }
    w9ui_SliderCtrl& Slider() { return slider_; }

private:
    void OnEvent(const hxfeatures::x11::WindowEvent& event);
    void Gone();

    w9_FloorMap* handler_;
    uint32_t frame_ = 0;
    uint32_t parent_ = 0;
    int32_t width_ = 0, height_ = 0;
    w9_FloorMapCtrl ctrl_;
    w9ui_SliderCtrl slider_;
};
