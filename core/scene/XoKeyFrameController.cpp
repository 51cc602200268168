/*
 * Animates entities by sampling tracks, or a target's place, and writing the result into the bound
 * entity. In the timed controllers DoEnable checks what is needed, settles the range and only then
 * starts the updates; _UpdateEntity turns a local time into a pose or frame, and DoDisable ends
 * the updates. Key hints carry the last key found from one update to the next, and Reset sets them
 * back. The look-at controller has no range and registers its own update. The track controllers
 * save their tracks ahead of the chunk that refers to them and, on loading, apply the enabled
 * state last, because DoEnable refuses without tracks.
 */
#include "core/scene/XoKeyFrameController.h"

#include <algorithm>
#include <cmath>

#include "core/kernel/ZephUpdates.h"
#include "core/render/XoAnimatedGeometry.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"

using zephTypes::Matrix33;
using zephTypes::Quaternion;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoKeyFrameController, XoTimedEntityController, "Key-frame controller", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoPathController, XoTimedEntityController, "Path controller", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoLookAtController, XoEntityController, "Look-at controller", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoAnimatedGeomController, XoTimedEntityController, "Animated geometry controller", "zeph 3D")

namespace {

// The union of track ranges; an empty track's range widens nothing.
struct Span {
    int32_t start = XoTrack::kEmptyStart;
    int32_t end = XoTrack::kEmptyEnd;

    void Widen(const XoTrack* track)
    {
        if (!track)
            return;
        // Tracks over 0..1000 and 500..3000 give 0..3000; a gap between two tracks becomes part of
        // the range as well.
        start = std::min(start, track->GetStartTime());
        end = std::max(end, track->GetEndTime());
    }
};

// A direction worth turning to: a zero vector has none.
bool HasDirection(const Vector3& d) { return std::isfinite(d.SqrLength()) && d.SqrLength() > 0.0f; }

// Reads a reference and keeps it when it is of class T.
template <class T>
T* ReadTyped(XoStream* stream)
{
    // The reference is taken from the stream whatever its class, so the fields after it are still
    // read from the right place.
    return zeph_cast<T>(stream->ReadReference());
}

} // namespace

// ---- XoKeyFrameController -------------------------------------------------------

XoKeyFrameController::XoKeyFrameController(const XoKeyFrameController& other)
    : XoTimedEntityController(other), position_(other.position_), rotation_(other.rotation_),
      scaling_(other.scaling_)
{
}

XoKeyFrameController::~XoKeyFrameController() = default;

void XoKeyFrameController::Reset()
{
    XoTimedEntityController::Reset();
    position_hint_ = rotation_hint_ = scaling_hint_ = 0;
}

bool XoKeyFrameController::DoEnable()
{
    if (!GetObject() || (!position_ && !rotation_ && !scaling_ && !GetTextTrack()))
        return false;
    Span span;
    span.Widen(position_.get());
    span.Widen(rotation_.get());
    span.Widen(scaling_.get());
    span.Widen(GetTextTrack());
    if (!SettleRange(span.start, span.end))
        return false;
    StartClock(true);
    return true;
}

void XoKeyFrameController::DoDisable() { StopClock(); }

void XoKeyFrameController::_UpdateEntity(int32_t t)
{
    XoEntity* entity = GetObject();
    if (!entity)
        return;
    zephTypes::DTransform& local = entity->GetTransformRef();
    if (position_)
        local.SetPosition(position_->GetValueFast(t, position_hint_));
    if (rotation_) {
        // The search and the blend are split here: the key found is kept as the hint for the next
        // update and is also the one _Interpolate starts from.
        rotation_hint_ = rotation_->FindKeyFast(t, rotation_hint_);
        entity->SetQuat(rotation_->_Interpolate(t, rotation_hint_));
    }
    // An empty scaling track leaves the entity's scale as it is.
    if (scaling_ && scaling_->GetKeyCount() > 0)
        local.SetScale(scaling_->GetValueFast(t, scaling_hint_));
}

void XoKeyFrameController::DoAddProperties()
{
    XoTimedEntityController::DoAddProperties();
    AddPropertyRO("Position")->SetConst(&position_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddPropertyRO("Rotation")->SetConst(&rotation_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddPropertyRO("Scaling")->SetConst(&scaling_, PT_OBJECTREF, 0, nullptr, 0, 0);
}

bool XoKeyFrameController::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoTimedEntityController::WriteToStream(stream, flags);
    if (!(flags & 2))
        return ok;
    for (XoStreamed* track : {static_cast<XoStreamed*>(position_.get()), static_cast<XoStreamed*>(rotation_.get()),
                              static_cast<XoStreamed*>(scaling_.get())})
        if (track)
            ok = stream->WriteObject(track) && ok;
    if (!stream->StartChunk(kInfoChunk, "KeyFrameController Info"))
        return false;
    // Each write stands to the left of &&, so it runs even after an earlier one has failed and no
    // field of the layout is skipped.
    ok = stream->WriteReference(position_.get()) && ok;
    ok = stream->WriteReference(rotation_.get()) && ok;
    ok = stream->WriteReference(scaling_.get()) && ok;
    ok = stream->WriteByte(IsEnabled() ? 1 : 0) && ok;
    return stream->EndChunk() && ok;
}

bool XoKeyFrameController::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    // The tests below compare ids by size, so the four ids must stay consecutive and the tests in
    // this order. A kInfoSpeedChunk, for instance, holds speed, text track, the three tracks and
    // the enabled byte.
    if (chunk_id < kInfoChunk || chunk_id > kInfoRangeChunk)
        return XoTimedEntityController::ProcessChunk(stream, chunk_id);
    // Each older layout carries a little more in front of the newer one.
    if (chunk_id == kInfoRangeChunk) {
        // Two locals fix the reading order; C++ does not say which argument of a call is evaluated
        // first.
        const int32_t a = stream->ReadInt();
        const int32_t b = stream->ReadInt();
        SetRange(a, b);
        SetOutOfRangeBefore(stream->ReadInt());
        SetOutOfRangeAfter(stream->ReadInt());
    }
    if (chunk_id >= kInfoSpeedChunk)
        SetSpeed(stream->ReadFloat());
    if (chunk_id >= kInfoTextChunk)
        SetTextTrack(ReadTyped<XoTextTrack>(stream));
    position_ = ReadTyped<XoVectorTrack>(stream);
    rotation_ = ReadTyped<XoQuatTrack>(stream);
    scaling_ = ReadTyped<XoFloatTrack>(stream);
    const int32_t enabled = stream->ReadByte();
    // A negative result means no byte was read, and the enabled state stays as it was.
    if (enabled >= 0)
        ApplyEnabled(enabled != 0);
    return true;
}

// ---- XoPathController -----------------------------------------------------------

XoPathController::XoPathController(const XoPathController& other)
    : XoTimedEntityController(other), path_(other.path_), waypoints_(other.waypoints_), scaling_(other.scaling_),
      follow_(other.follow_), flip_(other.flip_), axis_(other.axis_), banking_(other.banking_)
{
}

XoPathController::~XoPathController() = default;

void XoPathController::Reset()
{
    XoTimedEntityController::Reset();
    path_hint_ = waypoint_hint_ = scaling_hint_ = 0;
}

bool XoPathController::SetBankAmount(float amount)
{
    // Compares only the exponent bits, so the sign plays no part and the limit is 2^-16, about
    // 0.000015: 0.00001 is stored as 0, while 0.00002 and -0.5 are kept.
    if ((zephTypes::FloatBits(amount) & 0x7F800000u) > 0x37000000u) {
        banking_ = amount;
        return true;
    }
    banking_ = 0.0f;
    return false;
}

bool XoPathController::DoEnable()
{
    if (!GetObject() || !path_)
        return false;
    Span span;
    // With waypoints the clock time runs along the waypoint track, and the path is sampled at a
    // time derived from it, so the path's own range does not count.
    span.Widen(waypoints_ ? static_cast<XoTrack*>(waypoints_.get()) : path_.get());
    span.Widen(scaling_.get());
    span.Widen(GetTextTrack());
    if (!SettleRange(span.start, span.end))
        return false;
    StartClock(true);
    return true;
}

void XoPathController::DoDisable() { StopClock(); }

void XoPathController::_UpdateEntity(int32_t t)
{
    XoEntity* entity = GetObject();
    if (!entity || !path_)
        return;
    zephTypes::DTransform& local = entity->GetTransformRef();
    // The scale is sampled at the clock time t, not at the path time p worked out below, so
    // waypoints do not re-time it.
    if (scaling_ && scaling_->GetKeyCount() > 0)
        local.SetScale(scaling_->GetValueFast(t, scaling_hint_));

    int32_t p = t;
    if (waypoints_ && waypoints_->GetKeyCount() > 0) {
        const float w = waypoints_->GetValueFast(t, waypoint_hint_);
        // Held in 64 bits so that the length of a path reaching across most of the 32-bit range
        // cannot overflow.
        const int64_t start = path_->GetStartTime();
        const int64_t end = path_->GetEndTime();
        const int64_t length = end - start;
        // A path without length would make the wrap below divide by zero, and a waypoint that is
        // not finite has no place on it; both stay at the path's start.
        if (length <= 0 || !std::isfinite(w)) {
            p = static_cast<int32_t>(start);
        } else {
            // The waypoint scales the length alone; the path start only
            // enters through the wrap, as stored paths expect.
            int64_t q = zephTypes::round(static_cast<double>(w) * static_cast<double>(length));
            // Wraps q into start..end, with end itself left out. On a path from 1000 to 3000,
            // waypoint 0.25 gives 500 and wraps to 2500, 1.0 gives 2000 and stays, and 1.5 gives
            // 3000 and wraps to 1000.
            if (q >= end)
                q -= ((q - end) / length + 1) * length;
            else if (q < start)
                q += ((start - q) + length - 1) / length * length;
            // After the wrap q lies between two 32-bit track times, so the cast loses nothing.
            p = static_cast<int32_t>(q);
        }
    }

    float f = 0.0f;
    // When FindKeyTime returns false there is no blend: the key at path_hint_ gives the position
    // as it stands, and neither turning nor banking takes place.
    if (!path_->FindKeyTime(p, path_hint_, f)) {
        if (const Vector3* value = path_->GetKeyValue(path_hint_))
            local.SetPosition(*value);
        return;
    }
    local.SetPosition(path_->_Interpolate(path_hint_, f));
    if (!follow_)
        return;
    Vector3 d = path_->_InterpolateD1(path_hint_, f);
    if (flip_)
        d = -d;
    // A path that stands still gives no direction to turn to.
    if (!HasDirection(d))
        return;
    // Must come before the banking and the axis swap, since both work on the rotation set here.
    local.SetDirection(d);
    Matrix33& r = local.GetRotationMatrixRef();
    if (banking_ != 0.0f) {
        const Vector3 a = path_->_InterpolateD2(path_hint_, f);
        // Limited from above only, as stored paths were made with.
        const float c = std::min(a ^ r.m[0], 1.0f);
        // Rolling about the travel direction tilts the other axes and leaves the heading alone.
        // With banking_ 0.4, c = 0.5 gives an angle of 0.2 and c = 5 is cut to 1 and gives 0.4,
        // but c = -5 gives -2.
        const Matrix33 m = Quaternion::FromAxisAngle(d.Normalized(), c * banking_).GetMatrix();
        r = r * m;
    }
    // Up to here the third row points along the path, so AXIS_Z needs no case. The chosen row
    // trades places with it, and the row moved out is negated, because a plain swap would mirror
    // the entity instead of turning it.
    if (axis_ == AXIS_X) {
        const Vector3 x = r.m[0];
        r.m[0] = r.m[2];
        r.m[2] = -x;
    } else if (axis_ == AXIS_Y) {
        const Vector3 y = r.m[1];
        r.m[1] = r.m[2];
        r.m[2] = -y;
    }
}

void XoPathController::DoAddProperties()
{
    XoTimedEntityController::DoAddProperties();
    AddPropertyRO("Path")->SetConst(&path_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddPropertyRO("Waypoints")->SetConst(&waypoints_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddPropertyRO("Scaling")->SetConst(&scaling_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddProperty("follow")->_Set(follow_);
    AddProperty("banking")->_Set(banking_);
    AddProperty("followflip")->_Set(flip_);
    AddProperty("followaxis")->_Set(*reinterpret_cast<unsigned char*>(&axis_));
}

bool XoPathController::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoTimedEntityController::WriteToStream(stream, flags);
    if (!(flags & 2))
        return ok;
    for (XoStreamed* track : {static_cast<XoStreamed*>(path_.get()), static_cast<XoStreamed*>(waypoints_.get()),
                              static_cast<XoStreamed*>(scaling_.get())})
        if (track)
            ok = stream->WriteObject(track) && ok;
    if (!stream->StartChunk(kInfoChunk, "PathController Info"))
        return false;
    ok = stream->WriteReference(path_.get()) && ok;
    ok = stream->WriteReference(waypoints_.get()) && ok;
    ok = stream->WriteReference(scaling_.get()) && ok;
    ok = stream->WriteFloat(banking_) && ok;
    // Bit 0 is enabled, bit 1 follow, bit 2 flip, and bits 3 and 4 hold the axis. Enabled and
    // following with AXIS_Z gives 1 + 2 + 16 = 19.
    const int bits = (IsEnabled() ? 1 : 0) | (follow_ ? 2 : 0) | (flip_ ? 4 : 0) | ((axis_ & 3) << 3);
    ok = stream->WriteByte(static_cast<char>(bits)) && ok;
    return stream->EndChunk() && ok;
}

bool XoPathController::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kInfoChunk)
        return XoTimedEntityController::ProcessChunk(stream, chunk_id);
    path_ = ReadTyped<XoVectorTrack>(stream);
    waypoints_ = ReadTyped<XoFloatTrack>(stream);
    scaling_ = ReadTyped<XoFloatTrack>(stream);
    banking_ = stream->ReadFloat();
    const int32_t bits = stream->ReadByte();
    // Without the byte, the tracks and the banking just read are kept, while the flags, the axis
    // and the enabled state stay as they were.
    if (bits < 0)
        return true;
    follow_ = (bits & 2) != 0;
    flip_ = (bits & 4) != 0;
    // A stored 3 matches no axis_t value; _UpdateEntity then swaps nothing, as for AXIS_Z.
    axis_ = (bits >> 3) & 3;
    ApplyEnabled((bits & 1) != 0);
    return true;
}

// ---- XoLookAtController ---------------------------------------------------------

namespace {
// One constant serves both adding and removing, so DoDisable names the very callback that DoEnable
// registered.
const UpdateCallback kLookAtUpdate = static_cast<UpdateCallback>(&XoLookAtController::MyUpdate);
} // namespace

XoLookAtController::XoLookAtController(const XoLookAtController& other)
    : XoEntityController(other), target_(other.target_.get())
{
}

XoLookAtController::~XoLookAtController() = default;

bool XoLookAtController::DoEnable()
{
    if (!GetObject() || !target_.get())
        return false;
    zeph_AddUpdate(this, kLookAtUpdate, 0, -1);
    return true;
}

void XoLookAtController::DoDisable() { zeph_RemoveUpdate(this, kLookAtUpdate); }

void XoLookAtController::MyUpdate(int32_t)
{
    XoEntity* entity = GetObject();
    XoEntity* target = target_.get();
    // The target is not held and may be deleted while the controller is enabled; the turn is then
    // skipped and the update stays registered.
    if (!entity || !target)
        return;
    // Both world transforms are brought up to date first, as either entity may have moved since
    // they were last computed.
    target->UpdateWorldSpace();
    entity->UpdateWorldSpace();
    const Vector3 d = target->GetWorldPosition() - entity->GetWorldPosition();
    // Standing on the target gives no direction.
    if (HasDirection(d))
        entity->SetDirection(d);
}

bool XoLookAtController::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoEntityController::WriteToStream(stream, flags);
    // Flag 4 alone decides whether the target itself is saved; the chunk under flag 2 only refers
    // to it, and does so even when there is none.
    if ((flags & 4) && target_.get())
        ok = stream->WriteObject(target_.get()) && ok;
    if (!(flags & 2))
        return ok;
    if (!stream->StartChunk(kInfoChunk, "LookAtController Info"))
        return false;
    ok = stream->WriteReference(target_.get()) && ok;
    return stream->EndChunk() && ok;
}

bool XoLookAtController::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kInfoChunk)
        return XoEntityController::ProcessChunk(stream, chunk_id);
    SetLookAt(ReadTyped<XoEntity>(stream));
    return true;
}

// ---- XoAnimatedGeomController ---------------------------------------------------

bool XoAnimatedGeomController::DoEnable()
{
    auto* geometry = zeph_cast<XoAnimatedGeometry>(GetObject());
    if (!geometry || !geometry->Prepare())
        return false;
    const double r = geometry->GetFPS();
    // The geometry refuses a rate of 0; a stored one may still be unusable.
    if (!std::isfinite(r) || r == 0.0)
        return false;
    const int32_t n = geometry->GetFrameCount();
    // The time in milliseconds at which the last frame begins: 30 frames at 30 per second give
    // 1000 - 33 = 967, and a single frame gives 0.
    const int32_t last = zephTypes::round(1000.0 * n / r) - zephTypes::round(1000.0 / r);
    if (!SettleRange(0, last))
        return false;
    zeph_AddUpdate(this, kUpdateFrame, 0, -1);
    return true;
}

void XoAnimatedGeomController::DoDisable()
{
    zeph_RemoveUpdate(this, kUpdateFrame);
    XoEntity* entity = GetObject();
    // Playing may have left the geometry with a larger extent, so the parent's box is grown around
    // its present shape, without padding.
    if (entity && entity->GetParent())
        entity->GetParent()->UpdateBoundingVolume(entity, 0.0f);
}

void XoAnimatedGeomController::_UpdateEntity(int32_t t)
{
    // Milliseconds become a frame number with a fraction: at 30 frames per second, 500 gives 15.0
    // and 967 gives 29.01.
    if (auto* geometry = zeph_cast<XoAnimatedGeometry>(GetObject()))
        geometry->SetFrame(static_cast<float>(t * 0.001 * geometry->GetFPS()));
}
