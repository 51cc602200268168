/*
 * Turns text commands, frames and clicks into a floor plan docked in a host window. LoadMap finds
 * the bitmap and its ".dat" calibration; WorldToMap and MapClickToGoto use that calibration in
 * opposite directions, and Picture gathers the plan and the markers for painting. OnFrame drives
 * the window's events and repainting and, while undocked, looks for a host every 1.5 seconds. The
 * handler owns map_ and lends it to pictures, so a picture must not outlive the next load.
 */
#include "plugins/features/floormap/w9_FloorMap.h"

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoCamera.h"
#include "core/stream/XoBitmapIO.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/puppetviz/HxPuppetViz.h"
#include "framework/user/HxUser.h"
#include "platform/DockWindows.h"
#include "platform/WindowInput.h"
#include "plugins/features/CommandText.h"
#include "plugins/features/platform/X11Display.h"
#include "support/FileSearch.h"

HXFEATURES_IMPLEMENT_CLASS(w9_FloorMap, HxUserInputHandler, "2D FloorMap", "HxFeatures", CR_Lume)

namespace fm = hxfeatures::floormap;

namespace hxfeatures::floormap {

uint32_t FindDockWindow()
{
    // Only this process's map host windows: pages' first, then the host's
    // own (hidden or not). One that holds a floor map already is taken.
    for (uint32_t window : zeph::platform::DockWindows())
        if (x11::WindowExists(window) && !x11::HasChildTitled(window, kFrameTitle))
            return window;
    return 0;
}

} // namespace hxfeatures::floormap

namespace {

constexpr float kSearchInterval = 1.5f;
constexpr size_t kMaxName = 255;

// The world place a marker stands for.
zephTypes::Vector3 PlaceOf(HxPuppet* avatar)
{
    // With a camera, the camera's origin in world space; otherwise the avatar's own position.
    if (XoCamera* camera = avatar->GetCamera())
        return camera->TransformToWorld(zephTypes::Vector3(0.0f, 0.0f, 0.0f));
    return avatar->GetWorldPosition();
}

// The map's angle for the avatar's heading: 0 up the bitmap, growing
// clockwise; world +z is up the bitmap.
float MapAzimuth(HxPuppet* avatar)
{
    const zephTypes::Vector3 d = avatar->GetWorldDirection();
    // Looking straight up or down leaves no heading on the plan, which counts as up the bitmap.
    if (d.x == 0.0f && d.z == 0.0f)
        return 0.0f;
    // Heading +z gives atan2(-1, 0) = -pi/2, plus pi/2 is 0, up. Heading +x gives 0 + pi/2, a
    // quarter turn clockwise.
    return std::atan2(-d.z, d.x) + 1.5707963f;
}

} // namespace

w9_FloorMap::w9_FloorMap() : window_(this) {}

w9_FloorMap::~w9_FloorMap()
{
    FreeMap();
    window_.Destroy();
}

void w9_FloorMap::FreeMap()
{
    // Counts on each call, even without a map. The pointer alone cannot tell two plans apart, as a
    // new surface may get the address of a freed one.
    ++loads_;
    if (map_)
        cairo_surface_destroy(map_);
    map_ = nullptr;
}

int32_t w9_FloorMap::MapWidth() const { return map_ ? cairo_image_surface_get_width(map_) : 0; }
int32_t w9_FloorMap::MapHeight() const { return map_ ? cairo_image_surface_get_height(map_) : 0; }

void w9_FloorMap::Generate()
{
    // Both times restart together, because OnFrame compares their difference.
    total_time_ = 0.0f;
    last_search_ = 0.0f;
    FreeMap();
    calibration_ = {};
    // Searches at once instead of waiting for the first interval to pass.
    if (const uint32_t host = fm::FindDockWindow())
        Attach(host);
    const char* name = hxfeatures::AppVariable("DisplayName");
    if (name && *name)
        window_.Ctrl().SetOwnName(std::string(name).substr(0, kMaxName));
}

void w9_FloorMap::Attach(uint32_t host)
{
    window_.FloorMapAttach(host);
}

// Shown: the map moves to the first window a search would choose now. At
// start-up it may have docked into the host's own window (hidden then)
// before a page made its map host window, and a docked map never searches
// again.
void w9_FloorMap::DockInFirstWindow()
{
    for (uint32_t window : zeph::platform::DockWindows()) {
        // Must come before the title check: the current parent already holds a floor map frame, so
        // it would be passed over and the map would move to a later window.
        if (window_.Exists() && window == window_.Parent())
            return;
        if (hxfeatures::x11::WindowExists(window) && !hxfeatures::x11::HasChildTitled(window, fm::kFrameTitle)) {
            Attach(window);
            if (map_)
                window_.ReapplySlider();
            return;
        }
    }
}

// Returns true for the commands it knows, even when their value is refused, and false for all
// other input.
bool w9_FloorMap::OnInput(int32_t id, const void* data)
{
    if (id != HXMSG_TEXT || !data)
        return false;
    const std::string_view text(static_cast<const char*>(data));
    // Call it only after the word has matched; substr throws when the text is shorter than the
    // word.
    auto rest = [&](std::string_view word) { return std::string(text.substr(word.size(), hxfeatures::kMaxCommandText)); };
    if (hxfeatures::StartsWithNoCase(text, "MAP LOAD ")) {
        LoadMap(rest("MAP LOAD "));
        window_.ReapplySlider();
        window_.Relayout();
        return true;
    }
    if (hxfeatures::StartsWithNoCase(text, "MAP ATTACH ")) {
        const std::optional<uint32_t> host = fm::ParseWindowId(rest("MAP ATTACH "));
        if (!host || *host == 0)
            return true;
        // Only a map host window of this process receives the map and its
        // clicks.
        if (!zeph::platform::IsDockWindow(*host)) {
            zeph_Debug("w9_FloorMap: %u is no map host window of this program", *host);
            return true;
        }
        Attach(*host);
        return true;
    }
    if (hxfeatures::StartsWithNoCase(text, "MAP ACTIVE ")) {
        const std::string value = rest("MAP ACTIVE ");
        // A value that does not parse gives an empty optional, which never equals 1, so it makes
        // the map inactive.
        active_ = fm::ParseWindowId(value) == std::optional<uint32_t>(1);
        if (active_)
            DockInFirstWindow();
        return true;
    }
    if (hxfeatures::StartsWithNoCase(text, "SET PUPPET DISPLAY NAME ")) {
        window_.Ctrl().SetOwnName(rest("SET PUPPET DISPLAY NAME "));
        return true;
    }
    return false;
}

void w9_FloorMap::LoadMap(const std::string& name)
{
    // The old plan goes first, so a failed load leaves no map rather than the previous one.
    FreeMap();
    std::string path;
    if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) {
        // A path: its real spelling when it exists, else as written (for
        // the warning).
        if (!zephTypes::DFindFileOnPath(path, name.c_str(), ""))
            path = name;
    } else {
        // A name that is not found leaves path empty, which skips the import and ends in the
        // warning.
        const char* folders = hxfeatures::AppVariable("MapDir");
        zephTypes::DFindFileOnPath(path, name.c_str(), folders ? folders : "");
    }
    map_path_ = path;
    // Follows the plan's name, "plan.bmp" to "plan.bmp.dat", and is replaced even when the import
    // below fails.
    calibration_ = path.empty() ? fm::Calibration{} : fm::ReadCalibration(path + ".dat");

    bool loaded = false;
    if (!path.empty()) {
        StrongPtr<XoBitmapIO> importer = new XoBitmapIO;
        // Failures are reported here, once.
        importer->ChangeVerbose(-100);
        if (importer->Import(path.c_str())) {
            // The pixels are read only between Lock and Unlock.
            if (XoTexture* texture = importer->GetTexture(); texture && texture->Lock()) {
                if (const zephTypes::DBitmap* bitmap = texture->GetData())
                    map_ = fm::MapSurfaceFromPixels(reinterpret_cast<const uint32_t*>(bitmap->GetPixels()),
                                                    bitmap->GetWidth(), bitmap->GetHeight());
                texture->Unlock();
            }
        }
        loaded = map_ != nullptr;
    }
    if (loaded) {
        zeph_Debug("w9_FloorMap: map loaded from \"%s\"", path.c_str());
    } else {
        const std::string warning = "w9_FloorMap: failed to load map from \"" + path + "\"";
        zeph_Warning(warning.c_str());
    }
}

void w9_FloorMap::OnFrame(float seconds)
{
    // An inactive map handles no events, does not repaint and does not count time.
    if (!active_)
        return;
    // A NaN or infinity would stay in total_time_ for good, and the comparison below would then
    // stop working.
    if (!std::isfinite(seconds)) {
        seconds = 0.0f;
        zeph_Debug("InfInd dt in floormap");
    }
    total_time_ += seconds;
    window_.ProcessEvents();
    window_.Repaint();
    if (total_time_ - last_search_ >= kSearchInterval && !window_.Exists()) {
        // Set before the search, so a search without a result also waits a full interval.
        last_search_ = total_time_;
        if (const uint32_t host = fm::FindDockWindow()) {
            Attach(host);
            if (map_)
                window_.ReapplySlider();
        }
    }
}

fm::Point w9_FloorMap::WorldToMap(HxPuppet* avatar) const
{
    if (!avatar)
        return {};
    const zephTypes::Vector3 p = PlaceOf(avatar);
    // Height plays no part: the plan shows x and z.
    return fm::WorldToMapPixel(calibration_, MapWidth(), MapHeight(), p.x, p.z);
}

void w9_FloorMap::MapClickToGoto(int32_t px, int32_t py)
{
    HxUser* user = GetUser();
    if (!user || !user->GetPuppet())
        return;
    const fm::Point world = fm::MapPixelToWorld(calibration_, MapWidth(), MapHeight(), static_cast<float>(px),
                                                static_cast<float>(py));
    // Large enough for any two floats: each takes at most 47 characters with %f, so the text needs
    // no more than 104 bytes with its end.
    char text[128];
    std::snprintf(text, sizeof text, "GOTO XZ %f %f", static_cast<double>(world.x), static_cast<double>(world.y));
    user->Notify(HXMSG_TEXT, text);
}

uint32_t w9_FloorMap::ViewWindow() const
{
    // Each link of this chain may be missing, and the answer is then 0.
    HxUser* user = GetUser();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    XoRenderTarget* target = spectator ? spectator->GetVideoDevice() : nullptr;
    DProperty* window = target ? target->GetPropertyByName("WindowHandle") : nullptr;
    if (!window)
        return 0;
    // Only this process's own windows: the keyboard never goes to another
    // program's.
    const unsigned long id = std::strtoul(window->ToString().c_str(), nullptr, 0);
    // The range is checked before the cast, or with 64-bit longs 4294967297 would turn into window
    // 1.
    return id <= UINT32_MAX && zeph::platform::IsOwnWindow(static_cast<uint32_t>(id)) ? static_cast<uint32_t>(id) : 0;
}

fm::MapPicture w9_FloorMap::Picture(float zoom, const std::string& own_name, bool show_others) const
{
    fm::MapPicture picture;
    picture.zoom = zoom;
    // Without a plan only the zoom is set, and the painter shows its text for a missing map.
    if (!map_)
        return picture;
    picture.map = map_;
    HxUser* user = GetUser();
    HxPuppet* own = user ? user->GetPuppet() : nullptr;
    if (own)
        picture.own = WorldToMap(own);
    // The others this user may see, from the visualisation handler; none
    // without it.
    auto* viz = show_others ? static_cast<HxPuppetViz*>(FindHandler(&HxPuppetViz::_CD)) : nullptr;
    if (viz) {
        std::vector<fm::OtherAvatar> others;
        for (HxPuppet* avatar : viz->GetPuppets()) {
            // The own avatar gets its marker separately at the end.
            if (!avatar || avatar == own)
                continue;
            fm::OtherAvatar other;
            other.marker = {WorldToMap(avatar), MapAzimuth(avatar), std::string(avatar->GetDisplayName()).substr(0, kMaxName),
                            false};
            other.y = PlaceOf(avatar).y;
            other.loaded = avatar->IsLoaded();
            others.push_back(std::move(other));
        }
        // Other avatars are judged by their height relative to this one; without an own avatar it
        // counts as 0.
        const float own_y = own ? PlaceOf(own).y : 0.0f;
        fm::AddOtherMarkers(picture, own_y, others);
    }
    if (own)
        picture.markers.push_back({picture.own, MapAzimuth(own), own_name, true});
    return picture;
}
