// Hx3dMap: an overview map over the view, in a square of +-0.95 viewport
// units at its centre: the walls of the world as grey lines and the avatars
// as red arrows, seen from above, centred on the user's own avatar and
// turning with it. The walls are found once in the world's geometry (again
// when the world changes: a new child count, the entity service's content
// message for the world, the scene-loaded event, "3DMAP update"); lines and
// arrows are drawn anew every frame. A world without walls removes the map
// from its user. Commands ("3DMAP " and "SCALE " as written):
//   3DMAP update        find the walls again
//   3DMAP SCALE f       1/f world units per viewport unit (f at least 0.1)
// 3D thread only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/render/DVertexDataFiller.h"
#include "core/types/Color.h"
#include "core/types/DTransform.h"
#include "core/types/Vector3.h"
#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"

class XoGeometry;

namespace hxfeatures {

// Whether the triangle stands upright (the y of its unit normal below
// 2^-16 in magnitude) and is taller than `min_height`.
HXFEATURES_EXPORT bool IsMapWall(const zephTypes::Vector3& a, const zephTypes::Vector3& b,
                                 const zephTypes::Vector3& c, float min_height, float shade);

// Clips the segment (x and y) to the square of half size h: false when both
// ends lie beyond the same side; otherwise the ends beyond an edge are
// moved along the segment onto it, left, bottom, right and top in turn.
HXFEATURES_EXPORT bool ClipToSquare(zephTypes::Vector3& a, zephTypes::Vector3& b, float h);

} // namespace hxfeatures

ZEPH_CLASS_DESC(Hx3dMap)

class HXFEATURES_EXPORT Hx3dMap : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(Hx3dMap)

    Hx3dMap() = default;
    Hx3dMap(const Hx3dMap&) = delete;
    Hx3dMap& operator=(const Hx3dMap&) = delete;
    // The map leaves the viewport.
    ~Hx3dMap() override;

    void OnMessage(int32_t msg, void* data) override;
    void OnFrame(float seconds) override;
    bool OnInput(int32_t id, const void* data) override;

    XoGeometry* GetMapGeometry() const { return map_.get(); }
    float GetMapScale() const { return map_scale_; }
    int32_t GetWallCount() const { return static_cast<int32_t>(walls_.size()); }
    int32_t GetRebuildCount() const { return rebuilds_; }
    // This frame's arrows (two triangles each) and wall lines.
    XoVertexData* GetMarkers() const { return marker_filler_.GetVertexData(); }
    XoVertexData* GetWallLines() const { return wall_line_filler_.GetVertexData(); }

private:
    using Triangle = std::array<zephTypes::Vector3, 3>;

    void CreateMapGeometry();
    void RebuildWalls();
    void DrawAvatars(const zephTypes::DTransform& own);
    // One arrow for an avatar at that pose, when it lies on the map.
    void DrawArrow(const zephTypes::DTransform& own, const zephTypes::DTransform& avatar);
    void DrawWalls(const zephTypes::DTransform& own);
    void ReleaseMap();

    StrongPtr<XoGeometry> map_;
    DTriFiller marker_filler_;
    // The wall triangles of the world, in world coordinates.
    std::vector<Triangle> walls_;
    DLinesFiller wall_line_filler_;
    DLinesFiller frame_filler_;
    int32_t world_child_count_ = 0;
    float frame_half_size_ = 0.95f;
    float map_scale_ = 0.1f;
    float marker_size_ = 0.03f;
    float min_wall_height_ = 0.05f;
    float wall_shade_ = 0.16806723f;
    zephTypes::DColorA frame_color_{0.0f, 1.0f, 1.0f, 1.0f};
    zephTypes::DColorA marker_color_{1.0f, 0.0f, 0.0f, 1.0f};
    zephTypes::DColorA wall_color_{1.0f, 1.0f, 1.0f, 1.0f};
    int32_t rebuilds_ = 0;
};
