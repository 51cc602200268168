/*
 * Plays 3D sounds from the scene tree and tells the sound device about obstructing shapes and
 * rooms near the listener. Play and Stop add and remove an update that calls DoPlaying, which
 * moves the buffer's position on with time; playing_ says whether that update is in place. Process
 * first refreshes the world space, then tests the listener's place, and calls the device with the
 * entity's own render state pushed for that one call. Pitch, speed, volume and distances live as
 * properties in that render state.
 */
#include "core/sound/XoSoundSource.h"

#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephEngine.h"
#include "core/kernel/ZephResources.h"
#include "core/kernel/ZephUpdates.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoShape.h"
#include "core/scene/XoSphere.h"
#include "core/sound/XoMicrophone.h"
#include "core/sound/XoSoundProperties.h"
#include "core/sound/XoSoundWave.h"
#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_CLASS(XoSoundSource, XoEntity, "3D Sound Source", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoSoundObstruct, XoEntity, "3D World SoundObstruct", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoSoundRoom, XoEntity, "3D World SoundRoom", "zeph 3D")

using zephTypes::Vector3;

namespace {

// A stopped single sound waits this long after its end.
constexpr int32_t kTail = 500;

const UpdateCallback kDoPlaying = static_cast<UpdateCallback>(&XoSoundSource::DoPlaying);

// The listener's world position, brought up to date.
Vector3 ListenerPosition(XoEntity* listener)
{
    listener->UpdateWorldSpace();
    return listener->GetWorldPosition();
}

// Pushes the entity's render state for the device call and pops it after.
template <class Call>
void WithState(XoRenderState* stack, XoRenderState* own, Call call)
{
    // Keeps what Push returned, so that Pop takes off the same number. With an empty or missing
    // own state nothing is pushed, but the call still runs.
    int32_t pushed = 0;
    if (stack && own && own->GetCount() > 0) {
        pushed = stack->Push(own);
        stack->Invalidate();
    }
    call();
    if (pushed > 0) {
        stack->Pop(pushed);
        stack->Invalidate();
    }
}

// The sound-environment kind on or off, the entity's other kinds kept.
uint32_t WithSoundEnvironment(uint32_t kinds, bool on)
{
    kinds &= ~XoProcess::KB_SOUND_ENVIRONMENT;
    return on ? kinds | XoProcess::KB_SOUND_ENVIRONMENT : kinds;
}

} // namespace

// --- XoSoundSource ---

XoSoundSource::XoSoundSource(const char* name, XoGroup* parent) : XoEntity(name, parent)
{
    buffer_.Set3DEntity(this);
}

XoSoundSource::XoSoundSource(const XoSoundSource& src) : XoEntity(src), buffer_(src.buffer_)
{
    // Ties the copied buffer to this object instead of src. No update is added for the copy, so
    // its kind bits are cleared as Stop does.
    buffer_.Set3DEntity(this);
    _SetKind(0);
}

XoSoundSource::~XoSoundSource()
{
    // An update left in place would go on calling DoPlaying on a destroyed object.
    if (playing_)
        zeph_RemoveUpdate(this, kDoPlaying);
}

XoEntity* XoSoundSource::Copy() const { return new XoSoundSource(*this); }

// Nothing is computed: the hearing volume is set elsewhere, as by SetMaxDist, and this hands back
// what is there.
XoShape* XoSoundSource::UpdateBoundingVolume(int32_t kind) { return GetBoundingVolume(kind); }

bool XoSoundSource::Load(const char* file_name)
{
    file_ = file_name ? file_name : "";
    XoSoundWave* wave = zeph_LoadWave(file_name);
    if (!wave)
        return false;
    buffer_.SetWave(wave);
    if (!GetOwnName())
        SetName((std::string("3D Sound Source ") + (file_name ? file_name : "")).c_str());
    return true;
}

bool XoSoundSource::SetWave(XoSoundWave* wave)
{
    if (wave == buffer_.GetWave())
        return true;
    const int32_t old = buffer_.GetPosition();
    buffer_.SetWave(wave);
    if (!wave) {
        Stop();
        return true;
    }
    const int32_t t = wave->GetTimeEstimate();
    // Carries the old position over to the new wave. From 700 into a length of 500, a looping
    // sound goes on at 200, while a single one is given no position here. With a length of 0 or
    // less nothing is carried over.
    if (t > 0) {
        if (old < t)
            buffer_.SetPosition(old);
        else if (buffer_.loop)
            buffer_.SetPosition(old % t);
    }
    return true;
}

void XoSoundSource::Play(bool keep_position)
{
    if (!buffer_.GetWave())
        return;
    if (!playing_) {
        zeph_AddUpdate(this, kDoPlaying, 0, -1);
        playing_ = true;
        _SetKind(KB_AUDIBLE);
    }
    buffer_.SetPosition(keep_position ? buffer_.GetPosition() : 0);
}

// Leaves the buffer's position alone, so that Play(true) can go on from there.
void XoSoundSource::Stop()
{
    if (!playing_)
        return;
    playing_ = false;
    zeph_RemoveUpdate(this, kDoPlaying);
    _SetKind(0);
}

void XoSoundSource::DoPlaying(int32_t ms)
{
    XoSoundWave* wave = buffer_.GetWave();
    const int32_t t = wave ? wave->GetTimeEstimate() : 0;
    // The position advances even when no length is known, but such a sound then neither wraps nor
    // stops by itself.
    buffer_.IncreasePosition(ms);
    if (t <= 0)
        return;
    if (buffer_.loop) {
        // Whole lengths off while past the end.
        const int32_t at = buffer_.GetPosition();
        // The wrap lands in 1 to t, not 0 to t - 1. With t = 1000, a position of 2500 becomes 2499
        // % 1000 + 1 = 500 and 2000 becomes 1000; IncreasePosition gets the difference, -2000 or
        // -1000.
        if (at > t)
            buffer_.IncreasePosition((at - 1) % t + 1 - at);
    } else if (buffer_.GetPosition() > t + kTail) {
        // A sound of 1000 ms stops once it is past 1500. The position then returns to 0, so a
        // later Play(true) starts at the beginning.
        Stop();
        buffer_.SetPosition(0);
    }
}

void XoSoundSource::EnableLooping(bool on)
{
    if (buffer_.loop == on)
        return;
    buffer_.loop = on;
    buffer_.Invalidate();
}

void XoSoundSource::Set3D(bool on)
{
    buffer_.Set3DEntity(on ? this : nullptr);
    buffer_.Invalidate();
}

Xo3DSoundProperty* XoSoundSource::Get3DSoundProperty()
{
    XoRenderState* state = CreateRenderState();
    if (auto* found = static_cast<Xo3DSoundProperty*>(state->FindRenderProperty(&Xo3DSoundProperty::_CD)))
        return found;
    auto* made = new Xo3DSoundProperty;
    state->SetRenderProperty(made);
    return made;
}

XoBasicSoundProperty* XoSoundSource::GetBasicSoundProperty()
{
    XoRenderState* state = CreateRenderState();
    if (auto* found = static_cast<XoBasicSoundProperty*>(state->FindRenderProperty(&XoBasicSoundProperty::_CD)))
        return found;
    auto* made = new XoBasicSoundProperty;
    state->SetRenderProperty(made);
    return made;
}

void XoSoundSource::SetMinDist(float d) { Get3DSoundProperty()->SetMinDist(d); }

void XoSoundSource::SetMaxDist(float d)
{
    // The maximum is held twice, in the property and in the sphere that Process tests, so changing
    // the property alone would leave the hearing range behind. A volume that is not a sphere is
    // replaced by one.
    Get3DSoundProperty()->SetMaxDist(d);
    if (auto* sphere = zeph_cast<XoSphere>(GetBoundingVolume(KIND_AUDIBLE)))
        sphere->SetRadius(d);
    else
        UseBoundingVolume(new XoSphere(d), KIND_AUDIBLE);
    if (XoGroup* parent = GetParent())
        parent->UpdateBoundingVolume(this, 0.0f);
}

void XoSoundSource::SetDopplerFactor(float f) { Get3DSoundProperty()->SetDopplerFactor(f); }

void XoSoundSource::SetPitch(float pitch) { GetBasicSoundProperty()->SetPitch(pitch); }

void XoSoundSource::SetSpeed(float speed) { GetBasicSoundProperty()->SetSpeed(speed); }

void XoSoundSource::SetVolume(float db) { GetBasicSoundProperty()->SetVolume(db); }

void XoSoundSource::Process(ProcessInfo_t& pi)
{
    // Comes before the early returns so that a silent source still follows its parent.
    UpdateMyWorldSpace(pi.parentWorld);
    pi.parentWorld = nullptr;
    XoSoundDevice* device = pi.renderInfo.soundDevice;
    XoEntity* listener = pi.renderInfo.listener;
    if (!playing_ || !device)
        return;
    // Result 1 of the volume test drops the source for this pass and saves the device call.
    // Without a listener the source goes to the device untested.
    if (hints_ & HINT_BOUNDING_VOLUME) {
        XoShape* volume = GetBoundingVolume(KIND_AUDIBLE);
        if (!volume)
            ClearHint(HINT_BOUNDING_VOLUME); // heard everywhere from now on
        else if (listener && volume->CheckWithPoint(ListenerPosition(listener), &GetWorldTransform()) == 1)
            return;
    }
    WithState(pi.renderState, GetRenderState(), [&] { device->UpdateBuffer(&buffer_, pi.renderState); });
}

bool XoSoundSource::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoEntity::WriteToStream(stream, flags);
    XoEntity* entity = buffer_.Get3DEntity();
    if ((flags & 4) && entity != this)
        stream->WriteObject(entity);
    // A wave given in memory (not loaded from the source's file) comes back
    // only from the stream itself: without it the reference below would
    // name nothing and the source would lose its sound.
    if ((flags & 4) && file_.IsEmpty())
        stream->WriteObject(buffer_.GetWave());
    // The file chunk precedes the info chunk so that, on reading, the wave is loaded before the
    // info chunk decides whether to play.
    if (flags & 0x20) {
        if (!stream->StartChunk(kFileChunk, "Sound Source File"))
            return false;
        stream->WriteString(file_.c_str());
        stream->EndChunk();
    }
    if (flags & 2) {
        if (!stream->StartChunk(kInfoChunk, "Sound Source Info"))
            return false;
        stream->WriteReference(buffer_.GetWave());
        stream->WriteReference(entity);
        stream->WriteByte(buffer_.loop ? 1 : 0);
        stream->WriteInt(playing_ ? 1 : 0);
        stream->EndChunk();
    }
    return true;
}

bool XoSoundSource::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id == kFileChunk) {
        const zephTypes::DynString name = stream->ReadString();
        // A source stored without a file has nothing to load.
        if (!name.IsEmpty())
            Load(name.get());
        return true;
    }
    if (chunk_id != kInfoChunk && chunk_id != kLegacyInfoChunk)
        return XoEntity::ProcessChunk(stream, chunk_id);
    const bool legacy = chunk_id == kLegacyInfoChunk;
    // Two references, a byte and an int make 4 + 4 + 1 + 4 = 13 bytes; the legacy form has two
    // floats more, 21.
    if (!_ChunkHolds(stream, legacy ? 21 : 13))
        return true;
    Stop();
    // A reference that gives no wave leaves the one from the file chunk in place.
    if (auto* wave = zeph_cast<XoSoundWave>(stream->ReadReference()))
        SetWave(wave);
    XoStreamed* entity = stream->ReadReference();
    if (!entity || zeph_cast<XoEntity>(entity))
        buffer_.Set3DEntity(zeph_cast<XoEntity>(entity));
    // The legacy floats lie between the references and the loop byte, so they must be read at this
    // point; the setters pass them to the property and the hearing sphere.
    if (legacy) {
        SetMinDist(stream->ReadFloat());
        SetMaxDist(stream->ReadFloat());
    }
    buffer_.loop = (stream->ReadByte() & 1) != 0;
    buffer_.Invalidate();
    // The wave may also have come from the file chunk before.
    if ((stream->ReadInt() & 1) && buffer_.GetWave())
        Play(true);
    return true;
}

// --- XoSoundObstruct ---

XoSoundObstruct::XoSoundObstruct(const char* name, XoGroup* parent) : XoEntity(name, parent) {}

XoSoundObstruct::XoSoundObstruct(const XoSoundObstruct& src) : XoEntity(src)
{
    // Run on the copy so that its kind bit and hint are set as well; it is handed src's own shape
    // and state, not duplicates.
    SetSoundObstruction(src.GetShape(), src.GetRenderState());
}

XoEntity* XoSoundObstruct::Copy() const { return new XoSoundObstruct(*this); }

void XoSoundObstruct::SetSoundObstruction(XoShape* shape, XoRenderState* state)
{
    // Without a shape the state is dropped too. A shape without a state is accepted, and WithState
    // then pushes nothing.
    bounding_[KIND_SOUND_ENVIRONMENT] = shape;
    render_state_ = shape ? state : nullptr;
    _SetKind(WithSoundEnvironment(GetKindBits(), shape != nullptr));
    if (shape)
        SetHint(HINT_BOUNDING_VOLUME);
}

void XoSoundObstruct::Process(ProcessInfo_t& pi)
{
    UpdateMyWorldSpace(pi.parentWorld);
    pi.parentWorld = nullptr;
    XoShape* shape = GetShape();
    XoSoundDevice* device = pi.renderInfo.soundDevice;
    XoEntity* listener = pi.renderInfo.listener;
    if (!shape || !device || !listener)
        return;
    XoSphere* sphere = shape->GetBoundingSphere();
    const float radius = sphere ? sphere->GetRadius() : 0.0f;
    auto* microphone = zeph_cast<XoMicrophone>(listener);
    // A listener that is no microphone counts as range 0. With a radius of 5 and a range of 10,
    // the shape is passed on at distance 14 but not at 15.
    const float range = microphone ? microphone->GetRange() : 0.0f;
    const float distance = (GetWorldPosition() - ListenerPosition(listener)).Length();
    if (!(distance < radius + range))
        return;
    WithState(pi.renderState, GetRenderState(),
              [&] { device->AddObstruction(shape, &GetWorldTransform(), pi.renderState); });
}

// Obstructs and rooms write their shape before the entity's own data.
bool XoSoundObstruct::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (flags & 2)
        stream->WriteObject(GetShape());
    return XoEntity::WriteToStream(stream, flags);
}

bool XoSoundObstruct::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    return chunk_id == _ID || XoEntity::ProcessChunk(stream, chunk_id);
}

// --- XoSoundRoom ---

XoSoundRoom::XoSoundRoom(const char* name, XoGroup* parent) : XoEntity(name, parent) {}

XoSoundRoom::XoSoundRoom(const XoSoundRoom& src) : XoEntity(src)
{
    SetSoundEnvironment(src.GetShape(), src.GetRenderState());
}

XoEntity* XoSoundRoom::Copy() const { return new XoSoundRoom(*this); }

void XoSoundRoom::SetSoundEnvironment(XoShape* shape, XoRenderState* state)
{
    // A room needs both: a shape or a state alone clears the two and takes the sound-environment
    // kind off.
    if (!shape || !state) {
        shape = nullptr;
        state = nullptr;
    }
    bounding_[KIND_SOUND_ENVIRONMENT] = shape;
    render_state_ = state;
    _SetKind(WithSoundEnvironment(GetKindBits(), shape != nullptr));
    if (shape)
        SetHint(HINT_BOUNDING_VOLUME);
}

void XoSoundRoom::Process(ProcessInfo_t& pi)
{
    UpdateMyWorldSpace(pi.parentWorld);
    pi.parentWorld = nullptr;
    XoShape* shape = GetShape();
    XoSoundDevice* device = pi.renderInfo.soundDevice;
    XoEntity* listener = pi.renderInfo.listener;
    if (!shape || !device || !listener)
        return;
    // The listener is brought into the room's own space, so the shape is tested without a
    // transform. Only result 2 lets the room through, and unlike with an obstruct the microphone's
    // range plays no part.
    const Vector3 local = GetWorldTransform().BackTransformPoint(ListenerPosition(listener));
    if (shape->CheckWithPoint(local, nullptr) != 2)
        return;
    WithState(pi.renderState, GetRenderState(), [&] { device->AddRoom(shape, &GetWorldTransform(), pi.renderState); });
}

bool XoSoundRoom::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (flags & 2)
        stream->WriteObject(GetShape());
    return XoEntity::WriteToStream(stream, flags);
}

bool XoSoundRoom::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    return chunk_id == _ID || XoEntity::ProcessChunk(stream, chunk_id);
}
