// HxColDet: the scene object that knows which entities an avatar can stand
// on or bump into (collision nodes: floors, planes, obstructions and
// collide/uncollide trigger entities) and which are trigger volumes (boxes
// and proximity zones). The scene converter fills it from authoring tags;
// the avatar asks it for the floor below a point and reports its position,
// so that entering and leaving a volume fires the scene's triggers. No
// physics: every test is a ray or point query against the entities' shapes.
// Each record is linked both ways with its entity, so a deleted entity
// leaves every list. 3D thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/object/XoAggregated.h"
#include "core/types/Array.h"
#include "core/types/Line3.h"
#include "core/types/Vector3.h"
#include "framework/HxExport.h"

class DProperty;
class XoEntity;
class XoGroup;
class XoInterface;

ZEPH_CLASS_DESC(HxColDet)

class HXCORE_EXPORT HxColDet : public XoAggregated {
    ZEPH_DECLARE_CLASS(HxColDet)

    struct TriggerBox {
        XoEntity* entity;
        // -1 not yet known, 0 outside, 1 inside.
        int32_t inside;
    };
    struct TriggerProx {
        XoEntity* entity;
        int32_t inside;
        float radius2;
    };

    HxColDet() = default;
    HxColDet(const HxColDet&) = delete;
    HxColDet& operator=(const HxColDet&) = delete;
    ~HxColDet() override;

    void OnDelete(XoAggregated* object) override;

    // Appended unless listed (under the engine's frame lock); null ignored.
    void AddNode(XoEntity* entity);
    // The first occurrence (the last node takes its place).
    void RemoveNode(XoEntity* entity);
    // Every node that lies below the group.
    void RemoveNodes(XoGroup* group);
    // The floor test against one entity: true, the point's y lowered onto
    // it, on a hit straight below.
    bool CheckDown(zephTypes::Vector3& point, XoEntity* entity);
    // The floor test against every node but those marked "HxDisable": the
    // nearest floor (of equally near ones the later), the point's y lowered
    // onto it; null, the point unchanged, when there is none.
    XoEntity* CheckDown(zephTypes::Vector3& point);

    void AddBox(XoEntity* entity);
    void RemoveBox(XoEntity* entity);
    // A zone of `radius` around the entity's origin.
    void AddProx(XoEntity* entity, float radius);
    void RemoveProx(XoEntity* entity);
    // Updates every volume's inside state for the point and fires the
    // scene's in and out triggers where it changed (a new volume fires
    // once, whichever applies). Nothing without a scene holding triggers.
    void CheckBoxes(const zephTypes::Vector3& point);
    void CheckProxes(const zephTypes::Vector3& point);

    int32_t GetNodeCount() const { return nodes_.Count(); }
    XoEntity* GetNodeNo(int32_t i) const { return nodes_.GetNo(i); }
    const std::vector<TriggerBox>& GetBoxes() const { return boxes_; }
    const std::vector<TriggerProx>& GetProxes() const { return proxes_; }

    // The avatar's collision check: removes the owner's property of the
    // property's name when `remove` is set; always true.
    static bool RemovePropertyIf(DProperty* property, XoInterface* owner, bool remove);

private:
    // The ray test of one node against the best distance so far.
    bool TestNode(XoEntity* entity, const zephTypes::Line3& ray, float& best);
    // The trigger object of the scene that holds this one, or null.
    class HxTriggers* SceneTriggers() const;

    zephTypes::ArrayPtr<XoEntity> nodes_{16};
    std::vector<TriggerBox> boxes_;
    std::vector<TriggerProx> proxes_;
};
