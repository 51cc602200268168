// HxColDet: the scene object that knows which entities an avatar can stand
// on or bump into (collision nodes: floors, planes, obstructions and
// collide/uncollide trigger entities) and which are trigger volumes (boxes
// and proximity zones). The scene converter fills it from authoring tags;
// the avatar asks it for the floor below a point and reports its position,
// so that entering and leaving a volume fires the scene's triggers. No
// physics: every test is a ray or point query against the entities' shapes.
// The floor test over all nodes asks only the nodes whose world box holds
// the ray (CollisionNodeGrid), with the answer the walk over all would give.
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
#include "framework/world/CollisionNodeGrid.h"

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

    // The floor test over all nodes goes through an index of the nodes'
    // world boxes (on by default), kept until a node is added or removed or
    // something it placed changes. Off, every test walks all the nodes:
    // tests compare the two.
    static bool IndexEnabled();
    static void SetIndexEnabled(bool on);

    // The avatar's collision check: removes the owner's property of the
    // property's name when `remove` is set; always true.
    static bool RemovePropertyIf(DProperty* property, XoInterface* owner, bool remove);

private:
    // The ray test of one node against the best distance so far.
    bool TestNode(XoEntity* entity, const zephTypes::Line3& ray, float& best);
    // The trigger object of the scene that holds this one, or null.
    class HxTriggers* SceneTriggers() const;
    // The index brought up to date; false when the test is to walk every
    // node instead (index off, or changes come faster than rebuilds pay).
    bool IndexCurrent();
    void BuildIndex();
    // Node i's box in x and z, its entity and what places it marked so
    // that a later change moves the watch stamp.
    static CollisionNodeGrid::Extent NodeExtent(XoEntity* entity);

    zephTypes::ArrayPtr<XoEntity> nodes_{16};
    std::vector<TriggerBox> boxes_;
    std::vector<TriggerProx> proxes_;

    CollisionNodeGrid grid_;
    std::vector<CollisionNodeGrid::Extent> extents_;
    bool index_dirty_ = true;
    bool index_built_ = false;
    // zeph::WatchStamp when the index was built.
    uint32_t index_stamp_ = 0;
    // Queries the index answered since it was built.
    int32_t index_uses_ = 0;
    // Queries still to walk every node before the next rebuild.
    int32_t index_rest_ = 0;
};
