// w9_HiResShotHandler: "hiresshot [w h]" (any case) saves a picture of the
// user's view at w x h pixels (1024 x 768 without numbers), larger than the
// window: the view is drawn in 256 x 256 tiles into an off-screen target of
// the render device (the view's own device when there is none), each tile
// one part of the camera's view plane, and the tiles are joined into one
// picture. The file is named in the save dialog and written as PNG through
// "zephPNG.XoPNGExport" when that exporter exists (the name's extension
// becomes ".png"), else as JPEG of quality 100. A side must be 1 to 16384
// pixels. 3D thread only; no frame is drawn while a shot runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/types/DBitmap.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"

class DViewport;

ZEPH_CLASS_DESC(w9_HiResShotHandler)

class HXFEATURES_EXPORT w9_HiResShotHandler : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(w9_HiResShotHandler)

    static constexpr int32_t kMaxSide = 16384;
    static constexpr int32_t kTileSide = 256;

    w9_HiResShotHandler() = default;

    bool OnInput(int32_t id, const void* data) override;

    // The view drawn at width x height pixels; null (with the reason in the
    // error log or a debug line) when it cannot be. `tiles` (optional)
    // receives the size of the last tile's kept part and the tile counts.
    struct TileReport {
        int32_t columns = 0, rows = 0, last_width = 0, last_height = 0, tile_width = 0, tile_height = 0;
    };
    static std::unique_ptr<zephTypes::DBitmap> Render(DViewport& view, int32_t width, int32_t height,
                                                      TileReport* tiles = nullptr);
    // Writes the picture under the name: PNG (the name's extension made
    // ".png") when the PNG exporter (a class name) exists, else JPEG of
    // quality 100. The file written, or empty when nothing was.
    static std::string Save(std::unique_ptr<zephTypes::DBitmap> picture, const std::string& name,
                            const char* png_exporter = "zephPNG.XoPNGExport");
    // The name with its last extension "jpg" (any case) made "png" in the
    // same case; other names as they are.
    static std::string PngName(const std::string& name);

private:
    void TakeShot();

    int32_t width_ = 1024;
    int32_t height_ = 768;
};
