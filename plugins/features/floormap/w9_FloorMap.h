// w9_FloorMap: a 2D plan of the floor beside the view, with markers for the
// own avatar and the others on the same floor; a click on the plan walks
// the avatar there. It loads the plan (a BMP through the toolkit's bitmap
// importer) and its calibration file (the plan's name plus ".dat"), and
// keeps its window (w9_FloorMapWindow) docked in a map host window of this
// process (platform/DockWindows.h), searching again every 1.5 s while it
// has none, and moving to the first one a search would choose when it is
// shown again. Commands, without regard to case:
//   MAP LOAD name                 the plan (a bare name is found along MapDir)
//   MAP ATTACH window             docks into that map host window
//   MAP ACTIVE 0|1                shows the map frame by frame, or stops
//   SET PUPPET DISPLAY NAME name  the own marker's name
// 3D thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"
#include "plugins/features/floormap/FloorMapMath.h"
#include "plugins/features/floormap/FloorMapPaint.h"
#include "plugins/features/floormap/w9_FloorMapWindow.h"

class HxPuppet;

namespace hxfeatures::floormap {

inline constexpr const char* kDockClass = "Orvane.HostWnd";
inline constexpr const char* kFrameTitle = "Floor Map";
// The first registered map host window that holds no floor map yet, or 0.
HXFEATURES_EXPORT uint32_t FindDockWindow();

} // namespace hxfeatures::floormap

ZEPH_CLASS_DESC(w9_FloorMap)

class HXFEATURES_EXPORT w9_FloorMap : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(w9_FloorMap)

    w9_FloorMap();
    ~w9_FloorMap() override;
    w9_FloorMap(const w9_FloorMap&) = delete;
    w9_FloorMap& operator=(const w9_FloorMap&) = delete;

    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;
    void Generate() override;

    // The avatar's bitmap pixel: its camera's place when it is the own
    // avatar with a camera, else its own.
    hxfeatures::floormap::Point WorldToMap(HxPuppet* avatar) const;
    // A walk to bitmap pixel (px, py): "GOTO XZ x z" to the user.
    void MapClickToGoto(int32_t px, int32_t py);
    // The window the user's view draws into (its render target's
    // "WindowHandle"), when it is one of this process's; else 0.
    uint32_t ViewWindow() const;
    // What the control shows now.
    hxfeatures::floormap::MapPicture Picture(float zoom, const std::string& own_name, bool show_others) const;

    bool HasMap() const { return map_ != nullptr; }
    int32_t MapWidth() const;
    int32_t MapHeight() const;
    cairo_surface_t* MapSurface() const { return map_; }
    const hxfeatures::floormap::Calibration& GetCalibration() const { return calibration_; }
    bool IsActive() const { return active_; }
    w9_FloorMapWindow& GetWindow() { return window_; }
    const std::string& GetMapPath() const { return map_path_; }
    // Counts the loads, so that pictures made from a map are made anew.
    uint32_t LoadCount() const { return loads_; }

private:
    void LoadMap(const std::string& name);
    void FreeMap();
    void Attach(uint32_t host);
    void DockInFirstWindow();

    w9_FloorMapWindow window_;
    cairo_surface_t* map_ = nullptr;
    std::string map_path_;
    float total_time_ = 0.0f;
    float last_search_ = 0.0f;
    hxfeatures::floormap::Calibration calibration_;
    bool active_ = true;
    uint32_t loads_ = 0;
};
