// XoObjectBlinker: highlights an entity of the scene by swapping its render
// state (or its children's) for a highlight render state that paints it in
// one colour, steadily or blinking, and puts the saved states back when the
// highlight ends. Several blinkers may target one entity: the entity carries
// an XoObjectBlinkerED listing them, the newest is active and the older ones
// pause until it is cleared. A blinker can also show an axis marker (the
// pivot) at the entity in a viewport the application names (PivotViewport).
// The framework's pick information and selection tools use blinkers.
// 3D thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/object/SafePtr.h"
#include "core/object/StrongPtr.h"
#include "core/object/XoExtraData.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/types/Color.h"
#include "plugins/utils/ZephUtils.h"

class DViewport;
class XoEntity;
class XoObjectBlinker;

ZEPH_CLASS_DESC(XoObjectBlinkerED)

// The blinkers of one entity, in the order they attached (the last is the
// active one). Found on the entity by its class id.
class ZEPHUTILS_EXPORT XoObjectBlinkerED : public XoExtraData {
    ZEPH_DECLARE_CLASS(XoObjectBlinkerED)

    XoObjectBlinkerED() = default;
    ~XoObjectBlinkerED() override = default;

    std::vector<XoObjectBlinker*> blinkers;
};

ZEPH_CLASS_DESC(XoObjectBlinker)

class ZEPHUTILS_EXPORT XoObjectBlinker : public XoAggregated {
    ZEPH_DECLARE_CLASS(XoObjectBlinker)

    // Entity hints read here: a group that is highlighted as one, and the
    // children that stand for their group in picks.
    static constexpr uint32_t HINT_HIGHLIGHT_AS_ONE = 0x10000;
    static constexpr uint32_t HINT_PICK_AS_GROUP = 0x80;

    XoObjectBlinker();
    XoObjectBlinker(const XoObjectBlinker&) = delete;
    XoObjectBlinker& operator=(const XoObjectBlinker&) = delete;
    ~XoObjectBlinker() override;

    // Ends any highlight, then highlights the entity (and, in group mode,
    // its children as the hints say) in the colour, pausing the blinker that
    // was active on it. Always true.
    bool SetObject(XoEntity* entity, const zephTypes::DColor& colour, bool pivot, bool highlight);
    // Ends the highlight and gives the entity back to the blinker before.
    void Clear();

    XoEntity* GetEntity() const { return entity_; }
    XoRenderState* GetBlinkerRS() const { return state_.get(); }
    // Some highlighted part shows the highlight render state now.
    bool IsHighlit() const;
    bool IsPaused() const { return paused_; }
    // The newest blinker on the entity, or null.
    static XoObjectBlinker* GetBlinker(XoEntity* entity);

    void OnDelete(XoAggregated* object) override;
    // One blink step (the update callback while blinking).
    void Blink(int32_t ms);

    // Set by the users before SetObject: the time between two toggles in
    // ms (0 or less: a steady highlight), and whether groups are highlighted
    // through their children.
    int32_t blinkPeriod = -1;
    bool groupMode = true;

    // The viewport that shows pivots (none: no pivot is shown), and the
    // shared pivot resources made by CreatePivot, one reference each.
    static DViewport* PivotViewport;
    static XoVertexData* WorldPivotVD;
    static XoVertexData* TransPivotVD;
    static XoRenderState* WorldPivotRS;
    static XoRenderState* TransPivotRS;
    static void CreatePivot();

private:
    struct Part {
        StrongPtr<XoRenderState> saved;
        SafePtr<XoEntity> entity;
        bool highlight = false;
        StrongPtr<XoGeometry> worldPivot;
        StrongPtr<XoGeometry> transPivot;
        float pivotScale = 1.0f;
    };

    void AddPart(XoEntity* entity, bool pivot, bool highlight);
    // Puts a part's saved state back when it shows the highlight, and takes
    // its pivots off the viewport.
    void EndPart(Part& part);
    // Takes the blinker off its entity: the blink step, the parts, the
    // entity's list and the subscription. With `resume`, the blinker now
    // newest on the entity goes on when this one was the active one.
    void Detach(bool resume);
    // A paused blinker goes on; a steady one shows its highlight at once.
    void Resume();
    void Pause();
    bool Shows(const Part& part, const XoRenderState* state) const;
    void PlacePivots(Part& part) const;

    StrongPtr<XoMaterialProperty> material_;
    int32_t phase_ = 0;
    XoEntity* entity_ = nullptr;
    StrongPtr<XoRenderState> state_;
    std::vector<std::unique_ptr<Part>> parts_;
    bool paused_ = false;
    // Whether the blink step is registered: the period is a public field
    // and may change after SetObject.
    bool registered_ = false;
};
