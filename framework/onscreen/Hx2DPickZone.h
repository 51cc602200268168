// Hx2DPickZone: a rectangle of the screen (normalised coordinates, x and y
// from -1 to 1, y upwards) that the user's picking treats as taken before it
// picks into the scene. An on-screen button keeps one equal to its face;
// other features make their own and register them with HxUser::AddPickZone,
// optionally naming the entity that a pick inside the rectangle returns.
// The zone and its user are linked both ways, so the deletion of either
// reaches the other.
#pragma once

#include <limits>

#include "core/object/SafePtr.h"
#include "core/object/XoAggregated.h"
#include "framework/HxExport.h"

class XoEntity;

ZEPH_CLASS_DESC(Hx2DPickZone)

class HXCORE_EXPORT Hx2DPickZone : public XoAggregated {
    ZEPH_DECLARE_CLASS(Hx2DPickZone)

    // Empty: every minimum above its maximum, so no point lies in it.
    Hx2DPickZone() = default;
    ~Hx2DPickZone() override;

    // Bounds included; a NaN coordinate lies in no zone.
    bool Contains(float x, float y) const { return min_x <= x && x <= max_x && min_y <= y && y <= max_y; }

    float min_x = std::numeric_limits<float>::max();
    float max_x = std::numeric_limits<float>::lowest();
    float min_y = std::numeric_limits<float>::max();
    float max_y = std::numeric_limits<float>::lowest();
    // What a pick inside returns (none for a button's zone).
    SafePtr<XoEntity> entity;
};
