/*
 * Answers one text command by drawing the user's view in tiles and writing the joined picture to
 * an image file. OnInput checks the command and its origin and settles the size, then TakeShot
 * asks for a file name, has Render build the bitmap and passes it to Save. The last accepted size
 * stays in the handler, so a later command can leave out a number. Render and Save use nothing of
 * the handler's state and can be called without one.
 */
#include "plugins/features/controls/w9_HiResShotHandler.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <optional>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephDevices.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/kernel/Zeph.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoTexture.h"
#include "core/stream/XoBitmapIO.h"
#include "framework/HxMessages.h"
#include "framework/user/HxUser.h"
#include "platform/SaveDialog.h"

HXFEATURES_IMPLEMENT_CLASS(w9_HiResShotHandler, HxUserInputHandler, "Skylume HiRes Screenshot", "HxFeatures",
                           CR_Mosk)

using zephTypes::DBitmap;

namespace {

// The host's main window, which owns the dialog; 0 for the root window.
uint64_t MainWindow()
{
    XoBasic* com = zeph_GetServiceByName("XoCOMService");
    auto* object = zeph_cast<XoInterface>(com);
    DProperty* window = object ? object->GetPropertyByName("MainHWND") : nullptr;
    if (!window)
        return 0;
    // Base 0 lets the property's text be decimal or hexadecimal with a 0x prefix.
    return std::strtoull(window->ToString().c_str(), nullptr, 0);
}

// A property the object lacks reads as 0, the same as one whose text is not a number.
int32_t IntProperty(XoInterface* object, const char* name)
{
    DProperty* property = object->GetPropertyByName(name);
    return property ? static_cast<int32_t>(std::strtol(property->ToString().c_str(), nullptr, 0)) : 0;
}

StrongPtr<XoBitmapExport> CreateExporter(const char* name)
{
    XoBasic* made = zeph_CreateClassByName(name);
    StrongPtr<XoBitmapExport> exporter = zeph_cast<XoBitmapExport>(made);
    // An object of another class was not taken over by the strong pointer, so it is deleted here
    // or it would leak.
    if (made && !exporter)
        made->Delete();
    return exporter;
}

// Gives the device back when the shot ends, however it ends.
struct DeviceLease {
    // Set only for a device that Render obtained itself; a view's own device must never be put
    // here, since it would be released under the view.
    XoRenderTarget* device = nullptr;
    ~DeviceLease()
    {
        if (device)
            zeph_ReleaseDevice(device);
    }
};

} // namespace

bool w9_HiResShotHandler::OnInput(int32_t id, const void* data)
{
    if (id != HXMSG_TEXT || !data)
        return false;
    // Works on a copy because the text is put in lower case; the cast to unsigned char matters
    // because tolower is undefined for negative values.
    std::string text = static_cast<const char*>(data);
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Only the first nine characters are compared, so "hiresshot800 600" works without a space
    // after the word.
    if (text.compare(0, 9, "hiresshot") != 0)
        return false;
    // The save dialog holds the 3D thread until it is answered: a model's
    // or a peer's text must not open it (the rule of the snapshot dialog).
    if (HxUser* user = GetUser(); user && !HxAllows(user->GetOrigin(), HxOrigin::Page)) {
        zeph_Debug("HIRESSHOT: hiresshot refused: its origin is %s", HxOriginName(user->GetOrigin()));
        return true;
    }
    const std::string rest = text.substr(9);
    // 64 bits, so that no size wraps into a small one.
    long long w = width_, h = height_;
    // The bare word goes back to the default size instead of repeating the last one. After
    // "hiresshot 2000 1000", "hiresshot 3000" gives 3000 x 1000, while "hiresshot" gives 1024 x
    // 768.
    if (rest.empty()) {
        w = 1024;
        h = 768;
    } else {
        // Two numbers; one that cannot be read keeps the last size's value
        // (strtoll saturates, so a huge one stays huge).
        const char* p = rest.c_str();
        char* end = nullptr;
        const long long first = std::strtoll(p, &end, 10);
        // An unmoved end pointer means no number was read; the second number is looked for only
        // after a first one.
        if (end != p) {
            w = first;
            p = end;
            const long long second = std::strtoll(p, &end, 10);
            if (end != p)
                h = second;
        }
    }
    // The check comes before the narrowing to 32 bits and before the members are set, so a refused
    // size leaves the last accepted one in place.
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide) {
        zeph_Error(zephTypes::String::Format("HIRESSHOT: a picture of %lld x %lld pixels cannot be taken; a side must "
                                             "be 1 to %d pixels",
                                             w, h, kMaxSide)
                       .c_str());
        return true;
    }
    // Stored before the dialog opens, so the size is remembered even if the user cancels.
    width_ = static_cast<int32_t>(w);
    height_ = static_cast<int32_t>(h);
    TakeShot();
    return true;
}

void w9_HiResShotHandler::TakeShot()
{
    HxUser* user = GetUser();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    if (!spectator)
        return;
    zeph::platform::SaveDialogRequest request;
    request.title = "Save Snapshot As....";
    request.filter_name = "Image files (*.jpg)";
    request.filter_pattern = "*.jpg";
    request.default_extension = "jpg";
    request.owner = MainWindow();
    // The name is asked for before anything is drawn, so a cancelled dialog costs no rendering.
    std::optional<std::string> name = zeph::platform::SaveFileDialog(request);
    if (!name || name->empty())
        return;
    if (name->size() > 255)
        name->resize(255);
    std::unique_ptr<DBitmap> picture = Render(spectator->GetViewport(), width_, height_);
    if (picture)
        Save(std::move(picture), *name);
}

std::unique_ptr<DBitmap> w9_HiResShotHandler::Render(DViewport& view, int32_t width, int32_t height,
                                                     TileReport* tiles)
{
    // Declared before the viewport copy, so it is destroyed after it: the device is not released
    // while the copy still refers to it.
    DeviceLease lease;
    XoRenderTarget* device = nullptr;
    if (XoDevice* obtained = zeph_ObtainDevice(XoRenderTarget::_ID, false)) {
        // The lease takes the device before Open is tried, so a device that fails to open is given
        // back too.
        lease.device = static_cast<XoRenderTarget*>(obtained);
        lease.device->SetProperty("Offscreen", 1);
        lease.device->SetProperty("Width", kTileSide);
        lease.device->SetProperty("Height", kTileSide);
        lease.device->SetProperty("Bpp", 24);
        // No alpha plane: under Mesa's software renderer an off-screen
        // target with one fails with a fatal X error (BadMatch) at its first
        // frame, and the shot is opaque anyway.
        lease.device->SetProperty("Alpha", 0);
        if (lease.device->Open())
            device = lease.device;
        else
            zeph_Debug("HIRESSHOT: the renderer cannot go offscreen.");
    }
    if (!device) {
        device = view.GetDevice();
        if (!device) {
            zeph_Error("HIRESSHOT: couldn't get a render target.");
            return nullptr;
        }
        zeph_Debug("HIRESSHOT: using 'normal' renderer. The results may be corrupted in the overlapped areas of the "
                   "window.");
    }
    // The tile size is what the device reports, not what was asked for; with the view's own device
    // it need not be 256 x 256.
    int32_t tw = 0, th = 0;
    if (!device->GetResolution(tw, th) || tw < 1 || th < 1) {
        zeph_Debug("HIRESSHOT: cannot get a good buffer to render.");
        return nullptr;
    }
    auto picture = std::make_unique<DBitmap>();
    if (!picture->Create(width, height)) {
        zeph_Error("HIRESSHOT: out of memory");
        return nullptr;
    }
    picture->SetAlpha(false);
    zeph_Debug("HIRESSHOT: taking screenshot %dx%d ...", width, height);

    // No frame rate or statistics on the tiles.
    const int32_t draw_fps = IntProperty(device, "DrawFPS");
    // Both settings are read before they are cleared, since the device may be the one that draws
    // the window. No return may be added between here and the restoring calls at the end.
    const int32_t draw_stats = IntProperty(device, "DrawStats");
    device->SetProperty("DrawFPS", 0);
    device->SetProperty("DrawStats", 0);

    // Rounded up so that a partial tile covers the remainder: 1000 pixels in tiles of 256 need
    // 1255 / 256 = 4 columns.
    const int32_t nx = (width + tw - 1) / tw, ny = (height + th - 1) / th;
    const float a = static_cast<float>(width) / static_cast<float>(height);
    // The longer side spans -1 to 1 and the shorter one is scaled by the aspect, which keeps
    // pixels square. 1024 x 768 gives y from -0.75 to 0.75; 600 x 800 gives x from -0.75 to 0.75.
    const float xmin = a > 1.0f ? -1.0f : -a, xmax = -xmin;
    const float ymin = a > 1.0f ? -1.0f / a : -1.0f, ymax = -ymin;
    // The part of the view plane one full tile covers: for 1024 pixels and tiles of 256 about 2 *
    // 256 / 1024 = 0.5. The last tile may reach past the edge, and the copying below drops that
    // part.
    const float sx = ((xmax - xmin) + 1.1920929e-7f) * static_cast<float>(tw) / static_cast<float>(width);
    const float sy = ((ymax - ymin) + 1.1920929e-7f) * static_cast<float>(th) / static_cast<float>(height);

    // The device and the rectangles are changed on a copy, so the user's view keeps its own.
    DViewport copy(view);
    copy.SetDevice(device);
    if (tiles)
        *tiles = {nx, ny, 0, 0, tw, th};
    for (int32_t j = 0; j < ny; ++j) {
        // Tiles run from the top down, matching the picture's rows, so y falls as j grows.
        const float y_top = ymax - static_cast<float>(j) * sy;
        for (int32_t i = 0; i < nx; ++i) {
            const float x_left = xmin + static_cast<float>(i) * sx;
            copy.SetViewportRect(-1.0f, -1.0f, 1.0f, 1.0f);
            copy.SetDeviceRect(0, 0, tw, th);
            copy.SetCameraRect(x_left, y_top, x_left + sx, y_top - sy);
            copy.Render();
            std::unique_ptr<DBitmap> tile = device->GrabBitmap(0, 0, tw, th);
            if (!tile) {
                zeph_Debug("HIRESSHOT: tile %d,%d could not be read back; it stays black", i, j);
                continue;
            }
            if (tile->HasAlpha())
                picture->SetAlpha(true);
            // The last column and row keep only what lies inside the picture.
            const int32_t keep_w = std::min({tile->GetWidth(), tw, width - i * tw});
            const int32_t keep_h = std::min({tile->GetHeight(), th, height - j * th});
            for (int32_t y = 0; y < keep_h; ++y) {
                const zephTypes::Color32* from = tile->GetRow(y);
                zephTypes::Color32* to = picture->GetRow(j * th + y) + i * tw;
                std::copy(from, from + keep_w, to);
            }
            // The kept size stays 0 x 0 in the report when the last tile could not be read back.
            if (tiles && i == nx - 1 && j == ny - 1) {
                tiles->last_width = keep_w;
                tiles->last_height = keep_h;
            }
        }
    }
    device->SetProperty("DrawFPS", draw_fps);
    device->SetProperty("DrawStats", draw_stats);
    zeph_Debug("HIRESSHOT: done.");
    return picture;
}

std::string w9_HiResShotHandler::PngName(const std::string& name)
{
    const size_t dot = name.rfind('.');
    const size_t slash = name.find_last_of("/\\");
    // A dot before the last slash belongs to a folder, as in "a.b/shot". The length test wants
    // three letters after the dot: in "shot.jpg" 8 - 4 = 4.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || name.size() - dot != 4)
        return name;
    std::string extension = name.substr(dot + 1);
    if (extension == "jpg")
        extension = "png";
    else if (extension == "JPG")
        extension = "PNG";
    else
        return name;
    return name.substr(0, dot + 1) + extension;
}

std::string w9_HiResShotHandler::Save(std::unique_ptr<DBitmap> picture, const std::string& name,
                                      const char* png_exporter)
{
    // Read before the picture is moved into the texture, after which the pointer is null.
    const bool alpha = picture->HasAlpha();
    StrongPtr<XoTexture> texture = new XoTexture;
    texture->SetData(std::move(picture));
    texture->SetACG(alpha ? 8 : 0, texture->GetColorQuality(), texture->IsGrayscale());
    if (StrongPtr<XoBitmapExport> png = CreateExporter(png_exporter)) {
        const std::string file = PngName(name);
        // The format depends on whether the exporter exists: a PNG export that fails returns an
        // empty name and does not fall back to JPEG.
        return png->Export(file.c_str(), texture.get()) ? file : std::string();
    }
    StrongPtr<XoBitmapExport> jpeg = CreateExporter("XoJpegExport");
    if (!jpeg) {
        zeph_Error("HIRESSHOT: cannot get a jpeg exporter.");
        return {};
    }
    jpeg->SetProperty("Quality", 100);
    return jpeg->Export(name.c_str(), texture.get()) ? name : std::string();
}
