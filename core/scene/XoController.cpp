/*
 * Runs the enable and disable protocol of controllers, ties a controller to an entity, and
 * advances a clock that drives the entity through a time range. Calls, collisions and loaded
 * streams all switch the enabled flag through the DoEnable and DoDisable hooks. Once a subclass
 * has called StartClock, UpdateFrame advances time_, brings it back toward the range from start_
 * to end_ and passes it to _UpdateEntity. A time that is clamped at either end switches the
 * controller off.
 */
#include "core/scene/XoController.h"

#include <cstdint>
#include <cstdlib>

#include "core/kernel/ServicePtr.h"
#include "core/kernel/XoServiceInterfaces.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephUpdates.h"
#include "core/scene/XoEntity.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoController, XoNamed, "Abstract controller", "zeph")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoEntityController, XoController, "Entity controller", "zeph")

// ---- XoController -------------------------------------------------------------

bool XoController::Enable()
{
    if (enabled_)
        return true;
    if (!DoEnable())
        return false;
    enabled_ = true;
    return true;
}

void XoController::Disable()
{
    if (!enabled_)
        return;
    // The flag is cleared after the hook, so DoDisable still sees IsEnabled() as true, just as
    // DoEnable sees it as false.
    DoDisable();
    enabled_ = false;
}

void XoController::ApplyEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    if (enabled) {
        enabled_ = DoEnable();
    } else {
        DoDisable();
        enabled_ = false;
    }
}

void XoController::DoAddProperties()
{
    XoNamed::DoAddProperties();
    AddPropertyRO("Enabled")->_Set(static_cast<const bool&>(enabled_));
}

bool XoController::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoNamed::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kEnabledChunk, "Controller Enabled"))
        return false;
    stream->WriteByte(enabled_ ? 1 : 0);
    stream->EndChunk();
    return true;
}

bool XoController::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kEnabledChunk)
        return XoNamed::ProcessChunk(stream, chunk_id);
    const int32_t byte = stream->ReadByte();
    if (byte >= 0)
        ApplyEnabled(byte != 0);
    return true;
}

// ---- XoEntityController --------------------------------------------------------

namespace {
// Collision actions need the collision service, which the system does not
// supply itself: without one the registration is skipped.
void Register(XoEntity* entity, bool add, bool report)
{
    XoCollisionManager* collision = nullptr;
    // The two branches differ only in how the service is obtained: binding an entity goes through
    // ServicePtr, a change of action asks zeph_GetService directly.
    if (report) {
        ServicePtr<XoCollisionManager> service;
        collision = service.get();
        if (collision)
            add ? collision->Add(entity, 1, -1) : collision->Remove(entity);
        return;
    }
    collision = zeph_cast<XoCollisionManager>(zeph_GetService(&XoCollisionManager::_CD));
    if (collision)
        add ? collision->Add(entity, 1, -1) : collision->Remove(entity);
}
} // namespace

void XoEntityController::SetObject(XoEntity* e)
{
    if (e == entity_)
        return;
    // SetController(nullptr) can drop the last counted reference to this controller, so it is held
    // until the function ends, as is the old entity.
    StrongPtr<XoEntityController> self(this);
    StrongPtr<XoEntity> old(entity_);
    if (old) {
        if (action_ != CA_NONE)
            Register(old, false, true);
        old->SetController(nullptr);
    }
    // Set before e->SetController, so that when the entity calls back with itself the check at the
    // top ends the exchange.
    entity_ = e;
    if (e) {
        if (action_ != CA_NONE)
            Register(e, true, true);
        e->SetController(this);
    } else if (IsEnabled()) {
        // entity_ is already null when DoDisable runs here, so overrides must cope without an
        // entity, as StopClock does.
        DoDisable();
        SetEnabledFlag(false);
    }
}

void XoEntityController::SetCollisionAction(CollisionAction_t action)
{
    if (action == action_)
        return;
    action_ = action;
    // With no entity bound the action is merely stored, and SetObject registers the entity later.
    // Any value other than CA_NONE asks for registration, even one that OnCollision does not
    // handle.
    if (entity_)
        Register(entity_, action != CA_NONE, false);
}

void XoEntityController::OnCollision(XoEntity*, zephTypes::Vector3*, zephTypes::Vector3*)
{
    switch (action_) {
    case CA_ENABLE:
        if (!IsEnabled())
            SetEnabledFlag(DoEnable());
        break;
    case CA_DISABLE:
        if (IsEnabled()) {
            DoDisable();
            SetEnabledFlag(false);
        }
        break;
    case CA_TOGGLE:
        if (!IsEnabled()) {
            Enable();
        } else {
            DoDisable();
            SetEnabledFlag(false);
        }
        break;
    case CA_REMOVE:
        // Leaving the parent may release the entity and with it this controller, so no member may
        // be used after this call.
        if (entity_)
            entity_->SetParent(nullptr);
        break;
    default:
        break;
    }
}

void XoEntityController::UpdateBoundingVolume(int32_t ms)
{
    if (entity_ && entity_->GetParent())
        entity_->GetParent()->UpdateBoundingVolume(entity_, static_cast<float>(ms) * 0.001f);
}

void XoEntityController::DoAddProperties()
{
    XoController::DoAddProperties();
    AddPropertyRO("Entity")->_Set(entity_);
    AddProperty("CollisionAction")->_Set(action_);
}

bool XoEntityController::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoController::WriteToStream(stream, flags);
    if (flags & 4)
        stream->WriteObject(entity_);
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kInfoChunk, "EntityController Info"))
        return false;
    stream->WriteReference(entity_);
    stream->WriteInt(action_);
    stream->WriteByte(IsEnabled() ? 1 : 0);
    stream->EndChunk();
    return true;
}

bool XoEntityController::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kInfoChunk)
        return XoController::ProcessChunk(stream, chunk_id);
    XoStreamed* entity = stream->ReadReference();
    const int32_t action = stream->ReadInt();
    const int32_t enabled = stream->ReadByte();
    // All three values are read before any is applied, and binding comes before enabling, so
    // DoEnable finds the entity and the collision action in place.
    SetObject(zeph_cast<XoEntity>(entity));
    SetCollisionAction(static_cast<CollisionAction_t>(action));
    if (enabled >= 0)
        ApplyEnabled(enabled != 0);
    return true;
}

// ---- XoTimedEntityController ---------------------------------------------------

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoTimedEntityController, XoEntityController, "Timed entity controller", "zeph 3D")

const UpdateCallback XoTimedEntityController::kUpdateFrame =
    static_cast<UpdateCallback>(&XoTimedEntityController::UpdateFrame);
const UpdateCallback XoTimedEntityController::kUpdateBounds =
    static_cast<UpdateCallback>(&XoEntityController::UpdateBoundingVolume);

namespace {

// Brings 64-bit results back into range: with both range ends unset the length is 2^32, which an
// int32_t cannot hold.
int32_t Saturate(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

bool Wraps(outofrange_t mode) { return mode == 1 || mode == 2 || mode == 5; }

} // namespace

XoTimedEntityController::XoTimedEntityController(const XoTimedEntityController& other)
    : XoEntityController(other), text_track_(other.text_track_), speed_(other.speed_),
      time_(static_cast<float>(other.GetTime())), before_(other.before_), after_(other.after_)
{
    SetStartTime(other.start_);
    SetEndTime(other.end_);
}

XoTimedEntityController::~XoTimedEntityController() = default;

void XoTimedEntityController::Reset()
{
    time_ = 0.0f;
    speed_ = 1.0f;
}

int32_t XoTimedEntityController::GetTime() const { return zephTypes::round(time_); }

void XoTimedEntityController::SetTime(int32_t t)
{
    time_ = static_cast<float>(t);
    if (IsEnabled() || !GetObject())
        return;
    // While disabled, the time is only mapped to choose the state shown; time_ keeps the value
    // given, even outside the range.
    const int32_t local = _GetLocalTime(t);
    if (local != TIME_STOP)
        _UpdateEntity(local);
}

void XoTimedEntityController::SetReversed(bool reversed)
{
    if (reversed != GetReversed())
        speed_ = -speed_;
}

void XoTimedEntityController::SetStartTime(int32_t t)
{
    start_ = t;
    if (t > end_)
        end_ = t;
}

void XoTimedEntityController::SetEndTime(int32_t t)
{
    end_ = t;
    if (t < start_)
        start_ = t;
}

void XoTimedEntityController::SetRange(int32_t a, int32_t b)
{
    start_ = a < b ? a : b;
    end_ = a < b ? b : a;
}

bool XoTimedEntityController::SettleRange(int32_t start, int32_t end)
{
    // Only ends still holding their unset values are replaced, so a range chosen earlier survives
    // unless a setter has to drag the other end along.
    if (start_ == kUnsetStart)
        SetStartTime(start);
    if (end_ == kUnsetEnd)
        SetEndTime(end);
    return end_ >= start_;
}

bool XoTimedEntityController::_ApplyAfter(int32_t& t)
{
    if (Wraps(after_)) {
        // Both ends belong to the range, hence the + 1: in 0 to 999, time 1000 becomes 0 and 1005
        // becomes 5. One length is taken off per call.
        t = Saturate(int64_t{t} - (int64_t{end_} - start_ + 1));
        return true;
    }
    if (after_ == 3) {
        // Mirrors the overshoot: with end_ at 1000, 1005 becomes 995. The speed is flipped only if
        // it points forward, since a time set beyond the end may already be running backward.
        t = Saturate(2 * int64_t{end_} - t);
        if (speed_ >= 0.0f)
            speed_ = -speed_;
        return true;
    }
    t = end_;
    return false;
}

bool XoTimedEntityController::_ApplyBefore(int32_t& t)
{
    if (Wraps(before_)) {
        t = Saturate(int64_t{t} + (int64_t{end_} - start_ + 1));
        return true;
    }
    if (before_ == 3) {
        t = Saturate(2 * int64_t{start_} - t);
        if (speed_ < 0.0f)
            speed_ = -speed_;
        return true;
    }
    t = start_;
    return false;
}

void XoTimedEntityController::UpdateFrame(int32_t ms)
{
    // The animation may detach the entity and, with it, this controller.
    StrongPtr<XoTimedEntityController> self(this);
    // The float keeps the fraction, so small steps add up: at speed 0.01 a 16 ms frame adds 0.16.
    // A frame that leaves the range replaces time_ with a whole millisecond.
    time_ = time_ + static_cast<float>(ms) * speed_;
    int32_t t = zephTypes::round(time_);
    bool keep = true;
    if (t > end_) {
        keep = _ApplyAfter(t);
        time_ = static_cast<float>(t);
    } else if (t < start_) {
        keep = _ApplyBefore(t);
        time_ = static_cast<float>(t);
    }
    // Runs before the stop, so a clamped controller leaves its entity in the state of the range
    // end. The enabled flag is tested afterwards because the animation may have disabled the
    // controller itself.
    _UpdateEntity(t);
    if (!keep && IsEnabled()) {
        DoDisable();
        SetEnabledFlag(false);
    }
}

int32_t XoTimedEntityController::_GetLocalTime(int32_t t) const
{
    const int32_t s = start_;
    const int32_t e = end_;
    if (e < s)
        return TIME_STOP;
    if (t >= s && t <= e)
        return t;
    const bool before = t < s;
    const outofrange_t mode = before ? before_ : after_;
    const int64_t length = int64_t{e} - s;
    if (Wraps(mode) || mode == 3) {
        if (length == 0)
            return s;
        const int64_t r = (int64_t{t} - s) % length;
        const int64_t wrapped = r >= 0 ? s + r : e + r;
        if (Wraps(mode))
            return static_cast<int32_t>(wrapped);
        // Odd legs run backward. In 0 to 1000, t = 1300 gives wrapped = 300 and leg 1, so 700; t =
        // -300 gives wrapped = 700 and leg -1, so 300. Below the range the leg is counted from e,
        // because division truncates and -300 / 1000 would be 0.
        const int64_t leg = before ? (int64_t{t} - e) / length : (int64_t{t} - s) / length;
        return static_cast<int32_t>((leg & 1) ? int64_t{e} - wrapped + s : wrapped);
    }
    // A time moving toward the range falls through to the near end: t = -50 before a start of 0
    // yields 0 at speed 1, but TIME_STOP at speed -1. Modes in neither group take the near end in
    // both directions.
    if (mode == 0 || mode == 4 || mode == 6) {
        // Moving away from the range: nothing applies.
        if (before ? speed_ < 0.0f : speed_ >= 0.0f)
            return TIME_STOP;
    }
    return before ? s : e;
}

void XoTimedEntityController::StartClock(bool with_bounds)
{
    zeph_AddUpdate(this, kUpdateFrame, 0, -1);
    if (with_bounds)
        zeph_AddUpdate(this, kUpdateBounds, 500 - std::rand() % 100, -1);
}

void XoTimedEntityController::StopClock()
{
    // Whether the bounds callback was asked for is not recorded, so both are removed. The closing
    // refresh passes a step of 0 because this clock no longer moves the entity.
    zeph_RemoveUpdate(this, kUpdateFrame);
    zeph_RemoveUpdate(this, kUpdateBounds);
    XoEntity* entity = GetObject();
    if (entity && entity->GetParent())
        entity->GetParent()->UpdateBoundingVolume(entity, 0.0f);
}

void XoTimedEntityController::DoAddProperties()
{
    XoEntityController::DoAddProperties();
    // The modes are Byte properties over their low byte.
    AddProperty("Before")->_Set(*reinterpret_cast<unsigned char*>(&before_));
    AddProperty("After")->_Set(*reinterpret_cast<unsigned char*>(&after_));
    AddProperty("time")->_Set(time_);
    AddProperty("speed")->_Set(speed_);
    AddPropertyRO("Text")->SetConst(&text_track_, PT_OBJECTREF, 0, nullptr, 0, 0);
}

bool XoTimedEntityController::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoEntityController::WriteToStream(stream, flags);
    if (!(flags & 2))
        return ok;
    if (text_track_)
        ok = stream->WriteObject(text_track_.get()) && ok;
    if (!stream->StartChunk(kInfoChunk, "TimedEntityController Info"))
        return false;
    // Each write stands before ok in the &&, so after a failure the remaining fields and EndChunk
    // are still attempted.
    ok = stream->WriteReference(text_track_.get()) && ok;
    ok = stream->WriteInt(start_) && ok;
    ok = stream->WriteInt(end_) && ok;
    ok = stream->WriteInt(before_) && ok;
    ok = stream->WriteInt(after_) && ok;
    ok = stream->WriteFloat(speed_) && ok;
    ok = stream->WriteFloat(time_) && ok;
    return stream->EndChunk() && ok;
}

bool XoTimedEntityController::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kInfoChunk)
        return XoEntityController::ProcessChunk(stream, chunk_id);
    text_track_ = zeph_cast<XoTextTrack>(stream->ReadReference());
    // Separate statements fix the order of the two reads, which function arguments would not. The
    // time is later stored directly, without SetTime, so reading this chunk does not itself update
    // the entity.
    const int32_t a = stream->ReadInt();
    const int32_t b = stream->ReadInt();
    SetRange(a, b);
    before_ = stream->ReadInt();
    after_ = stream->ReadInt();
    speed_ = stream->ReadFloat();
    time_ = stream->ReadFloat();
    return true;
}
