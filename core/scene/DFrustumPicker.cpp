/*
 * Finds the geometry of a scene subtree that lies in a frustum. Both Pick overloads empty found_
 * and hand a world-space frustum to _SearchTree, which asks an entity's bounding volume first:
 * outside drops the subtree, inside passes it to Collect, and otherwise the walk goes on to the
 * children or to the vertex tests. These tests share one result code: 0 nothing to test, 1
 * outside, 2 inside, 3 partly. found_ keeps the result until the next Pick.
 */
#include "core/scene/DFrustumPicker.h"

#include "core/render/XoGeometry.h"
#include "core/render/XoVertexData.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoLODGroup.h"
#include "core/scene/XoShape.h"
#include "core/types/DRect.h"
#include "core/types/DTransform.h"

using zephTypes::DFrustum;
using zephTypes::DTransform;
using zephTypes::intersect_t;
using zephTypes::Vector3;

DFrustumPicker::DFrustumPicker(const DFrustumPicker& other)
    : includeHidden(other.includeHidden), whollyInsideOnly(other.whollyInsideOnly),
      boundingVolumesOnly(other.boundingVolumesOnly), allLevelsOfDetail(other.allLevelsOfDetail),
      updateWorldSpace(other.updateWorldSpace)
{
    found_.Reserve(other.found_.Count());
    for (XoGeometry* g : other.found_)
        found_.Add(g);
}

DFrustumPicker& DFrustumPicker::operator=(const DFrustumPicker& other)
{
    // Without this check, self-assignment would empty found_ before copying from it.
    if (this == &other)
        return *this;
    includeHidden = other.includeHidden;
    whollyInsideOnly = other.whollyInsideOnly;
    boundingVolumesOnly = other.boundingVolumesOnly;
    allLevelsOfDetail = other.allLevelsOfDetail;
    updateWorldSpace = other.updateWorldSpace;
    found_.SetCount(0);
    for (XoGeometry* g : other.found_)
        found_.Add(g);
    return *this;
}

int32_t DFrustumPicker::Pick(XoCamera* camera, float x0, float y0, float x1, float y1, XoEntity* root)
{
    // Emptied before the camera is checked, so a null camera or root leaves nothing of an earlier
    // pick.
    found_.SetCount(0);
    if (!camera)
        return 0;
    DFrustum frustum(6);
    // The rectangle orders its corners itself.
    camera->CalcFrustum(frustum, zephTypes::DRect<float>(x0, y0, x1, y1));
    // The camera's world transform must be current, its parent's first, before it carries the
    // frustum from the camera's space into the world.
    if (updateWorldSpace) {
        if (XoGroup* parent = camera->GetParent())
            parent->UpdateWorldSpace();
        camera->UpdateMyWorldSpace();
    }
    frustum.Transform(camera->GetWorldTransform());
    if (root)
        _SearchTree(frustum, root);
    return found_.Count();
}

int32_t DFrustumPicker::Pick(const DFrustum& frustum, XoEntity* root)
{
    found_.SetCount(0);
    if (root)
        _SearchTree(frustum, root);
    return found_.Count();
}

// Skipping an entity skips everything below it too. includeHidden lifts only the first condition;
// HINT_NO_PICK holds regardless.
bool DFrustumPicker::Skipped(const XoEntity* entity) const
{
    return (entity->IsHidden() && !includeHidden) || (entity->GetHints() & XoEntity::HINT_NO_PICK);
}

// With replaced set the result may be null, which ends the caller's loop without a find.
XoEntity* DFrustumPicker::Level(XoEntity* entity, bool& replaced) const
{
    auto* lod = zeph_cast<XoLODGroup>(entity);
    replaced = lod && !allLevelsOfDetail;
    // -1 (nothing drawn yet) and kNoLOD name no child.
    return replaced ? lod->GetChildNo(lod->GetLastProcessed()) : entity;
}

void DFrustumPicker::_SearchTree(const DFrustum& frustum, XoEntity* e)
{
    // A level-of-detail group stands for its level drawn last: the walk goes
    // on with that child instead of recursing.
    while (e) {
        if (Skipped(e))
            return;
        if (updateWorldSpace)
            e->UpdateMyWorldSpace();
        XoShape* volume = e->GetBoundingVolume(XoProcess::KIND_VISUAL);
        if (!volume)
            volume = e->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        // Stays 0 without a volume: the entity is neither dropped nor taken whole, and under
        // boundingVolumesOnly such geometry is not found.
        intersect_t r = 0;
        if (volume) {
            r = volume->CheckAgainstFrustum(frustum, &e->GetWorldTransform(), nullptr);
            if (r == 1)
                return;
            if (r == 2) {
                Collect(e);
                return;
            }
        }
        if (auto* geometry = zeph_cast<XoGeometry>(e)) {
            const intersect_t g =
                boundingVolumesOnly ? r : CheckGeometryAgainstFrustum(geometry, frustum, whollyInsideOnly);
            if (g == 2 || (g == 3 && !whollyInsideOnly))
                found_.Add(geometry);
            return;
        }
        bool replaced = false;
        XoEntity* level = Level(e, replaced);
        if (replaced) {
            e = level;
            continue;
        }
        if (auto* group = zeph_cast<XoGroup>(e))
            for (int32_t i = 0; i < group->GetChildCount(); ++i)
                _SearchTree(frustum, group->GetChildNo(i));
        return;
    }
}

// Looks at no volumes or vertices and refreshes no world transforms, as the caller found the
// volume around this subtree inside. Skipped entities and levels of detail are still heeded.
void DFrustumPicker::Collect(XoEntity* e)
{
    while (e) {
        if (Skipped(e))
            return;
        if (auto* geometry = zeph_cast<XoGeometry>(e)) {
            found_.Add(geometry);
            return;
        }
        bool replaced = false;
        XoEntity* level = Level(e, replaced);
        if (replaced) {
            e = level;
            continue;
        }
        if (auto* group = zeph_cast<XoGroup>(e))
            for (int32_t i = 0; i < group->GetChildCount(); ++i)
                Collect(group->GetChildNo(i));
        return;
    }
}

// Stops once the answer is settled. Of four vertices with only the first outside, strict mode
// returns 1 at once; otherwise the loop counts 3 inside, neither 0 nor 4, and the end returns 3.
intersect_t DFrustumPicker::CheckVertexDataAgainstFrustum(const XoVertexData* data, const DTransform& transform,
                                                          const DFrustum& frustum, bool strict)
{
    const Vector3* positions = data ? data->GetVectors() : nullptr;
    const int32_t n = positions ? data->GetVertexCount() : 0;
    if (n <= 0)
        return 0;
    int32_t inside = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (frustum.CheckVector(transform.TransformPoint(positions[k]))) {
            ++inside;
        } else if (inside > 0) {
            // Some inside, then one outside.
            return 3;
        } else if (strict) {
            return 1;
        }
    }
    return inside == 0 ? 1 : (inside == n ? 2 : 3);
}

// Counts the vertex data wholly inside. When not strict, results 2, 1 give 3 at the second, and 1,
// 2 give 3 at the end with whole at 1 of 2. In strict mode the first result other than 2 is
// returned as it is, so 2, 1 gives 1 and empty vertex data gives 0.
intersect_t DFrustumPicker::CheckGeometryAgainstFrustum(const XoGeometry* geometry, const DFrustum& frustum,
                                                        bool strict)
{
    const int32_t count = geometry ? geometry->GetVertexDataCount() : 0;
    if (count == 0)
        return 0;
    const DTransform& world = geometry->GetWorldTransform();
    int32_t whole = 0;
    for (int32_t i = 0; i < count; ++i) {
        const intersect_t r = CheckVertexDataAgainstFrustum(geometry->GetVertexDataNo(i), world, frustum, strict);
        // A vertex data only partly inside counts like one outside.
        if (r == 2)
            ++whole;
        else if (strict)
            return r;
        else if (whole > 0)
            return 3;
    }
    return whole == 0 ? 1 : (whole == count ? 2 : 3);
}
