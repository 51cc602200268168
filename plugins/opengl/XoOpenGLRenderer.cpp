/*
 * Runs an OpenGL drawing surface from start to close, along with the frames drawn on it. Starting
 * the device pairs a free mouse and checks the driver; Open then builds the window, surface and
 * pipeline, and Close takes them down while the context is still current. A frame goes from
 * BeginFrame through DrawVertexData and FlushRender to EndRender, then Present swaps it.
 * rendering_ marks the time between begin and end, and outside it vertex data is dropped. A close
 * message only sets close_requested_, which EndRender acts on once the frame is finished.
 */
#include "plugins/opengl/XoOpenGLRenderer.h"

#include <GL/glew.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/kernel/XoDeviceManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephUpdates.h"
#include "core/render/DRenderContext.h"
#include "core/types/DBitmap.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "plugins/opengl/FrameView.h"
#include "plugins/opengl/RT_GL.h"
#include "plugins/opengl/XoOpenGLMouse.h"
#include "support/Assert.h"

using zephTypes::DBitmap;

RTGL_IMPLEMENT_CLASS(XoOpenGLRenderer, XoRenderTarget, "OpenGL Renderer (RT)", true)

namespace {

// The renderer strings of software rasterisers, compared without case.
bool IsSoftwareRenderer(const char* renderer)
{
    // A missing name counts as software; glGetString returns null when no context is current.
    if (!renderer)
        return true;
    if (strcasecmp(renderer, "gdi generic") == 0)
        return true;
    std::string lower(renderer);
    // std::tolower is undefined for negative values, so a plain char has to pass through unsigned
    // char first.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // These names may stand anywhere in the string, because Mesa adds details after them, as in
    // "llvmpipe (LLVM ...)". The GDI name above has to match as a whole.
    return lower.find("llvmpipe") != std::string::npos || lower.find("softpipe") != std::string::npos ||
           lower.find("software rasterizer") != std::string::npos;
}

constexpr const char* kSoftwareText =
    "Because no hardware implementation was found, the rendering will be very slow.\n"
    "This may be solved by installing the (newer) video card drivers.";
constexpr const char* kSoftwareCaption = "Video card information";
constexpr const char* kCardCaption = "rtGL: video card information";

XoDeviceManager* Devices() { return zeph_cast<XoDeviceManager>(zeph_GetService(&XoDeviceManager::_CD)); }

} // namespace

XoOpenGLRenderer::XoOpenGLRenderer()
{
    record_.x = 20;
    record_.y = 20;
    record_.width = kDefaultWidth;
    record_.height = kDefaultHeight;
    record_.bpp = 24;
    record_.drawBorders = true;
    record_.show = true;
    record_.sizeable = false;
    record_.title = "XoOpenGLRenderer";
    record_.className = "OpenGLRendererWindow";
    // GLEW is initialised once a context is current (Open and the probes).
}

XoOpenGLRenderer::~XoOpenGLRenderer()
{
    // Close comes first because it still needs the surface and pipeline. Unpairing the mouse ends
    // the link to a renderer that is about to disappear.
    if (open_)
        Close();
    timer_.Release();
    pipeline_ = nullptr;
    if (mouse_)
        XoOpenGLMouse::Unpair(this, mouse_);
}

void XoOpenGLRenderer::OnDelete(XoAggregated* object)
{
    // The cast brings both pointers to the same base type, so their addresses can be compared.
    // mouse_ is not owned; left set, it would make the next window message read a deleted object.
    if (object && object == static_cast<XoAggregated*>(mouse_))
        mouse_ = nullptr;
    XoRenderTarget::OnDelete(object);
}

void XoOpenGLRenderer::DoAddProperties()
{
    XoRenderTarget::DoAddProperties();
    // The properties refer to the fields themselves rather than to copies: OnPropertyChanged
    // recognises Width and Height by comparing the property's pointer with the field's address.
    AddPropertyReg("Width")->_SetDWord(record_.width);
    AddPropertyReg("Height")->_SetDWord(record_.height);
    AddPropertyReg("Bpp")->_Set(record_.bpp);
    AddPropertyReg("Alpha")->_Set(request_.alphaBits);
    AddPropertyReg("ZBuffer")->_Set(request_.depthBits);
    AddPropertyReg("Stencil")->_Set(request_.stencilBits);
    AddPropertyReg("Multisamples")->_Set(request_.multisamples);
    AddPropertyReg("Stereo")->_Set(request_.stereo);
    AddPropertyReg("Offscreen")->_Set(request_.offscreen);
    AddPropertyReg("Fullscreen")->_Set(record_.fullscreen);
    AddPropertyReg("DrawBorders")->_Set(record_.drawBorders);
    AddPropertyReg("Sizeable")->_Set(record_.sizeable);
    AddPropertyReg("VSync")->_Set(vsync_);
    AddPropertyReg("DrawFps")->_Set(draw_fps_);
    AddPropertyReg("DrawStats")->_Set(draw_stats_);
    AddPropertyReg("CompressTexturesOver")->_Set(compress_over_);
    AddPropertyReg("FlushTextures")->_Set(flush_textures_);
    AddPropertyReg("CompatibilityMode")->_Set(compatibility_);
    AddPropertyReg("DebugInfo")->_Set(log_.debug);
    // Refreshed in DrawOverlay, so it holds the figure of the last frame that drew the overlay and
    // is 0 before that.
    AddPropertyRO("Allocated memory")->_Set(static_cast<const int32_t&>(allocated_memory_));
    AddProperty("WindowHandle")->_Set(window_handle_);
}

void XoOpenGLRenderer::OnPropertyChanged(DProperty* property)
{
    // Surface and window settings, CompatibilityMode and
    // CompressTexturesOver are read at the next Open; the overlay and debug
    // switches are read where they act. A size no window can have (a
    // negative one reads as a huge number) falls back to the default.
    if (property && (property->GetPointer() == &record_.width || property->GetPointer() == &record_.height)) {
        uint32_t& size = *static_cast<uint32_t*>(property->GetPointer());
        const uint32_t fallback = &size == &record_.width ? kDefaultWidth : kDefaultHeight;
        // A width of -5 is stored as 4294967291, which is above 32767, so it becomes 400; the
        // signed cast below lets the warning print -5 again. 0 passes, as it asks Open for the
        // desktop's size.
        if (size > kMaxSize) {
            const std::string text = std::string("Setting ") + property->GetName().c_str() + "=" +
                                     std::to_string(static_cast<int32_t>(size)) + " cannot be used: the default " +
                                     std::to_string(fallback) + " is kept";
            zeph_Warning(text.c_str(), this);
            size = fallback;
        }
    }
    // Called last so that the base class sees the corrected size.
    XoRenderTarget::OnPropertyChanged(property);
}

// ---- start and stop --------------------------------------------------------

bool XoOpenGLRenderer::StartDevice()
{
    // A mouse kept from an earlier start stays paired. Otherwise the first mouse without a
    // renderer is taken, so one that serves another renderer is left alone.
    if (!mouse_) {
        if (XoDeviceManager* devices = Devices()) {
            for (int32_t i = 0; i < devices->GetDeviceCount(); ++i) {
                auto* mouse = zeph_cast<XoOpenGLMouse>(devices->GetDevice(i));
                if (mouse && !mouse->GetRenderer()) {
                    XoOpenGLMouse::Pair(this, mouse);
                    break;
                }
            }
        }
    }
    // CapabilityTest returns true whatever it finds: a poor driver brings up a message but does
    // not keep the device from starting.
    return CapabilityTest();
}

bool XoOpenGLRenderer::StopDevice()
{
    if (open_ && !Close())
        return false;
    if (mouse_)
        XoOpenGLMouse::Unpair(this, mouse_);
    return true;
}

bool XoOpenGLRenderer::CapabilityTest()
{
    log_.Debug("*****************************************************");
    log_.Debug("GL: testing 3D capabilities ...");
    caps_.Clear();
    // Where the display names its renderer, no context is needed to ask.
    std::string renderer_text, version_text;
    // The last argument tells Judge that no context is current, so it leaves out the bus check,
    // which has to call glGetString.
    if (rtgl::glx::QueryRenderer(renderer_text, version_text)) {
        Judge(renderer_text.c_str(), version_text.c_str(), false);
    } else {
        rtgl::WindowRecord record;
        record.x = 20;
        record.y = 20;
        record.bpp = 24;
        record.show = false;
        record.title = "OpenGLDummyWindow";
        record.className = "OpenGLDummyWindow";
        const rtgl::SurfaceRequest plain;
        // A hidden window with a default surface request serves only to read the two strings. If
        // either creation fails, nothing is judged and no message appears.
        auto window = rtgl::glx::Window::Create(record, plain, false, log_);
        std::unique_ptr<rtgl::glx::Surface> surface;
        if (window)
            surface = rtgl::glx::Surface::Create(plain, record, window.get(), false, false, log_);
        if (surface)
            Judge(reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                  reinterpret_cast<const char*>(glGetString(GL_VERSION)), true);
        // The surface was created on the window, so it goes first. Both are gone before an open
        // device gets its own context back below.
        surface.reset();
        window.reset();
        // The current context of an open device stays current afterwards.
        if (open_)
            MakeCurrent();
    }
    log_.Debug("*****************************************************");
    return true;
}

void XoOpenGLRenderer::Judge(const char* renderer, const char* version, bool context)
{
    // A null renderer name takes the same path as a software one and ends in the warning.
    if (renderer && !IsSoftwareRenderer(renderer)) {
        log_.Debug("GL: renderer is \"%s\"", renderer);
        log_.Debug("GL: impl version: %s", version ? version : "");
        DriverCheck(version);
        if (context)
            BusCheck();
        return;
    }
    zephTypes::DMessageBox box(kSoftwareText, kSoftwareCaption, zeph::platform::kMbOk | zeph::platform::kMbIconWarning);
}

void XoOpenGLRenderer::DriverCheck(const char* version)
{
    // The driver's own version follows the GL version number ("4.5 ...
    // Mesa 22.3.6").
    std::string driver = "failed to get driver version.";
    if (version) {
        // From "4.5 Mesa 22.3.6" this keeps "Mesa 22.3.6". Without a blank, or with nothing after
        // the first one, the failure text stays.
        if (const char* blank = std::strchr(version, ' '); blank && blank[1])
            driver = blank + 1;
    }
    log_.Debug("GL: driver version: %s", driver.c_str());
    int major = 0, minor = 0;
    if (version)
        std::sscanf(version, "%d.%d", &major, &minor);
    // A missing or unreadable version leaves major at 0 and so counts as out of date. "1.3" brings
    // up the message; "1.4" and "2.0" do not.
    if (major <= 0 || (major == 1 && minor < 4)) {
        char text[512];
        // snprintf cuts a long driver string to fit the buffer and still ends it with a zero.
        std::snprintf(text, sizeof text,
                      "Your video drivers may be out of date. This can affect the performance or stability of "
                      "your application.\n\n     Current driver version: %s\n     Current implementation version: "
                      "%s\n\nRecommended implementation version: 1.4 (ATI drivers v41.00, nVidia drivers v50.00).",
                      driver.c_str(), version ? version : "");
        zephTypes::DMessageBox box(text, kCardCaption, zeph::platform::kMbOk);
    }
}

void XoOpenGLRenderer::BusCheck()
{
    // Only drivers with vertex array ranges can tell the bus they sit on.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (!rtgl::GLCaps::ExtensionListed(extensions, "GL_NV_vertex_array_range"))
        return;
    using Allocate = void* (*)(int, float, float, float);
    using Free = void (*)(void*);
    auto allocate = reinterpret_cast<Allocate>(rtgl::glx::GetProcAddress("glXAllocateMemoryNV"));
    auto free_memory = reinterpret_cast<Free>(rtgl::glx::GetProcAddress("glXFreeMemoryNV"));
    // The extension may be listed while its entry points cannot be found; the check then ends
    // without a verdict.
    if (!allocate || !free_memory)
        return;
    // The arguments are size, read frequency, write frequency and priority. Low frequencies with a
    // middle priority ask for AGP memory, so a null result is taken as a sign of a PCI bus. The
    // block is only a test and is freed at once.
    if (void* memory = allocate(16384, 0.0f, 0.0f, 0.5f)) {
        free_memory(memory);
        return;
    }
    zephTypes::DMessageBox box("Your video card may run in PCI mode. This will cause poor rendering performance.\n"
                               "Try update the mainboard drivers.",
                               kCardCaption, zeph::platform::kMbOk);
}

// ---- open and close --------------------------------------------------------

void XoOpenGLRenderer::ExtensionProbe()
{
    // What the surface needs to know before it exists (pbuffers,
    // multisampled formats) the window system tells without a context; the
    // context's own extensions are read once the surface is current.
    caps_.Clear();
    caps_.ProbeWindowSystem(log_);
}

bool XoOpenGLRenderer::Open()
{
    if (open_)
        return true;
    // One side of 0 is enough to replace both: 0 by 300 on a 1920 by 1080 desktop opens at 1920 by
    // 1080, placed at the corner.
    if (record_.width == 0 || record_.height == 0) {
        uint32_t w = 0, h = 0;
        if (rtgl::glx::GetDesktopSize(w, h)) {
            record_.width = w;
            record_.height = h;
        }
        record_.x = record_.y = 0;
    }
    caps_.compatibility = compatibility_;
    if (compatibility_)
        log_.Debug("GL: ********** USING VANILLA SETUP (v1.1 compatible) ********");
    ExtensionProbe();

    // Copied at each Open, so a handle changed while the device is open counts from the next one.
    // The offscreen branch sets it back to 0.
    record_.remoteHandle = static_cast<uint32_t>(window_handle_);
    request_.colorBits = record_.bpp;
    // The offscreen path first makes a context current through a hidden window and a plain
    // surface. window_ stays null in this mode, which is why later code tests it before use.
    if (request_.offscreen) {
        record_.title = "WindowForDummyContext";
        record_.remoteHandle = 0;
        record_.show = false;
        rtgl::SurfaceRequest dummy;
        rtgl::WindowRecord dummy_record = record_;
        dummy_window_ = rtgl::glx::Window::Create(dummy_record, dummy, false, log_);
        if (dummy_window_)
            dummy_surface_ = rtgl::glx::Surface::Create(dummy, dummy_record, dummy_window_.get(), false, false, log_);
        if (!dummy_surface_ || !dummy_surface_->MakeCurrent()) {
            // The surface goes before the window it was created on, and nothing is left over, so
            // Open can be called again.
            dummy_surface_.reset();
            dummy_window_.reset();
            return false;
        }
    } else {
        window_ = rtgl::glx::Window::Create(record_, request_, caps_.Has(rtgl::GLCaps::kMultisample), log_);
        if (!window_)
            return false;
    }
    surface_ = rtgl::glx::Surface::Create(request_, record_, window_.get(), caps_.Has(rtgl::GLCaps::kPbuffers),
                                          caps_.Has(rtgl::GLCaps::kMultisample), log_);
    // open_ is still false here; dropping all the pieces returns the object to its closed state.
    if (!surface_) {
        dummy_surface_.reset();
        dummy_window_.reset();
        window_.reset();
        return false;
    }
    // Has to come before the probe below, because the extension list and the constants are those
    // of the current context.
    surface_->MakeCurrent();
    // The driver's constants, for the context that draws.
    caps_.Probe(log_);
    caps_.ReadConstants(log_);

    // Only a window of our own is pumped; the messages of a window given by its id are left to its
    // owner. Close tests the same condition to remove the update, so window_ must still exist at
    // that point.
    if (window_ && window_->IsOwn())
        zeph_AddUpdate(this, static_cast<UpdateCallback>(&XoOpenGLRenderer::PumpMessages), 0, -1);

    // Comes after the probe that fills caps_ and before the pipeline that is built on it.
    caps_.SetTargets();
    pipeline_ = new rtGL_RenderClass(caps_, log_);
    // The texture and buffer caches can make the context current themselves through these
    // callbacks. The callbacks capture this, so they must not be called once the renderer is gone.
    pipeline_->Textures().SetMakeCurrent([this] { return MakeCurrent(); });
    pipeline_->Buffers().SetMakeCurrent([this] { return MakeCurrent(); });
    // The timer outlives Close and is reused at the next Open; the destructor releases it.
    if (!timer_.get())
        timer_.Obtain(-1, true);
    // The overlay's font is built when the overlay is first drawn.
    open_ = true;
    // Done before the device rectangle is set, since the window may have got another client size
    // than the one requested, and this writes the real size into record_.
    ResizeCheck();
    pipeline_->SetDeviceRect(0, 0, static_cast<int32_t>(record_.width), static_cast<int32_t>(record_.height));
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    // A new back buffer has undefined contents, so it is cleared and swapped once to make the
    // window start black.
    Clear();
    surface_->Swap();
    MakeCurrent();
    pipeline_->Textures().SetCompressionThreshold(compress_over_);
    draw_buffer_ = GL_BACK;
    log_.Debug("GL: *** startup done ***");
    return true;
}

bool XoOpenGLRenderer::Close()
{
    if (!open_)
        return true;
    // The GL objects released below belong to this context, so it has to be current before they
    // go.
    MakeCurrent();
    if (window_ && window_->IsOwn())
        zeph_RemoveUpdate(this, static_cast<UpdateCallback>(&XoOpenGLRenderer::PumpMessages));
    if (pipeline_)
        pipeline_->ReleaseAll();
    pipeline_ = nullptr;
    font_.Release();
    // Lets the overlay try its font again after a reopen, even if the last build failed.
    font_tried_ = false;
    // The context is detached before its surface is destroyed, and the surfaces go before the
    // windows they were created on.
    rtgl::glx::Surface::ReleaseCurrent();
    surface_.reset();
    dummy_surface_.reset();
    window_.reset();
    dummy_window_.reset();
    open_ = false;
    // Without this reset, a device that is opened again would close at its first EndRender.
    close_requested_ = false;
    rendering_ = false;
    log_.Debug("GL: *** shutdown done ***");
    return true;
}

bool XoOpenGLRenderer::MakeCurrent() { return surface_ && surface_->MakeCurrent(); }

void XoOpenGLRenderer::Clear()
{
    if (!surface_)
        return;
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    // glClear obeys the depth mask: if drawing had left depth writes off, the old depth values
    // would survive the clear.
    if (surface_->depthBits) {
        glDepthMask(GL_TRUE);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (surface_->stencilBits)
        mask |= GL_STENCIL_BUFFER_BIT;
    glClear(mask);
}

void XoOpenGLRenderer::ReleaseCaches()
{
    if (pipeline_)
        pipeline_->ReleaseAll();
}

void XoOpenGLRenderer::ResizeCheck()
{
    if (!surface_)
        return;
    if (caps_.Has(rtgl::GLCaps::kSwapControl))
        surface_->SetSwapInterval(1);
    // An offscreen surface has no client area to follow and keeps the size in record_.
    if (surface_->IsOffscreen() || !window_)
        return;
    uint32_t w = 0, h = 0;
    if (!window_->GetClientSize(w, h))
        return;
    // record_ follows the real window, so GetResolution, the overlay and the mouse positions use
    // the current size. The viewport is not touched here; BeginFrame sets it from the view.
    if (w != record_.width || h != record_.height) {
        if (!flush_textures_)
            ReleaseCaches();
        record_.width = w;
        record_.height = h;
    }
}

bool XoOpenGLRenderer::GetResolution(int32_t& width, int32_t& height)
{
    if (!surface_) {
        width = height = 0;
        return false;
    }
    width = static_cast<int32_t>(record_.width);
    height = static_cast<int32_t>(record_.height);
    return true;
}

bool XoOpenGLRenderer::SetResolution(int32_t width, int32_t height)
{
    // Only stores the size for the next Open and resizes nothing. While a window is open, the next
    // ResizeCheck writes its client size back over these values.
    record_.width = static_cast<uint32_t>(width);
    record_.height = static_cast<uint32_t>(height);
    return true;
}

// ---- bitmaps ---------------------------------------------------------------

std::unique_ptr<DBitmap> XoOpenGLRenderer::GrabBitmap(int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!surface_ || width <= 0 || height <= 0)
        return nullptr;
    if (!MakeCurrent())
        return nullptr;
    auto bitmap = std::make_unique<DBitmap>();
    if (!bitmap->Create(width, height))
        return nullptr;
    // A double-buffered surface is read from the back buffer, which holds the frame until it is
    // swapped.
    glReadBuffer(surface_->IsDoubleBuffered() ? GL_BACK : GL_FRONT);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL counts the row length in pixels, not bytes; with the bitmap's stride, padded rows land
    // where they belong. It is context state, so it is set back to 0 after the read.
    glPixelStorei(GL_PACK_ROW_LENGTH, bitmap->GetStride());
    // The rows arrive bottom first, and the loop below swaps them in pairs: with a height of 5,
    // rows 0 and 4 and rows 1 and 3 change places, while row 2 stays.
    glReadPixels(x, y, width, height, GL_BGRA, GL_UNSIGNED_BYTE, bitmap->GetPixels());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // GL reads bottom-up; the toolkit's rows run top-down.
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(bitmap->GetRow(top), bitmap->GetRow(top) + width, bitmap->GetRow(bottom));
    bitmap->SetAlpha(surface_->alphaBits > 0);
    return bitmap;
}

bool XoOpenGLRenderer::ShowBitmap(const DBitmap& bitmap, int32_t x, int32_t y)
{
    if (!bitmap.HasPixels() || !pipeline_ || !surface_)
        return false;
    MakeCurrent();
    // This can run in the middle of a frame, so the attributes and both matrices are saved and put
    // back at the end.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    pipeline_->GetDeviceRect(x0, y0, x1, y1);
    pipeline_->Set2DProjection();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const int32_t units = caps_.Has(rtgl::GLCaps::kMultitexture) ? caps_.textureUnits : 1;
    // Counts down so that unit 0 is the active one when the loop ends.
    for (int32_t u = units - 1; u >= 0; --u) {
        if (caps_.Has(rtgl::GLCaps::kMultitexture)) {
            glActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
            glClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
        }
        // glDrawPixels produces fragments like any other drawing, so texturing, blending and the
        // tests switched off below would change or discard the bitmap's pixels.
        for (uint32_t target : {caps_.targetCube, caps_.target3D, caps_.targetRect, caps_.target2D, caps_.target1D})
            glDisable(target);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    // Outside a frame (a splash picture) the picture shows at once; inside
    // one (the viewport's background) it goes into the frame being drawn,
    // which the next swap would otherwise paint over.
    glDrawBuffer(rendering_ ? draw_buffer_ : GL_FRONT);
    // 0 tells GL that the rows are exactly as long as the bitmap is wide.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, bitmap.GetStride() != bitmap.GetWidth() ? bitmap.GetStride() : 0);
    // y counts from the top while GL counts from the bottom: in a rectangle 300 high, y = 20
    // becomes 280. The zoom of -1 then draws the rows downward from there.
    glRasterPos2i(x, (y1 - y0) - y);
    glPixelZoom(1.0f, -1.0f);
    // A raster position left of or below the viewport would be invalid.
    glDrawPixels(bitmap.GetWidth(), bitmap.GetHeight(), GL_BGRA, GL_UNSIGNED_BYTE, bitmap.GetPixels());
    glFlush();
    // glPushAttrib does not save pixel store settings, so this one is reset by hand.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelZoom(1.0f, 1.0f);
    glDrawBuffer(draw_buffer_);
    // The matrix stacks are separate from the attribute stack, and each is popped under its own
    // matrix mode.
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    return true;
}

// ---- the frame ---------------------------------------------------------------

bool XoOpenGLRenderer::BeginRender(DRenderContext* context)
{
    rtgl::FrameView view;
    if (!open_ || !surface_ || !context || !rtgl::MakeFrameView(*context, view)) {
        ++begin_count_;
        return false;
    }
    return BeginFrame(view);
}

bool XoOpenGLRenderer::BeginFrame(const rtgl::FrameView& view)
{
    ++begin_count_;
    // BeginFrame is public and can be called without BeginRender, so it checks the state again.
    if (!open_ || !surface_ || !pipeline_)
        return false;
    if (!MakeCurrent())
        return false;
    if (draw_buffer_ != GL_BACK) {
        draw_buffer_ = GL_BACK;
        glDrawBuffer(GL_BACK);
    }
    // A negative count means the surface does not know its samples, shown as "aa=na" in the
    // overlay; the extension alone then decides.
    if (surface_->multisamples >= 0) {
        if (surface_->multisamples > 0)
            glEnable(GL_MULTISAMPLE_ARB);
        else
            glDisable(GL_MULTISAMPLE_ARB);
    } else if (caps_.Has(rtgl::GLCaps::kMultisample)) {
        glEnable(GL_MULTISAMPLE_ARB);
    }
    ResizeCheck();
    // Set before the background picture is shown: ShowBitmap looks at this flag to draw into the
    // frame rather than straight to the front buffer.
    rendering_ = true;

    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    pipeline_->GetDeviceRect(x0, y0, x1, y1);
    if (view.x0 != x0 || view.y0 != y0 || view.x1 != x1 || view.y1 != y1)
        pipeline_->SetDeviceRect(view.x0, view.y0, view.x1, view.y1);
    const uint32_t bg = view.background;
    // The colour is packed as alpha, red, green, blue from the top byte down: 0xFF336699 gives red
    // 0.2, green 0.4, blue 0.6 and alpha 1.
    glClearColor(((bg >> 16) & 0xFF) / 255.0f, ((bg >> 8) & 0xFF) / 255.0f, (bg & 0xFF) / 255.0f,
                 ((bg >> 24) & 0xFF) / 255.0f);
    // The clear has to precede the background picture, or it would wipe it out.
    Clear();
    if (view.backgroundPicture)
        rtgl::ShowBackground(*this, view.backgroundPicture);
    pipeline_->Begin(view);
    triangles_ = 0;
    return true;
}

bool XoOpenGLRenderer::DrawVertexData(XoVertexData* data, const RenderInfo_t& info, XoRenderState* state)
{
    // Data is only queued here; Flush or EndPass follows later. Outside a frame it is dropped, and
    // the call still reports success.
    if (pipeline_ && rendering_)
        pipeline_->Queue(data, info, state);
    return true;
}

bool XoOpenGLRenderer::FlushRender(DRenderContext* context)
{
    if (!context)
        return false;
    // Having no frame to flush is not an error; only a null context is.
    if (!pipeline_ || !rendering_)
        return true;
    MakeCurrent();
    pipeline_->Flush();
    return true;
}

bool XoOpenGLRenderer::EndRender(DRenderContext* context)
{
    if (!context)
        return false;
    if (pipeline_ && rendering_) {
        MakeCurrent();
        // Ends the pass before its triangles are counted, and before the overlay, which has to lie
        // on top of the scene.
        pipeline_->EndPass();
        triangles_ += pipeline_->GetStatistics().triangles;
        if (draw_fps_)
            DrawOverlay();
    }
    rendering_ = false;
    // A close waits until here because closing in mid-frame would take the pipeline and surface
    // away from the draw calls. A Present that follows finds no surface and skips the swap.
    if (close_requested_)
        Close();
    return true;
}

bool XoOpenGLRenderer::Present()
{
    begin_count_ = 0;
    if (surface_) {
        surface_->Swap();
    }
    ++frames_;
    int64_t now = 0;
    zeph::platform::QueryCounter(now);
    // The first call only starts the clock, since there is no earlier time to measure from.
    if (fps_time_ < 0) {
        fps_time_ = now;
        frames_ = 0;
    } else {
        // The counter runs in nanoseconds. The rate is renewed after at least one second: 90
        // frames in 1.5 seconds give 60, and fps_ keeps its old value in between.
        const double elapsed = static_cast<double>(now - fps_time_) / 1e9;
        if (elapsed >= 1.0) {
            fps_ = frames_ / elapsed;
            frames_ = 0;
            fps_time_ = now;
        }
    }
    return true;
}

void XoOpenGLRenderer::DrawOverlay()
{
    // One failed build is enough; without font_tried_ every frame would try again.
    if (!font_.GetTexture() && !font_tried_) {
        font_tried_ = true;
        font_.Build(log_);
    }
    const rtgl::PassStatistics& s = pipeline_->GetStatistics();
    // The font's own upload counts in the figures it shows.
    GLDEVTEXTURE* font = font_.GetTexture() ? pipeline_->Textures().FindOrMake(font_.GetTexture()) : nullptr;
    overlay_lines_.clear();
    char line[256];
    std::snprintf(line, sizeof line, "%.1ffps", fps_);
    overlay_lines_.emplace_back(line);
    const int32_t mem_vb = pipeline_->Buffers().GetMemory();
    const int32_t mem_tx = pipeline_->Textures().GetMemory();
    if (draw_stats_) {
        // The second figure is millions of triangles per second: 50000 triangles at 60 frames per
        // second print as 3.00.
        std::snprintf(line, sizeof line, "tri_count=%d; mtps=%.2f", triangles_, triangles_ * fps_ * 1e-6);
        overlay_lines_.emplace_back(line);
        std::snprintf(line, sizeof line, "opaque=%d, blended=%d, unique=%d, 2d=%d", s.opaque, s.blended, s.unique,
                      s.twoD);
        overlay_lines_.emplace_back(line);
        std::snprintf(line, sizeof line, "state_changes=%d", s.stateChanges);
        overlay_lines_.emplace_back(line);
        std::string wnd;
        std::snprintf(line, sizeof line, "wnd%s=%dx%d,bpp=%d,alpha=%d,depth=%d,stencil=%d", "", record_.width,
                      record_.height, surface_->colorBits, surface_->alphaBits, surface_->depthBits,
                      surface_->stencilBits);
        // Copied out because the same buffer is written again for the antialiasing suffix.
        wnd = line;
        if (surface_->multisamples >= 0)
            std::snprintf(line, sizeof line, ",aa=%dx", surface_->multisamples);
        else
            std::snprintf(line, sizeof line, ",aa=na");
        overlay_lines_.push_back(wnd + line);
        auto memory = [](const char* name, int32_t bytes) {
            char text[64];
            // Exactly one mebibyte still prints as 1024.00Kb; 1572864 bytes print as 1.50Mb.
            if (bytes <= 0x100000)
                std::snprintf(text, sizeof text, "%s=~%.2fKb", name, bytes / 1024.0);
            else
                std::snprintf(text, sizeof text, "%s=~%.2fMb", name, bytes / 1048576.0);
            return std::string(text);
        };
        overlay_lines_.push_back(memory("mem_vb", mem_vb) + "," + memory("mem_tx", mem_tx));
        std::snprintf(line, sizeof line, "passes=%d", s.passes);
        overlay_lines_.emplace_back(line);
    }
    allocated_memory_ = mem_vb + mem_tx;

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const int32_t width = static_cast<int32_t>(record_.width);
    const int32_t height = static_cast<int32_t>(record_.height);
    // Over the whole window, y downward from its top.
    glViewport(0, 0, width, height);
    pipeline_->Set2DProjection(width, height);
    // Together with the scale below this turns y into height - y: in a window 300 high, a line at
    // y = 2 lands at 298, just under the top edge.
    glTranslatef(0.0f, static_cast<float>(height), 0.0f);
    glScalef(1.0f, -1.0f, 1.0f);
    glDisable(GL_LIGHTING);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    // The flip of y reverses the winding of what is drawn, so culling could remove the glyphs.
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Without a font texture no text is drawn, but the lines and the memory figure above have been
    // updated all the same.
    if (GLDEVTEXTURE* entry = font) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        if (caps_.Has(rtgl::GLCaps::kMultitexture))
            glActiveTextureARB(GL_TEXTURE0_ARB);
        pipeline_->Textures().Bind(entry);
        // Generated texture coordinates would replace the glyphs' own.
        glDisable(GL_TEXTURE_GEN_S);
        glDisable(GL_TEXTURE_GEN_T);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        // Each byte of the text is added to this base to pick a display list, so 'A' calls list
        // base + 65.
        glListBase(font_.GetListBase());
        for (size_t i = 0; i < overlay_lines_.size(); ++i) {
            // Lines are 14 pixels apart, starting 2 below the top; the third one (i = 2) sits at y
            // = 30.
            const float y = 2.0f + 14.0f * static_cast<float>(i);
            const std::string& text = overlay_lines_[i];
            // The frame rate line is yellow, the others are green.
            const float colour[4] = {i == 0 ? 1.0f : 0.0f, 1.0f, 0.0f, 1.0f};
            // A dark copy goes first, one pixel right and down, as a shadow for the coloured text.
            // Each copy has its own matrix push, so movement made by the glyph lists does not
            // carry over.
            glColor4f(0.0f, 0.0f, 0.0f, 0.8f);
            glPushMatrix();
            glTranslatef(3.0f, y + 1.0f, 0.0f);
            glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.data());
            glPopMatrix();
            glColor4fv(colour);
            glPushMatrix();
            glTranslatef(2.0f, y, 0.0f);
            glCallLists(static_cast<GLsizei>(text.size()), GL_UNSIGNED_BYTE, text.data());
            glPopMatrix();
        }
    }
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// ---- the window ----------------------------------------------------------------

void XoOpenGLRenderer::PumpMessages(int32_t)
{
    if (!window_ || !window_->IsOwn())
        return;
    rtgl::WindowMessage message;
    if (window_->NextMessage(message))
        HandleMessage(message);
}

bool XoOpenGLRenderer::HandleMessage(const rtgl::WindowMessage& m)
{
    using rtgl::WindowMessage;
    // A disabled mouse is treated like a missing one; close requests are still handled.
    XoOpenGLMouse* mouse = mouse_ && mouse_->IsEnabled() ? mouse_ : nullptr;
    switch (m.kind) {
    case WindowMessage::kClose:
        close_requested_ = true;
        return true;
    case WindowMessage::kKeyDown:
    case WindowMessage::kKeyUp: {
        const bool down = m.kind == WindowMessage::kKeyDown;
        if (mouse) {
            // The general key code and both side keys set the same button.
            if (m.key == WindowMessage::kVkShift || m.key == WindowMessage::kVkLShift || m.key == WindowMessage::kVkRShift)
                mouse->_SetButton(XoOpenGLMouse::kShift, down);
            else if (m.key == WindowMessage::kVkControl || m.key == WindowMessage::kVkLControl ||
                     m.key == WindowMessage::kVkRControl)
                mouse->_SetButton(XoOpenGLMouse::kCtrl, down);
        }
        return close_requested_;
    }
    case WindowMessage::kMouseMove:
    case WindowMessage::kButtonDown:
    case WindowMessage::kButtonUp:
    case WindowMessage::kDoubleClick:
        if (mouse) {
            // Only set here; nothing in this class clears it again.
            if (m.kind == WindowMessage::kDoubleClick)
                mouse->_SetButton(XoOpenGLMouse::kDblClick, true);
            // The buttons are taken from the state sent with every mouse message rather than from
            // its kind, so a press or release that was missed is made good by the next message.
            mouse->_SetButton(XoOpenGLMouse::kLeft, (m.keyState & WindowMessage::kLeft) != 0);
            mouse->_SetButton(XoOpenGLMouse::kRight, (m.keyState & WindowMessage::kRight) != 0);
            mouse->_SetButton(XoOpenGLMouse::kMiddle, (m.keyState & WindowMessage::kMiddle) != 0);
            mouse->_SetButton(XoOpenGLMouse::kShift, (m.keyState & WindowMessage::kShift) != 0);
            mouse->_SetButton(XoOpenGLMouse::kCtrl, (m.keyState & WindowMessage::kControl) != 0);
            // Sent after the buttons, so the mouse already holds their new state when the position
            // arrives, along with the window size it relates to.
            mouse->_SetPosition(m.x, m.y, static_cast<int32_t>(record_.width), static_cast<int32_t>(record_.height));
        }
        return false;
    default:
        return false;
    }
}
