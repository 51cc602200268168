#include "core/scene/DKeptChildren.h"

#include <utility>

#include "core/kernel/XoDevice.h"
#include "core/render/DRenderContext.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoProcess.h"
#include "core/scene/XoSphere.h"
#include "core/scene/XoTreeProcessor.h"

using zephTypes::DTransform;

namespace {

bool g_enabled = true;
uint32_t g_last_serial = 0;

uint32_t NextSerial()
{
    if (++g_last_serial == 0)
        ++g_last_serial;
    return g_last_serial;
}

} // namespace

bool DKeptChildren::Enabled() { return g_enabled; }

void DKeptChildren::SetEnabled(bool on) { g_enabled = on; }

bool DKeptChildren::IsVisualPass(const ProcessInfo_t& pi)
{
    return (pi.mask & XoProcess::KB_VISUAL) && pi.renderInfo.context && pi.renderInfo.context->target;
}

void DKeptChildren::Add(uint32_t flags)
{
    Record record;
    record.flags = flags;
    records_.push_back(record);
    volumes_.emplace_back();
}

void DKeptChildren::RemoveAt(int32_t i)
{
    if (i < 0 || i >= Count())
        return;
    records_[static_cast<size_t>(i)] = records_.back();
    records_.pop_back();
    volumes_[static_cast<size_t>(i)] = volumes_.back();
    volumes_.pop_back();
}

void DKeptChildren::Swap(int32_t i, int32_t j)
{
    if (i < 0 || j < 0 || i >= Count() || j >= Count())
        return;
    std::swap(records_[static_cast<size_t>(i)], records_[static_cast<size_t>(j)]);
    std::swap(volumes_[static_cast<size_t>(i)], volumes_[static_cast<size_t>(j)]);
}

void DKeptChildren::Touch(int32_t i, uint32_t flags)
{
    if (i < 0 || i >= Count())
        return;
    Record& record = records_[static_cast<size_t>(i)];
    record.flags = flags;
    record.serial = 0;
}

void DKeptChildren::CheckParentWorld(const DTransform* world)
{
    if (world == parent_world_ && world && world->LastChange() == parent_stamp_)
        return;
    for (Record& record : records_)
        record.serial = 0;
    parent_world_ = world;
    parent_stamp_ = world ? world->LastChange() : 0;
}

bool DKeptChildren::Draw(int32_t i, ProcessInfo_t& pi)
{
    const Record& r = records_[static_cast<size_t>(i)];
    // A visibility checker is asked at each step: while one exists, every
    // leaf takes its own.
    if (r.serial == 0 || r.volumeStamp != XoShape::KeptVolumeStamp() || !(pi.mask & XoProcess::KB_VISUAL) ||
        XoVisibilityChecker::LiveCount() > 0)
        return false;
    // What XoEntity::CheckVisibility does, from the placed volume.
    RenderInfo_t& ri = pi.renderInfo;
    ri.world = r.world;
    DRenderContext* context = ri.context;
    if (r.cull != kCullNone && !(ri.planeMask & RenderInfo_t::kInside)) {
        const zephTypes::Vector3* v = volumes_[static_cast<size_t>(i)].at;
        const intersect_t result = r.cull == kCullSphere
                                       ? XoSphere::CheckPlacedAgainstFrustum(v[0], v[1].x, context->frustum, &ri.planeMask)
                                       : XoBox::CheckPlacedAgainstFrustum(v, context->frustum, &ri.planeMask);
        if (result == 1)
            return true;
        ri.planeMask |= RenderInfo_t::kInside;
    }
    // What XoGeometry::Process does after the test.
    XoRenderState* accumulator = pi.renderState;
    XoRenderState* const shown = ri.renderState;
    XoRenderState* state = r.own;
    int32_t pushed = 0;
    if (accumulator && accumulator->GetCount() > 0) {
        // The leaf holds its state for the draw: no references are taken.
        state = accumulator;
        pushed = r.own ? accumulator->PushBorrowed(r.own) : 0;
    } else if (accumulator) {
        // Nothing above the leaf: the target draws with the leaf's own state,
        // which the render info shows as the pass's state (pushed, that would
        // hold just its entries). Not pushing spares reading the own state,
        // a cache miss per leaf with a state of its own (highlights).
        if (r.own)
            ri.renderState = r.own;
    }
    XoRenderTarget* target = context->target;
    if (r.data) {
        ri.keptSlot = r.slot;
        ri.keptSerial = r.serial;
        target->DrawVertexData(r.data, ri, state);
        ri.keptSlot = -1;
        ri.keptSerial = 0;
    } else {
        for (int32_t k = 0; k < r.parts; ++k)
            if (XoVertexData* data = r.leaf->GetVertexDataNo(k))
                target->DrawVertexData(data, ri, state);
    }
    if (pushed > 0)
        accumulator->PopBorrowed(pushed);
    ri.renderState = shown;
    return true;
}

void DKeptChildren::Keep(int32_t i, XoEntity* child, const ProcessInfo_t& pi)
{
    Record& r = records_[static_cast<size_t>(i)];
    r.serial = 0;
    // Only the geometry leaf itself: a derived class may take another step.
    if (child->GetCD() != &XoGeometry::_CD || !(pi.mask & XoProcess::KB_VISUAL))
        return;
    auto* leaf = static_cast<XoGeometry*>(child);
    const uint32_t hints = leaf->GetHints();
    if ((hints & (XoEntity::HINT_OCCLUSION_QUERY | XoEntity::HINT_DRAW_BOUNDING_VOLUME |
                  XoEntity::HINT_EXPLICIT_PARENT)) ||
        XoVisibilityChecker::LiveCount() > 0)
        return;
    const DTransform& world = leaf->GetWorldTransform();
    r.cull = kCullNone;
    if (hints & XoEntity::HINT_BOUNDING_VOLUME) {
        // The step made the volume if it could; without one it asks again.
        XoShape* volume = leaf->GetBoundingVolume(XoProcess::KIND_VISUAL);
        if (!volume)
            return;
        zephTypes::Vector3* v = volumes_[static_cast<size_t>(i)].at;
        if (volume->GetCD() == &XoSphere::_CD) {
            static_cast<XoSphere*>(volume)->Place(&world, v[0], v[1].x);
            r.cull = kCullSphere;
        } else if (volume->GetCD() == &XoBox::_CD) {
            static_cast<XoBox*>(volume)->Place(&world, v);
            r.cull = kCullBox;
        } else {
            return;
        }
        volume->_SetKept();
    }
    r.world = &world;
    r.own = leaf->GetRenderState();
    r.parts = leaf->GetVertexDataCount();
    r.data = r.parts == 1 ? leaf->GetVertexDataNo(0) : nullptr;
    r.leaf = leaf;
    r.slot = leaf->_KeptSlot();
    r.volumeStamp = XoShape::KeptVolumeStamp();
    r.serial = NextSerial();
}
