/*
 * Carries lists of vertex data through drawing, bounding, picking, colour baking and streaming.
 * Most passes walk parts_ by index, and the multi-material class keeps its states_ under the same
 * indexes, so PartState and PartMaterial can vary the result per part. Render states pushed while
 * drawing are popped before Process returns, which leaves the pass's stack as it was found. Vertex
 * data is held by reference and may be shared between entities, so baking clones a part that has
 * no colours before lighting it.
 */
#include "core/render/XoGeometry.h"

#include <cmath>
#include <numbers>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephErrors.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoBox.h"
#include "core/scene/XoSphere.h"
#include "core/stream/StreamCounts.h"
#include "core/stream/XoStream.h"

using zephTypes::DColorA;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoGeometry, XoEntity, "Geometry", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoMultiMtlGeometry, XoGeometry, "Multi geometry", "zeph 3D")

namespace {

bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The box and the sphere around its middle over the positions of several
// vertex data; false when no finite position was found.
bool BoundsOver(const ArrayStrong<XoVertexData>& parts, bounds_t& bounds, int64_t& looked_at)
{
    bool found = false;
    looked_at = 0;
    for (int32_t i = 0; i < parts.Count(); ++i) {
        const XoVertexData* vd = parts[i];
        const Vector3* p = vd ? vd->GetVectors() : nullptr;
        if (!p)
            continue;
        for (int32_t k = 0; k < vd->GetVertexCount(); ++k) {
            ++looked_at;
            if (!Finite(p[k]))
                continue;
            if (!found) {
                bounds.min = bounds.max = p[k];
                found = true;
                continue;
            }
            for (int a = 0; a < 3; ++a) {
                bounds.min[a] = std::fmin(bounds.min[a], p[k][a]);
                bounds.max[a] = std::fmax(bounds.max[a], p[k][a]);
            }
        }
    }
    if (!found)
        return false;
    // The radius needs a second pass, because the centre is known only once the whole box is.
    // Points (0,0,0) and (2,0,0) give the centre (1,0,0) and a radius of 1.
    const Vector3 centre = (bounds.min + bounds.max) * 0.5f;
    float radius = 0.0f;
    for (int32_t i = 0; i < parts.Count(); ++i) {
        const XoVertexData* vd = parts[i];
        const Vector3* p = vd ? vd->GetVectors() : nullptr;
        for (int32_t k = 0; p && k < vd->GetVertexCount(); ++k)
            if (Finite(p[k]))
                radius = std::fmax(radius, (p[k] - centre).Length());
    }
    bounds.radius = radius;
    return true;
}

// The number of light pointers a caller may hand over at once.
int32_t SafeCount(XoLight** lights, int32_t count) { return lights && count > 0 ? count : 0; }

} // namespace

// ---- XoGeometry -------------------------------------------------------------

XoGeometry::XoGeometry(const char* name, XoGroup* parent) : XoEntity(name, parent) { _SetKind(KB_VISUAL); }

XoGeometry::XoGeometry(const XoGeometry& src) : XoEntity(src)
{
    // Adds references to the source's vertex data, empty entries included, so the indexes match
    // between the two.
    for (int32_t i = 0; i < src.parts_.Count(); ++i)
        parts_.Add(src.parts_[i]);
}

XoGeometry::~XoGeometry() { parts_.RemoveAll(); }

int32_t XoGeometry::Add(XoVertexData* data)
{
    if (!data)
        return -1;
    _Touch();
    return parts_.Add(data);
}

void XoGeometry::SetOccluder(bool on) { _SetKind(on ? KB_OCCLUDER : KB_VISUAL); }

void XoGeometry::DrawPart(const RenderInfo_t& info, int32_t i, XoRenderState* state) const
{
    XoVertexData* data = parts_.GetNo(i);
    XoRenderTarget* target = info.context ? info.context->target : nullptr;
    if (data && target)
        target->DrawVertexData(data, info, state);
}

void XoGeometry::Process(ProcessInfo_t& pi)
{
    UpdateMyWorldSpace(pi.parentWorld);
    if (!CheckVisibility(pi.renderInfo))
        return;
    XoRenderState* accumulator = pi.renderState;
    // Chosen before the push: an accumulator that already holds something is drawn with, otherwise
    // the node's own state is passed directly, even though it is pushed next.
    XoRenderState* state = accumulator && accumulator->GetCount() > 0 ? accumulator : render_state_.get();
    const int32_t pushed = accumulator ? accumulator->Push(render_state_.get()) : 0;
    for (int32_t i = 0; i < parts_.Count(); ++i)
        DrawPart(pi.renderInfo, i, state);
    // Takes off just what this node pushed, so the entities after it find the stack unchanged. The
    // count is above zero only with an accumulator.
    if (pushed > 0)
        accumulator->Pop(pushed);
}

XoShape* XoGeometry::UpdateBoundingVolume(int32_t kind)
{
    if (kind < 0 || kind >= KIND_COUNT)
        return nullptr;
    if (kind != KIND_VISUAL || parts_.Count() == 0)
        return GetBoundingVolume(kind);
    _Touch();

    bounds_t bounds{};
    int64_t vertices = 0;
    if (parts_.Count() == 1) {
        XoVertexData* vd = parts_[0];
        const bounds_t* own = vd ? (vd->GetBounds() ? vd->GetBounds() : vd->CalculateBounds()) : nullptr;
        if (!own)
            return GetBoundingVolume(kind);
        bounds = *own;
        vertices = vd->GetVertexCount();
    } else if (!BoundsOver(parts_, bounds, vertices)) {
        return GetBoundingVolume(kind);
    }

    Vector3 size = bounds.max - bounds.min;
    // Flat geometry gets a thin side: a 1 by 1 quad becomes 1 by 1 by 0.00001, so its box volume
    // stays above zero.
    for (int a = 0; a < 3; ++a)
        size[a] = std::fmax(size[a], 1e-5f);
    // The volumes as XoBox::CalcVolume and XoSphere::CalcVolume give them:
    // only the shape kept is made (a loaded model asks this of every leaf).
    const double box_volume = static_cast<double>(size.x) * size.y * size.z;
    // Written as a negated range so that a NaN volume fails as well as an infinite one. The shape
    // and the hint from an earlier call stay as they are.
    if (!(box_volume <= 1e20 && box_volume >= 0.0))
        return nullptr;
    const double radius = bounds.radius;
    const double sphere_volume = radius * radius * (4.0 * std::numbers::pi / 3.0) * radius;
    StrongPtr<XoShape> kept;
    // For a cube of side 1 the radius is about 0.87 and the sphere holds about 2.72, more than 2,
    // so the box is kept. For a ball of radius 1 the sphere holds 4.19 against a limit of 16, so
    // the sphere is kept.
    if (sphere_volume > 2.0 * box_volume)
        kept = new XoBox(size);
    else
        kept = new XoSphere(bounds.radius);
    kept->SetPivot((bounds.min + bounds.max) * 0.5f);
    bounding_[KIND_VISUAL] = kept;
    if (vertices > 4 && box_volume < 1e10)
        hints_ |= HINT_BOUNDING_VOLUME;
    else
        hints_ &= ~HINT_BOUNDING_VOLUME;
    return kept.get();
}

XoRenderState* XoGeometry::PartState(int32_t) const { return render_state_.get(); }

bool XoGeometry::CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line)
{
    return XoEntity::CheckWithRay(picker, line) && PickParts(picker, line, parts_);
}

bool XoGeometry::PickParts(DTreePicker& picker, const zephTypes::Line3& line, const ArrayStrong<XoVertexData>& parts)
{
    // Culling is static and so shared by all picks; the value found on entry is put back at the
    // end. The loop leaves by break, not by return, so that the restoring line is reached.
    const bool culling = DTreePicker::Culling;
    if (culling && render_state_) {
        StrongPtr<XoRenderProperty> flags(render_state_->MakeRenderProperty(&XoRenderFlagsProperty::_CD));
        if (flags && (static_cast<XoRenderFlagsProperty*>(flags.get())->GetFlags() & 0x1))
            DTreePicker::Culling = false;
    }
    const zephTypes::DTransform& world = GetWorldTransform();
    bool recorded = false;
    for (int32_t i = 0; i < parts.Count(); ++i) {
        XoVertexData* vd = parts[i];
        if (!vd)
            continue;
        float t = 0.0f;
        int32_t triangle[3] = {0, 0, 0};
        // Only an answer of 3 counts as a hit, and the negated range also turns down a NaN
        // distance. With a bestDistance of 5, a hit at 3 is recorded and a later one at 4 is
        // passed over.
        if (DTreePicker::CheckWithRay(vd, line, t, &world, triangle) != 3 || !(t >= 0.0f && t <= picker.bestDistance))
            continue;
        picker.bestDistance = t;
        for (int k = 0; k < 3; ++k)
            picker.pickedTriangle[k] = triangle[k];
        picker.pickedEntity = this;
        picker.pickedVertexData = vd;
        picker.pickedRenderState = PartState(i);
        recorded = true;
        // Stops at the first recorded hit, which need not be the nearest among the parts.
        if (picker.stopAtFirstHit)
            break;
    }
    DTreePicker::Culling = culling;
    return recorded;
}

StrongPtr<XoMaterialProperty> XoGeometry::PartMaterial(int32_t) const
{
    if (!render_state_)
        return nullptr;
    return static_cast<XoMaterialProperty*>(render_state_->MakeRenderProperty(&XoMaterialProperty::_CD));
}

// The material must not be null; both Illuminate methods check it first. The colours are
// overwritten before the lights add theirs, so a repeated call starts afresh: an emissive red of
// 0.1 plus 0.5 from a light gives 0.6 each time.
bool XoGeometry::LightPart(int32_t i, const XoMaterialProperty* material, XoLight** lights, int32_t count)
{
    XoVertexData* vd = parts_[i];
    if (!vd)
        return false;
    if (!vd->GetColors()) {
        // Other geometries that share the vertex data keep theirs unlit.
        StrongPtr<XoVertexData> copy = vd->Clone();
        // The list takes the copy in place of the shared data and holds it from here on, so vd
        // remains valid within the method and the part stays private afterwards.
        parts_.Set(i, copy.get());
        _Touch();
        vd = copy.get();
    }
    const zephTypes::DColor black(0.0f, 0.0f, 0.0f);
    vd->SetColors(DColorA(material->useEmissive ? material->emissive : black,
                          material->useAlpha ? material->alpha : 1.0f));
    bool lit = false;
    for (int32_t k = 0; k < count; ++k)
        if (lights[k] && lights[k]->IlluminateVertexData(material, vd, &GetWorldTransform()))
            lit = true;
    return lit;
}

bool XoGeometry::Illuminate(XoLight** lights, int32_t count)
{
    count = SafeCount(lights, count);
    StrongPtr<XoMaterialProperty> material = PartMaterial(0);
    if (!material)
        return false;
    bool lit = false;
    // With no lights the parts are still reset to their base colours, and the answer is false.
    for (int32_t i = 0; i < parts_.Count(); ++i)
        if (LightPart(i, material.get(), lights, count))
            lit = true;
    return lit;
}

bool XoGeometry::WriteToStream(XoStream* stream, uint32_t flags)
{
    // Each write stands before "&& ok", so a failure is remembered without skipping the calls that
    // follow, EndChunk among them.
    bool ok = XoEntity::WriteToStream(stream, flags);
    if (flags & 4)
        for (int32_t i = 0; i < parts_.Count(); ++i)
            if (parts_[i])
                ok = stream->WriteObject(parts_[i]) && ok;
    if (!(flags & 2))
        return ok;
    ok = stream->StartChunk(kDataChunk, "Geometry Data") && ok;
    ok = stream->WriteInt(parts_.Count()) && ok;
    // Empty entries are written too, so every part keeps its index when read back.
    for (int32_t i = 0; i < parts_.Count(); ++i)
        ok = stream->WriteReference(parts_[i]) && ok;
    return stream->EndChunk() && ok;
}

bool XoGeometry::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoEntity::ProcessChunk(stream, chunk_id);
    _Touch();
    // The stored list replaces the present one. A count that does not fit leaves the list empty,
    // and the chunk still counts as handled.
    parts_.RemoveAll();
    const int32_t n = stream->ReadInt();
    if (!zeph::CountFits(stream, n, 4, "vertex data", this))
        return true;
    // Anything but vertex data leaves an empty entry.
    zeph::ReadReferences(stream, n, [this](XoStreamed* object) { parts_.Add(zeph_cast<XoVertexData>(object)); });
    return true;
}

// ---- XoMultiMtlGeometry -----------------------------------------------------

XoMultiMtlGeometry::XoMultiMtlGeometry(const char* name, XoGroup* parent) : XoGeometry(name, parent) {}

XoMultiMtlGeometry::XoMultiMtlGeometry(const XoMultiMtlGeometry& src) : XoGeometry(src)
{
    for (int32_t i = 0; i < src.states_.Count(); ++i)
        states_.Add(src.states_[i]);
}

XoMultiMtlGeometry::~XoMultiMtlGeometry() { states_.RemoveAll(); }

int32_t XoMultiMtlGeometry::Add(XoVertexData* data, XoRenderState* state)
{
    if (!data)
        return -1;
    const int32_t index = parts_.Add(data);
    // The states may lag behind, since the one-argument Add appends vertex data alone. With three
    // parts and no states, the fourth part gets index 3: the list first grows to three entries,
    // then its state lands at index 3.
    if (states_.Count() < index)
        states_.SetCount(index);
    if (states_.Count() == index)
        states_.Add(state);
    else
        states_.Set(index, state);
    return index;
}

void XoMultiMtlGeometry::ClearParts()
{
    parts_.RemoveAll();
    states_.RemoveAll();
}

void XoMultiMtlGeometry::SetRenderStateNo(int32_t i, XoRenderState* state)
{
    if (i >= 0 && i < states_.Count())
        states_.Set(i, state);
}

XoRenderState* XoMultiMtlGeometry::PartState(int32_t i) const
{
    XoRenderState* part = states_.GetNo(i);
    return part ? part : render_state_.get();
}

void XoMultiMtlGeometry::Process(ProcessInfo_t& pi)
{
    UpdateMyWorldSpace(pi.parentWorld);
    if (!CheckVisibility(pi.renderInfo))
        return;
    XoRenderState* accumulator = pi.renderState;
    const int32_t own = accumulator ? accumulator->Push(render_state_.get()) : 0;
    XoRenderState* current = accumulator;
    XoRenderState* previous = nullptr;
    int32_t pushed = 0;
    for (int32_t i = 0; i < parts_.Count(); ++i) {
        XoRenderState* part = states_.GetNo(i);
        // Neighbouring parts with the same state share one push: states A, A, B cost two pushes,
        // and A is popped before B goes on, so no part draws with another part's state left on the
        // stack.
        if (part != previous) {
            if (pushed > 0)
                accumulator->Pop(pushed);
            // The count is taken after the old part is popped and before the new one is pushed;
            // with an empty stack the part's state is passed directly.
            current = accumulator && accumulator->GetCount() > 0 ? accumulator : part;
            previous = part;
            pushed = accumulator && part && part->GetCount() > 0 ? accumulator->Push(part) : 0;
        }
        DrawPart(pi.renderInfo, i, current);
    }
    if (pushed + own > 0)
        accumulator->Pop(pushed + own);
}

StrongPtr<XoMaterialProperty> XoMultiMtlGeometry::PartMaterial(int32_t i) const
{
    XoRenderState* part = states_.GetNo(i);
    const bool has_part = part && part->GetCount() > 0;
    if (!render_state_) {
        if (!has_part)
            return nullptr;
        return static_cast<XoMaterialProperty*>(part->MakeRenderProperty(&XoMaterialProperty::_CD));
    }
    if (!has_part)
        return XoGeometry::PartMaterial(i);
    // The own state with the part's on top, without touching either.
    StrongPtr<XoRenderState> both = new XoRenderState;
    both->Push(render_state_.get());
    both->Push(part);
    // The result is put in its StrongPtr before both is destroyed, so the property outlives the
    // temporary state.
    return static_cast<XoMaterialProperty*>(both->MakeRenderProperty(&XoMaterialProperty::_CD));
}

bool XoMultiMtlGeometry::Illuminate(XoLight** lights, int32_t count)
{
    count = SafeCount(lights, count);
    bool lit = false;
    for (int32_t i = 0; i < parts_.Count(); ++i) {
        // Asked for each part, unlike in the base class; a part without a material keeps the
        // colours it has.
        StrongPtr<XoMaterialProperty> material = PartMaterial(i);
        if (material && LightPart(i, material.get(), lights, count))
            lit = true;
    }
    return lit;
}

bool XoMultiMtlGeometry::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoGeometry::WriteToStream(stream, flags);
    if (flags & 4)
        for (int32_t i = 0; i < states_.Count(); ++i)
            if (states_[i])
                ok = stream->WriteObject(states_[i]) && ok;
    if (!(flags & 2))
        return ok;
    ok = stream->StartChunk(kStatesChunk, "MultiMtlGeometry Datas") && ok;
    // Counts the parts, not the states: with five parts and three states, GetNo supplies null for
    // the last two, and the stored list is as long as that of the parts.
    ok = stream->WriteInt(parts_.Count()) && ok;
    for (int32_t i = 0; i < parts_.Count(); ++i)
        ok = stream->WriteReference(states_.GetNo(i)) && ok;
    return stream->EndChunk() && ok;
}

bool XoMultiMtlGeometry::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kStatesChunk)
        return XoGeometry::ProcessChunk(stream, chunk_id);
    states_.RemoveAll();
    const int32_t n = stream->ReadInt();
    if (!zeph::CountFits(stream, n, 4, "render state", this))
        return true;
    zeph::ReadReferences(stream, n, [this](XoStreamed* object) { states_.Add(zeph_cast<XoRenderState>(object)); });
    return true;
}
