/*
 * Two kinds of group choose, while being processed, how their subtree appears. One measures a
 * squared distance, looks it up in a sorted array parallel to the front of its child list, and
 * processes the matching child, or two children during a fade. The other derives a rotation from
 * the camera and processes its children against it. Both update their world transform first,
 * because distance and rotation are computed from it. The level chosen last also steers ray
 * picking.
 */
#include "core/scene/XoLODGroup.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/ZephEngine.h"
#include "core/render/DRenderContext.h"
#include "core/render/DViewport.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoShape.h"
#include "core/scene/XoSphere.h"
#include "core/stream/XoStream.h"
#include "core/types/LittleEndian.h"
#include "core/types/Numeric.h"

using zephTypes::DTransform;
using zephTypes::Line3;
using zephTypes::Matrix33;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoLODGroup, XoGroup, "LOD group", "")
ZEPH_IMPLEMENT_CLASS(XoBillBoardGroup, XoGroup, "Bill board group", "zeph 3D")

namespace {

// Pushes the node's own render state onto the accumulator; how many entries.
int32_t PushOwnState(XoRenderState* accumulator, const XoRenderState* own)
{
    if (!accumulator || !own || own->GetCount() == 0)
        return 0;
    return accumulator->Push(own);
}

// The count must be what the matching pushes returned, or this group's state would stay on
// whatever is drawn next. Invalidate is called here after the pop, but by the caller after
// pushing, so several pushes share one call.
void PopState(XoRenderState* accumulator, int32_t pushed)
{
    if (pushed <= 0)
        return;
    accumulator->Pop(pushed);
    accumulator->Invalidate();
}

} // namespace

// ---- XoLODGroup ---------------------------------------------------------------------

XoLODGroup::XoLODGroup(const char* name, XoGroup* parent) : XoGroup(name, parent) {}

XoLODGroup::XoLODGroup(const XoLODGroup& src)
    : XoGroup(src), fade_time_(src.fade_time_), reserved_(src.reserved_), distances_(src.distances_)
{
}

XoLODGroup::XoLODGroup(const XoGroup* src) : XoGroup(*src) {}

XoLODGroup::~XoLODGroup() = default;

XoEntity* XoLODGroup::Copy() const { return new XoLODGroup(*this); }

void XoLODGroup::UseClosestPoint(bool on)
{
    if (on)
        SetHint(HINT_LOD_CLOSEST_POINT);
    else
        ClearHint(HINT_LOD_CLOSEST_POINT);
}

float XoLODGroup::GetChildDistance(int32_t i) const
{
    return HasChildDistance(i) ? std::sqrt(distances_[i]) : kNoBound;
}

float XoLODGroup::GetMaxDistance(XoEntity* e) const
{
    for (int32_t i = 0; i < GetChildCount(); ++i)
        if (GetChildNo(i) == e)
            return GetChildDistance(i);
    return kNoBound;
}

// Relies on ascending bounds with the unbounded children behind them. With bounds 10 and 30,
// stored as 100 and 900, a squared distance of 900 still gives child 1, while 901 gives an
// unbounded child 2 or, without one, -1.
int32_t XoLODGroup::GetSqrLOD(float d2) const
{
    for (int32_t i = 0; i < GetChildCount(); ++i)
        if (!HasChildDistance(i) || d2 <= distances_[i])
            return i;
    return -1;
}

bool XoLODGroup::SetMaxDistance(XoEntity* e, float d)
{
    if (!e)
        return false;
    if (e->GetParent() != this)
        e->SetParent(this);
    // This search also shows whether the reparenting worked, before any bound is changed.
    int32_t i = -1;
    for (int32_t k = 0; k < GetChildCount() && i < 0; ++k)
        if (GetChildNo(k) == e)
            i = k;
    if (i < 0)
        return false;
    const float d2 = d * d;
    // Bounded children form the front of the list; a bound that moves into
    // slot i == count extends that front by one.
    const auto put = [this](int32_t slot, float value) {
        if (slot < distances_.Count())
            distances_[slot] = value;
        else
            distances_.Add(value);
    };
    // Moves the child forward past unbounded children and bounds not below its own, shifting those
    // bounds back with their children. With bounds 10 and 30 and an unbounded third child set to
    // 20, 900 is copied to slot 2, the children swap, and the loop stops at 100. Writing 400 to
    // slot 1 leaves 100, 400, 900.
    while (i > 0 && (!HasChildDistance(i - 1) || distances_[i - 1] >= d2)) {
        if (HasChildDistance(i - 1))
            put(i, distances_[i - 1]);
        SwapChildren(i - 1, i);
        --i;
    }
    // Moves a child whose bound grew backwards. Equal bounds are passed too, so the child ends up
    // behind them and GetSqrLOD prefers the earlier ones.
    while (i < GetChildCount() - 1 && HasChildDistance(i + 1) && distances_[i + 1] <= d2) {
        distances_[i] = distances_[i + 1];
        SwapChildren(i, i + 1);
        ++i;
    }
    if (d < kNoBound) {
        put(i, d2);
    } else if (HasChildDistance(i)) {
        // The bound is being removed. The square of kNoBound overflows to infinity, so the loop
        // above has already carried the child behind the other bounds, and dropping the last slot
        // makes it the first unbounded child.
        const int32_t last = distances_.Count() - 1;
        if (i != last)
            distances_[i] = distances_[last];
        distances_.SetCount(last);
    }
    return true;
}

// Without a viewport, or with neither a visual part nor a listener, the result is 0, which selects
// the first child. Only visual passes report a fade time, so sound passes switch levels at once.
float XoLODGroup::LevelDistance(const ProcessInfo_t& pi, uint32_t kinds, uint32_t& fade)
{
    fade = 0;
    if (kinds & KB_VISUAL) {
        const DRenderContext* context = pi.renderInfo.context;
        const DViewport* viewport = context ? context->viewport : nullptr;
        if (!viewport)
            return 0.0f;
        const DTransform& world = GetWorldTransform();
        Vector3 p = world.GetPosition();
        XoShape* volume = bounding_[KIND_VISUAL].get();
        if ((hints_ & HINT_LOD_CLOSEST_POINT) && volume && context->camera) {
            // The volume lies in group space, so the eye is carried there for the search and the
            // point found is carried back to world space.
            const Vector3 eye = world.BackTransformPoint(context->camera->GetWorldPosition());
            p = world.TransformPoint(volume->GetClosestPoint(eye));
        }
        // The viewport's bound compares as unsigned, as the stored fade time:
        // its default -1 is no upper bound, 0 turns fading off there.
        const uint32_t most = static_cast<uint32_t>(viewport->GetMaxFadeTime());
        fade = std::min(fade_time_, most);
        return viewport->CalcSqrLODDistance(p);
    }
    if ((kinds & KB_AUDIBLE) && pi.renderInfo.listener)
        return (GetWorldPosition() - pi.renderInfo.listener->GetWorldPosition()).SqrLength();
    return 0.0f;
}

// A new record gets the current frame id. Process fades only from a record stamped one frame
// earlier, so the first level a camera sees appears opaque at once.
XoLODGroup::alpha_t& XoLODGroup::FadeRecord(const XoCamera* camera, const ProcessInfo_t& pi)
{
    for (alpha_t& r : fades_)
        if (r.camera == camera)
            return r;
    alpha_t r;
    r.camera = camera;
    r.frame = zeph_GetFrameID();
    // A record starts at the time it is made: the first step is 0.
    r.time = pi.worldTime;
    return fades_[fades_.Add(r)];
}

// Pushes up to three entries, the group's own state first, and pops as many after the child. An
// alpha of 1 or more adds no alpha entry, so the upper half of the 0 to 2 range draws opaque.
void XoLODGroup::_ProcessFadeChild(XoEntity* child, ProcessInfo_t& pi, float alpha, bool overlay)
{
    XoRenderState* accumulator = pi.renderState;
    int32_t pushed = 0;
    if (accumulator) {
        pushed += PushOwnState(accumulator, render_state_.get());
        if (overlay) {
            StrongPtr<XoRenderFlagsProperty> offset = new XoRenderFlagsProperty;
            offset->SetFlags(1u << RF_POLYGON_OFFSET);
            pushed += accumulator->Push(offset.get());
        }
        if (alpha < 1.0f) {
            StrongPtr<XoAlphaProperty> fading = new XoAlphaProperty;
            fading->priority = -10;
            fading->SetAlpha(alpha);
            pushed += accumulator->Push(fading.get());
        }
        if (pushed > 0)
            accumulator->Invalidate();
    }
    child->Process(pi);
    PopState(accumulator, pushed);
}

// Narrows the pass to the group's own kinds, then draws the chosen child alone or runs the fade
// for the camera. A group that fails the visibility test returns before last_lod_ or a fade record
// changes.
void XoLODGroup::Process(ProcessInfo_t& pi)
{
    const uint32_t kinds = GetKindBits() & pi.mask & PF_KIND_BITS;
    UpdateMyWorldSpace(pi.parentWorld);
    pi.mask = (pi.mask & ~PF_KIND_BITS) | kinds;
    pi.parentWorld = nullptr;
    const uint32_t saved = pi.mask;
    if ((kinds & KB_VISUAL) && !CheckVisibility(pi.renderInfo))
        return;
    uint32_t fade = 0;
    const float d2 = LevelDistance(pi, kinds, fade);
    last_lod_ = kNoLOD;
    const uint32_t planes = pi.renderInfo.planeMask;

    if (fade == 0) {
        const int32_t i = GetSqrLOD(d2);
        if (i < 0)
            return;
        XoEntity* child = GetChildNo(i);
        const int32_t pushed = PushOwnState(pi.renderState, render_state_.get());
        if (pushed > 0)
            pi.renderState->Invalidate();
        last_lod_ = i;
        pi.mask = saved & child->GetKindBits() & PF_KIND_BITS;
        if (pi.mask)
            child->Process(pi);
        PopState(pi.renderState, pushed);
        pi.mask = saved;
        return;
    }

    // Cross-fading, per camera. Records are found again by index after each
    // child, which may reach this group once more through an instance.
    const XoCamera* camera = pi.renderInfo.context ? pi.renderInfo.context->camera : nullptr;
    const int32_t record = static_cast<int32_t>(&FadeRecord(camera, pi) - fades_.begin());
    const uint32_t frame = zeph_GetFrameID();
    alpha_t* r = &fades_[record];
    // The share of a fade time since the last update: 50 ms at a fade time of 500 gives 0.1. The
    // branch above has already returned for a fade of 0.
    const float step = static_cast<float>(pi.worldTime - r->time) / static_cast<float>(fade);
    const auto draw = [&](int32_t index, float alpha, bool overlay) {
        XoEntity* child = GetChildNo(index);
        pi.mask = saved & child->GetKindBits() & PF_KIND_BITS;
        pi.parentWorld = nullptr;
        pi.renderInfo.planeMask = planes;
        // A child that has nothing of the pass's kinds in effect (a hidden
        // level) is not drawn, fading or not.
        if (pi.mask)
            _ProcessFadeChild(child, pi, alpha, overlay);
        pi.mask = saved;
    };

    const int32_t i = GetSqrLOD(d2);
    if (i >= 0) {
        if (i != r->current) {
            // Turning back in mid-fade swaps the children together with their alphas. From 0.4
            // coming in and 1.6 going out, the returning child continues at 1.6 and the other
            // fades from 0.4, without a jump.
            if (i == r->previous) {
                std::swap(r->current, r->previous);
                std::swap(r->currentAlpha, r->previousAlpha);
            } else {
                r->previous = r->current;
                r->previousAlpha = r->currentAlpha;
                r->current = i;
                r->currentAlpha = 0.0f;
            }
        }
        if (r->frame == frame - 1) {
            // One step drives both children. At a fade time of 500, after 250 ms the incoming
            // child is at 0.5 and the outgoing one, started at 2, at 1.5 and still opaque. After
            // 750 ms they are at 1.5 and 0.5, and at 1000 ms the outgoing one is dropped.
            r->currentAlpha = std::min(r->currentAlpha + step, 2.0f);
        } else {
            // Not drawn in the frame before: no fading after a gap.
            r->previous = -1;
            r->currentAlpha = 2.0f;
        }
        draw(i, r->currentAlpha, r->previous >= 0);
        r = &fades_[record];
        last_lod_ = i;
    } else if (r->current != -1) {
        r->previous = r->current;
        r->previousAlpha = r->currentAlpha;
        r->current = -1;
    }
    // The child list may have shrunk since this index was stored.
    if (r->previous >= 0 && r->previous < GetChildCount()) {
        r->previousAlpha -= step;
        if (r->previousAlpha > 0.0f) {
            draw(r->previous, r->previousAlpha, false);
            r = &fades_[record];
        } else {
            r->previous = -1;
        }
    }
    r->frame = frame;
    r->time = pi.worldTime;
}

// Tests the level drawn last, so that a hit matches what is seen; a last_lod_ outside the child
// range, such as -1, gives child 0. The group's own test must pass before the child is tried.
bool XoLODGroup::CheckWithRay(DTreePicker& picker, const Line3& line)
{
    if (picker.allLevelsOfDetail)
        return XoGroup::CheckWithRay(picker, line);
    const int32_t count = GetChildCount();
    if (count == 0)
        return false;
    XoEntity* child = GetChildNo(last_lod_ >= 0 && last_lod_ < count ? last_lod_ : 0);
    if (!XoEntity::CheckWithRay(picker, line))
        return false;
    // Culling is a static of the picker, so it is put back whether or not the child was hit.
    const bool culling = DTreePicker::Culling;
    if (culling && _IsDoubleSided())
        DTreePicker::Culling = false;
    const bool hit = child->CheckWithRay(picker, line);
    DTreePicker::Culling = culling;
    return hit;
}

void XoLODGroup::DoAddProperties()
{
    XoGroup::DoAddProperties();
    AddProperty("FadeTime", &XoLODGroup::_CD)->_Set(fade_time_);
    AddPropertyRO("LastLOD", &XoLODGroup::_CD)->_Set(static_cast<const int32_t&>(last_lod_));
}

// Flag 4 writes the bounded children themselves, flag 2 the chunk that refers to them. Distances
// are stored as plain lengths, 900 as 30, and ReadDistances depends on this field order.
bool XoLODGroup::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoGroup::WriteToStream(stream, flags);
    const int32_t bounded = std::min(distances_.Count(), GetChildCount());
    if (flags & 4)
        for (int32_t i = 0; i < bounded; ++i)
            stream->WriteObject(GetChildNo(i));
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kLodDataChunk, "LodGroup Data"))
        return false;
    stream->WriteInt(static_cast<int32_t>(fade_time_));
    stream->WriteInt(static_cast<int32_t>(reserved_));
    stream->WriteInt(bounded);
    for (int32_t i = 0; i < bounded; ++i) {
        stream->WriteReference(GetChildNo(i));
        stream->WriteFloat(std::sqrt(distances_[i]));
    }
    stream->EndChunk();
    return true;
}

// Goes through SetMaxDistance for each entry, which makes the entity a child, squares the distance
// again and restores the sorted order.
void XoLODGroup::ReadDistances(XoStream* stream, bool with_fade_time)
{
    if (!_ChunkHolds(stream, with_fade_time ? 12 : 8))
        return;
    if (with_fade_time)
        fade_time_ = static_cast<uint32_t>(stream->ReadInt());
    reserved_ = static_cast<uint32_t>(stream->ReadInt());
    const int32_t n = stream->ReadInt();
    // Each entry takes 8 bytes. The product is formed in 64 bits because a count of 300000000
    // gives 2400000000, beyond a 32-bit int.
    if (n <= 0 || !_ChunkHolds(stream, int64_t{8} * n))
        return;
    for (int32_t k = 0; k < n; ++k) {
        XoStreamed* reference = stream->ReadReference();
        // Read as a block, so that a count beyond an unsized chunk's data
        // ends with the data.
        unsigned char bytes[4];
        if (stream->ReadBlock(bytes, 4) != 4)
            break;
        const float d = zephTypes::BitsFloat(zephTypes::GetU32LE(bytes));
        if (auto* e = zeph_cast<XoEntity>(reference))
            SetMaxDistance(e, d);
    }
}

bool XoLODGroup::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    switch (chunk_id) {
    case kLodDataChunk:
        ReadDistances(stream, true);
        return true;
    case kLegacyLodDataChunk:
        ReadDistances(stream, false);
        return true;
    default:
        return XoGroup::ProcessChunk(stream, chunk_id);
    }
}

// ---- XoBillBoardGroup -----------------------------------------------------------------

XoBillBoardGroup::XoBillBoardGroup(const char* name, XoGroup* parent) : XoGroup(name, parent) {}

// type_ starts as BB_NONE, so the setter also refits the bounding volume when the source has
// another type.
XoBillBoardGroup::XoBillBoardGroup(const XoBillBoardGroup& src) : XoGroup(src) { SetBillBoardType(src.type_); }

XoBillBoardGroup::~XoBillBoardGroup() = default;

XoEntity* XoBillBoardGroup::Copy() const { return new XoBillBoardGroup(*this); }

void XoBillBoardGroup::SetBillBoardType(int32_t type)
{
    if (type == type_)
        return;
    type_ = type;
    if (UpdateBoundingVolume(KIND_VISUAL) && parent_)
        parent_->UpdateBoundingVolume(this, 0.0f);
}

void XoBillBoardGroup::UpdateBillBoard(const RenderInfo_t& ri)
{
    const XoCamera* camera = ri.context ? ri.context->camera : nullptr;
    if (!camera)
        return;
    const DTransform& group = GetWorldTransform();
    // The camera's axes carried into group space; the children are placed
    // against this facing times the group's world matrix.
    const Matrix33& eye = camera->GetWorldTransform().GetMatrix();
    const auto local = [&group](const Vector3& axis) {
        const Vector3 v = group.HasInverseMatrix() ? axis * group.GetInverseMatrix() : axis;
        // A scaled group changes the length of the axes, so they are made unit length again.
        const float length = v.Length();
        return length > 0.0f ? v / length : v;
    };
    switch (type_) {
    case BB_UPRIGHT: {
        // Rolls the camera's first two axes about its third until the first has no y part. With
        // R.y = 0.6 and U.y = 0.8, l is 1 and the first row is 0.8 R - 0.6 U, whose y is 0.48 -
        // 0.48 = 0. When l is near 0 the previous facing is kept.
        const Vector3 R = local(eye.m[0]), U = local(eye.m[1]), F = local(eye.m[2]);
        const float l = std::sqrt(U.y * U.y + R.y * R.y);
        if (l > 1e-5f)
            facing_.SetMatrix(Matrix33(R * (U.y / l) - U * (R.y / l), R * (R.y / l) + U * (U.y / l), -F));
        break;
    }
    case BB_AXIAL: {
        // The eye's height is ignored. For q = (3, 5, 4), l is 5 and the last row is (0.6, 0,
        // 0.8), pointing towards the eye in the xz plane. An eye on the y axis keeps the previous
        // facing.
        const Vector3 q = group.BackTransformPoint(camera->GetWorldPosition());
        const float l = std::sqrt(q.x * q.x + q.z * q.z);
        if (l >= 1e-5f)
            facing_.SetMatrix(Matrix33(Vector3(q.z / l, 0, -q.x / l), Vector3(0, 1, 0), Vector3(q.x / l, 0, q.z / l)));
        break;
    }
    case BB_CAMERA:
        facing_.SetMatrix(Matrix33(local(eye.m[0]), local(eye.m[1]), local(eye.m[2])));
        break;
    case BB_OWN:
        facing_.SetMatrix(Matrix33::I);
        break;
    default:
        break;
    }
}

void XoBillBoardGroup::Process(ProcessInfo_t& pi)
{
    const uint32_t kinds = GetKindBits() & pi.mask & PF_KIND_BITS;
    UpdateMyWorldSpace(pi.parentWorld);
    pi.parentWorld = nullptr;
    if (kinds & KB_VISUAL) {
        if (!CheckVisibility(pi.renderInfo))
            return;
        if (type_ != BB_NONE) {
            UpdateBillBoard(pi.renderInfo);
            const DTransform& group = GetWorldTransform();
            placed_.SetPosition(group.GetPosition());
            const Matrix33& facing = facing_.HasTotalMatrix() ? facing_.GetTotalMatrix() : Matrix33::I;
            // Vectors are rows, so the facing applies first and the group's own matrix after it.
            // The position is the group's, so the subtree turns about the group's origin.
            placed_.SetMatrix(group.HasTotalMatrix() ? facing * group.GetTotalMatrix() : facing);
            pi.parentWorld = &placed_;
        }
    }
    pi.mask = (pi.mask & ~PF_KIND_BITS) | kinds;
    _ProcessChildren(pi);
    pi.parentWorld = nullptr;
}

XoShape* XoBillBoardGroup::UpdateBoundingVolume(int32_t kind)
{
    XoShape* box = XoGroup::UpdateBoundingVolume(kind);
    if (!box || type_ == BB_NONE)
        return box;
    auto* sphere = zeph_cast<XoSphere>(box);
    if (!sphere) {
        sphere = box->GetBoundingSphere();
        bounding_[kind] = sphere;
    }
    // Turning about the origin, the subtree stays within this sphere.
    if (type_ != BB_AXIAL && sphere->HasPivot()) {
        // The radius comes first because it needs the old pivot. A sphere at (3, 0, 4) with radius
        // 2 becomes one at the origin with radius 5 + 2 = 7.
        sphere->SetRadius(sphere->GetPivot().Length() + sphere->GetRadius());
        sphere->SetPivot(Vector3(0, 0, 0));
    }
    return sphere;
}

void XoBillBoardGroup::DoAddProperties()
{
    XoGroup::DoAddProperties();
    AddProperty("BillBoard", &XoBillBoardGroup::_CD)->_Set(type_);
}

bool XoBillBoardGroup::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoGroup::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kBillBoardChunk, "BillBoard Group Data"))
        return false;
    stream->WriteInt(type_);
    stream->EndChunk();
    return true;
}

bool XoBillBoardGroup::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kBillBoardChunk)
        return XoGroup::ProcessChunk(stream, chunk_id);
    // A chunk too short for the type leaves it unchanged but still counts as handled.
    if (_ChunkHolds(stream, 4))
        SetBillBoardType(stream->ReadInt());
    return true;
}
