#include "framework/world/HxColDet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/kernel/FrameLock.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/object/DProperty.h"
#include "core/object/XoInterface.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/WatchStamp.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoCylinder.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoPointShape.h"
#include "core/scene/XoSphere.h"
#include "core/scene/XoShape.h"
#include "framework/HxCore.h"
#include "framework/scene/HxScene.h"
#include "framework/world/HxTriggers.h"
#include "plugins/utils/tools/DProfiler.h"

using zephTypes::ISECT_INSIDE;
using zephTypes::ISECT_INTERSECT;
using zephTypes::ISECT_OUTSIDE;
using zephTypes::intersect_t;
using zephTypes::Line3;
using zephTypes::Vector3;

HXCORE_IMPLEMENT_CLASS_EX(HxColDet, XoAggregated, "Collision detection", "Skylume", true, world)

namespace {

// The shape a node's floor test asks: its own collision volume, else that of
// its first child (a group around one shape), whose world place is brought
// up to date; `holder` is set to the entity that has it.
XoShape* NodeShape(XoEntity* entity, XoEntity*& holder)
{
    holder = entity;
    if (XoShape* shape = entity->GetCollisionVolume())
        return shape;
    auto* group = zeph_cast<XoGroup>(entity);
    if (!group || group->GetChildCount() == 0)
        return nullptr;
    holder = group->GetChildNo(0);
    holder->UpdateWorldSpace();
    return holder->GetCollisionVolume();
}

bool g_index_enabled = true;
// A rebuild that served fewer tests than this before going stale is
// followed by kRestAfterChange tests that walk every node.
constexpr int32_t kFewestUses = 4;
constexpr int32_t kRestAfterChange = 16;

const char* NameOf(const XoEntity* entity)
{
    const char* name = entity ? entity->GetOwnName() : nullptr;
    return name ? name : "";
}

template <class Record>
bool Listed(const std::vector<Record>& records, const XoEntity* entity)
{
    for (const Record& record : records)
        if (record.entity == entity)
            return true;
    return false;
}

template <class Record>
void RemoveRecords(std::vector<Record>& records, XoEntity* entity, HxColDet* owner, bool unlink)
{
    for (size_t i = 0; i < records.size();) {
        if (records[i].entity != entity) {
            ++i;
            continue;
        }
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(i));
        if (unlink)
            entity->BreakRef(owner);
    }
}

} // namespace

HxColDet::~HxColDet()
{
    while (nodes_.Count() > 0)
        RemoveNode(nodes_[nodes_.Count() - 1]);
    while (!boxes_.empty())
        RemoveBox(boxes_.back().entity);
    while (!proxes_.empty())
        RemoveProx(proxes_.back().entity);
}

void HxColDet::OnDelete(XoAggregated* object)
{
    // The entity's own links go with it: only the records are dropped here.
    for (int32_t i = 0; i < nodes_.Count();) {
        if (static_cast<XoAggregated*>(nodes_[i]) == object) {
            index_dirty_ = true;
            nodes_.RemoveAt(i);
        } else {
            ++i;
        }
    }
    for (size_t i = 0; i < boxes_.size();) {
        if (static_cast<XoAggregated*>(boxes_[i].entity) == object)
            boxes_.erase(boxes_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    for (size_t i = 0; i < proxes_.size();) {
        if (static_cast<XoAggregated*>(proxes_[i].entity) == object)
            proxes_.erase(proxes_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    XoAggregated::OnDelete(object);
}

// ---- collision nodes -----------------------------------------------------------

void HxColDet::AddNode(XoEntity* entity)
{
    if (!entity)
        return;
    zeph::FrameLock lock;
    if (nodes_.Find(entity) < 0) {
        index_dirty_ = true;
        nodes_.Add(entity);
        entity->MakeRef(this);
    }
}

void HxColDet::RemoveNode(XoEntity* entity)
{
    const int32_t i = nodes_.Find(entity);
    if (i < 0)
        return;
    index_dirty_ = true;
    nodes_.RemoveAt(i);
    entity->BreakRef(this);
}

void HxColDet::RemoveNodes(XoGroup* group)
{
    if (!group)
        return;
    for (int32_t i = 0; i < nodes_.Count();) {
        XoEntity* node = nodes_[i];
        if (node->FindParent(group)) {
            // The last node comes into this place and is examined next.
            RemoveNode(node);
        } else {
            ++i;
        }
    }
}

bool HxColDet::TestNode(XoEntity* entity, const Line3& ray, float& best)
{
    entity->UpdateWorldSpace();
    if (XoShape* volume = entity->GetBoundingVolume(XoProcess::KIND_VISUAL)) {
        float t = 0.0f;
        const intersect_t hit = volume->CheckWithRay(ray, t, &entity->GetWorldTransform());
        if (hit == ISECT_OUTSIDE || (hit == ISECT_INTERSECT && t > best))
            return false;
    }
    XoEntity* holder = entity;
    XoShape* shape = NodeShape(entity, holder);
    if (!shape) {
        zeph_Debug("coldet: no collision volume for %s", NameOf(entity));
        return false;
    }
    float t = 0.0f;
    if (shape->CheckWithRay(ray, t, &holder->GetWorldTransform()) == ISECT_INTERSECT && t >= 0.0f && t <= best) {
        best = t;
        return true;
    }
    return false;
}

bool HxColDet::CheckDown(Vector3& point, XoEntity* entity)
{
    if (!entity)
        return false;
    float best = FLT_MAX;
    if (!TestNode(entity, Line3(point, Vector3(0.0f, -1.0f, 0.0f)), best))
        return false;
    point.y -= best;
    return true;
}

XoEntity* HxColDet::CheckDown(Vector3& point)
{
    const Line3 ray(point, Vector3(0.0f, -1.0f, 0.0f));
    float best = FLT_MAX;
    XoEntity* floor = nullptr;
    const auto test = [&](int32_t i) {
        // A log front end may have changed the list meanwhile.
        if (i >= nodes_.Count())
            return;
        XoEntity* node = nodes_[i];
        float nearer = best;
        if (!TestNode(node, ray, nearer))
            return;
        // Switched off by the trigger commands enable and disable; asked only
        // of the nodes the ray meets, since the property search is the
        // dearer test.
        if (node->FindPropertyPrefix("HxDisable"))
            return;
        best = nearer;
        floor = node;
    };
    if (IndexCurrent()) {
        // The nodes the index leaves out cannot be met: the same floor.
        grid_.Walk(point.x, point.z, test);
    } else {
        for (int32_t i = 0; i < nodes_.Count(); ++i)
            test(i);
    }
    if (floor)
        point.y -= best;
    return floor;
}

// ---- the node index ------------------------------------------------------------

bool HxColDet::IndexEnabled() { return g_index_enabled; }

void HxColDet::SetIndexEnabled(bool on) { g_index_enabled = on; }

bool HxColDet::IndexCurrent()
{
    if (!g_index_enabled)
        return false;
    if (!index_dirty_ && index_stamp_ == zeph::WatchStamp()) {
        ++index_uses_;
        return true;
    }
    if (index_rest_ > 0) {
        --index_rest_;
        return false;
    }
    if (index_built_ && index_uses_ < kFewestUses) {
        // Something the index placed changes between nearly every two tests
        // (an animated floor): a rebuild now and then, the walk between.
        index_rest_ = kRestAfterChange;
        index_uses_ = kFewestUses;
        return false;
    }
    BuildIndex();
    index_uses_ = 1;
    return true;
}

void HxColDet::BuildIndex()
{
    const auto n = static_cast<size_t>(nodes_.Count());
    extents_.resize(n);
    for (size_t i = 0; i < n; ++i)
        extents_[i] = NodeExtent(nodes_[static_cast<int32_t>(i)]);
    grid_.Build(extents_);
    index_stamp_ = zeph::WatchStamp();
    index_dirty_ = false;
    index_built_ = true;
}

CollisionNodeGrid::Extent HxColDet::NodeExtent(XoEntity* entity)
{
    CollisionNodeGrid::Extent extent;
    // Its own transform and every parent's place it (all the way up: a
    // watched node may have moved under a group nobody watches yet).
    for (XoEntity* e = entity; e; e = e->GetParent())
        e->_SetWatched();
    entity->UpdateWorldSpace();
    // The shape TestNode asks.
    XoEntity* holder = entity;
    XoShape* shape = NodeShape(entity, holder);
    holder->_SetWatched();
    if (!shape)
        return extent;
    shape->_SetWatched();
    Vector3 min;
    Vector3 max;
    if (auto* mesh = zeph_cast<XoGeometryShape>(shape)) {
        // Its ray test runs over the geometry's triangles where the holder
        // is (no pivot): the box of every position, placed in the world.
        XoGeometry* geometry = mesh->GetGeometry();
        if (!geometry)
            return extent;
        geometry->_SetWatched();
        bool found = false;
        for (int32_t k = 0; k < geometry->GetVertexDataCount(); ++k) {
            XoVertexData* vd = geometry->GetVertexDataNo(k);
            const Vector3* p = vd ? vd->GetVectors() : nullptr;
            if (!p)
                continue;
            vd->_SetWatched();
            for (int32_t v = 0; v < vd->GetVertexCount(); ++v) {
                if (!found) {
                    min = max = p[v];
                    found = true;
                    continue;
                }
                min = Vector3(std::min(min.x, p[v].x), std::min(min.y, p[v].y), std::min(min.z, p[v].z));
                max = Vector3(std::max(max.x, p[v].x), std::max(max.y, p[v].y), std::max(max.z, p[v].z));
            }
        }
        if (!found)
            return extent;
        const zephTypes::DTransform& world = holder->GetWorldTransform();
        Vector3 wmin;
        Vector3 wmax;
        for (int c = 0; c < 8; ++c) {
            const Vector3 corner(c & 1 ? max.x : min.x, c & 2 ? max.y : min.y, c & 4 ? max.z : min.z);
            const Vector3 w = world.TransformPoint(corner);
            if (c == 0) {
                wmin = wmax = w;
                continue;
            }
            wmin = Vector3(std::min(wmin.x, w.x), std::min(wmin.y, w.y), std::min(wmin.z, w.z));
            wmax = Vector3(std::max(wmax.x, w.x), std::max(wmax.y, w.y), std::max(wmax.z, w.z));
        }
        min = wmin;
        max = wmax;
    } else if (zeph_cast<XoBox>(shape) || zeph_cast<XoSphere>(shape) || zeph_cast<XoCylinder>(shape) ||
               zeph_cast<XoPointShape>(shape)) {
        // Convex shapes whose ray tests stay inside their support mapping.
        if (!shape->GetAABB(min, max, &holder->GetWorldTransform()))
            return extent;
    } else {
        return extent;
    }
    // A margin for the rounding of the ray taken into the shape's space.
    const float span = std::max({std::fabs(min.x), std::fabs(min.z), std::fabs(max.x), std::fabs(max.z),
                                 max.x - min.x, max.z - min.z});
    const float margin = 1e-4f * span + 1e-4f;
    extent.min_x = min.x - margin;
    extent.min_z = min.z - margin;
    extent.max_x = max.x + margin;
    extent.max_z = max.z + margin;
    extent.bounded = std::isfinite(extent.min_x) && std::isfinite(extent.min_z) && std::isfinite(extent.max_x) &&
                     std::isfinite(extent.max_z) && extent.min_x <= extent.max_x && extent.min_z <= extent.max_z;
    return extent;
}

// ---- trigger volumes -------------------------------------------------------------

void HxColDet::AddBox(XoEntity* entity)
{
    if (!entity || Listed(boxes_, entity))
        return;
    boxes_.push_back(TriggerBox{entity, -1});
    entity->MakeRef(this);
}

void HxColDet::RemoveBox(XoEntity* entity) { RemoveRecords(boxes_, entity, this, true); }

void HxColDet::AddProx(XoEntity* entity, float radius)
{
    if (!entity || Listed(proxes_, entity))
        return;
    proxes_.push_back(TriggerProx{entity, -1, radius * radius});
    entity->MakeRef(this);
}

void HxColDet::RemoveProx(XoEntity* entity) { RemoveRecords(proxes_, entity, this, true); }

HxTriggers* HxColDet::SceneTriggers() const
{
    auto* scene = zeph_cast<HxScene>(FindAggregator(&HxScene::_CD));
    return scene ? zeph_cast<HxTriggers>(scene->FindObject(&HxTriggers::_CD)) : nullptr;
}

void HxColDet::CheckBoxes(const Vector3& point)
{
    HxTriggers* triggers = SceneTriggers();
    if (!triggers)
        return;
    StrongPtr<HxTriggers> hold(triggers);
    for (size_t i = 0; i < boxes_.size(); ++i) {
        XoEntity* entity = boxes_[i].entity;
        XoShape* volume = entity->CreateBoundingVolume(XoProcess::KIND_VISUAL);
        XoBox* box = volume ? volume->GetBoundingBox() : nullptr;
        if (!box)
            continue;
        entity->UpdateWorldSpace();
        const bool inside = box->CheckWithPoint(point, &entity->GetWorldTransform()) == ISECT_INSIDE;
        if (static_cast<XoShape*>(box) != volume) {
            box->AddRef();
            box->RemoveRef();
        }
        if (boxes_[i].inside == static_cast<int32_t>(inside))
            continue;
        boxes_[i].inside = inside ? 1 : 0;
        StrongPtr<XoEntity> held(entity);
        if (inside) {
            zeph_Debug("YOU ARE NOW _IN_ BOX %s", NameOf(entity));
            zeph::DProfiler profile("Inboxing");
            triggers->InBox(entity);
        } else {
            zeph_Debug("YOU ARE NOW _OUT_ BOX %s", NameOf(entity));
            triggers->OutBox(entity);
        }
        // A trigger may have changed the list: the record now in this place
        // has not been seen, or was seen and will not fire again.
        if (i < boxes_.size() && boxes_[i].entity != entity)
            --i;
    }
}

void HxColDet::CheckProxes(const Vector3& point)
{
    HxTriggers* triggers = SceneTriggers();
    if (!triggers)
        return;
    StrongPtr<HxTriggers> hold(triggers);
    for (size_t i = 0; i < proxes_.size(); ++i) {
        XoEntity* entity = proxes_[i].entity;
        entity->UpdateWorldSpace();
        const Vector3 d = point - entity->GetWorldPosition();
        const bool inside = d.x * d.x + d.y * d.y + d.z * d.z <= proxes_[i].radius2;
        if (proxes_[i].inside == static_cast<int32_t>(inside))
            continue;
        proxes_[i].inside = inside ? 1 : 0;
        StrongPtr<XoEntity> held(entity);
        if (inside)
            triggers->InProx(entity);
        else
            triggers->OutProx(entity);
        if (i < proxes_.size() && proxes_[i].entity != entity)
            --i;
    }
}

bool HxColDet::RemovePropertyIf(DProperty* property, XoInterface* owner, bool remove)
{
    if (remove && property && owner)
        owner->RemoveProperty(property->GetName().c_str());
    return true;
}
