// XoOpenGLRenderer: the render target that draws every frame with OpenGL,
// into its own window, a window given by its id, or a pbuffer. It keeps the
// device's settings (persisted in the settings file), opens and closes the
// surface, pumps its window's messages into the paired mouse, forwards the
// frame protocol to its render pipeline and draws the statistics overlay.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/kernel/XoDevice.h"
#include "core/object/StrongPtr.h"
#include "plugins/opengl/GLCaps.h"
#include "plugins/opengl/GLLog.h"
#include "plugins/opengl/OverlayFont.h"
#include "plugins/opengl/RenderPipeline.h"
#include "plugins/opengl/platform/GlxSurface.h"

class XoOpenGLMouse;

ZEPH_CLASS_DESC(XoOpenGLRenderer)

class XoOpenGLRenderer : public XoRenderTarget {
    ZEPH_DECLARE_CLASS(XoOpenGLRenderer)

    XoOpenGLRenderer();
    ~XoOpenGLRenderer() override;

    static constexpr uint32_t kDefaultWidth = 400;
    static constexpr uint32_t kDefaultHeight = 300;
    // The largest side of a window (0 takes the desktop's size).
    static constexpr uint32_t kMaxSize = 32767;

    bool StopOnRelease() const override { return true; }
    // Forgets a deleted mouse.
    void OnDelete(XoAggregated* object) override;

    // The render target contract.
    bool Open() override;
    bool Close() override;
    bool IsOpen() override { return open_; }
    std::unique_ptr<zephTypes::DBitmap> GrabBitmap(int32_t x, int32_t y, int32_t width, int32_t height) override;
    bool ShowBitmap(const zephTypes::DBitmap& bitmap, int32_t x, int32_t y) override;
    bool BeginRender(DRenderContext* context) override;
    bool DrawVertexData(XoVertexData* data, const RenderInfo_t& info, XoRenderState* state) override;
    bool Reserved1(int32_t, int32_t, int32_t, int32_t) override { return true; }
    bool FlushRender(DRenderContext* context) override;
    bool EndRender(DRenderContext* context) override;
    bool Present() override;
    int32_t Reserved2(int32_t, int32_t) override { return 0; }
    bool Reserved3(int32_t) override { return true; }
    bool GetResolution(int32_t& width, int32_t& height) override;
    void InvalidateCamera(DRenderContext*) override {}
    int32_t StartOcclusionTest(const zephTypes::Vector3&, const zephTypes::Vector3&) override { return -1; }
    int32_t EndOcclusionTest(int32_t) override { return -1; }
    bool SetResolution(int32_t width, int32_t height) override;

    // BeginRender's work once its render context has been turned into a
    // view record.
    bool BeginFrame(const rtgl::FrameView& view);

    // The window procedure: true when the message was consumed.
    bool HandleMessage(const rtgl::WindowMessage& message);
    // The message pump, called once per engine step: at most one message.
    void PumpMessages(int32_t ms);

    XoOpenGLMouse* GetMouse() const { return mouse_; }
    void _SetMouse(XoOpenGLMouse* mouse) { mouse_ = mouse; }
    const rtgl::GLCaps& GetCaps() const { return caps_; }
    const rtgl::GLLog& GetLog() const { return log_; }
    const rtgl::WindowRecord& GetWindowRecord() const { return record_; }
    rtgl::glx::Window* GetWindow() const { return window_.get(); }
    rtgl::glx::Surface* GetSurface() const { return surface_.get(); }
    rtGL_RenderClass* GetPipeline() const { return pipeline_.get(); }
    const rtgl::OverlayFont& GetFont() const { return font_; }
    bool IsCloseRequested() const { return close_requested_; }
    double GetFps() const { return fps_; }
    int32_t GetTriangleCount() const { return triangles_; }
    // The overlay's lines of the last frame that drew it.
    const std::vector<std::string>& GetOverlayLines() const { return overlay_lines_; }
    // Makes the device's context current; false without one.
    bool MakeCurrent();

protected:
    bool StartDevice() override;
    bool StopDevice() override;
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;

private:
    bool CapabilityTest();
    void ExtensionProbe();
    void ResizeCheck();
    void ReleaseCaches();
    void Clear();
    void DrawOverlay();
    // Warns of a software renderer, else checks the driver (and with a
    // current context the bus).
    void Judge(const char* renderer, const char* version, bool context);
    void DriverCheck(const char* version);
    void BusCheck();

    rtgl::GLLog log_;
    rtgl::GLCaps caps_;
    rtgl::WindowRecord record_;
    rtgl::SurfaceRequest request_;
    std::unique_ptr<rtgl::glx::Window> window_;
    std::unique_ptr<rtgl::glx::Window> dummy_window_;
    std::unique_ptr<rtgl::glx::Surface> surface_;
    std::unique_ptr<rtgl::glx::Surface> dummy_surface_;
    StrongPtr<rtGL_RenderClass> pipeline_;
    DevicePtr<XoTimer> timer_;
    XoOpenGLMouse* mouse_ = nullptr;
    rtgl::OverlayFont font_;
    bool font_tried_ = false;

    int32_t window_handle_ = 0;
    bool open_ = false;
    bool close_requested_ = false;
    bool vsync_ = false;
    bool draw_fps_ = false;
    bool draw_stats_ = false;
    bool flush_textures_ = true;
    bool compatibility_ = false;
    int32_t compress_over_ = 512;
    int32_t allocated_memory_ = 0;
    bool rendering_ = false;

    uint32_t draw_buffer_ = 0x0405; // GL_BACK
    int32_t begin_count_ = 0;
    int32_t frames_ = 0;
    double fps_ = 0.0;
    int64_t fps_time_ = -1;
    int32_t triangles_ = 0;
    std::vector<std::string> overlay_lines_;
};
