/*
 * Keeps scene content in memory just while it is being seen. A process pass that finds a node
 * visible loads its content and resets the idle clock; a periodic check registered by the load
 * adds up idle time and unloads once the time to live is exceeded. XoOnDemand does this with a
 * separate scene group that it places again when the node moves, XoOnDemandGroup with its own
 * children, swapping a preset entity in and out around them. After a failed load the group waits
 * before a visible pass tries again. Derived classes supply the content through OnLoad.
 */
#include "core/scene/XoOnDemand.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/kernel/ZephResources.h"
#include "core/kernel/ZephUpdates.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoShape.h"
#include "core/stream/XoStream.h"

using zephTypes::DTransform;

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoOnDemand, XoEntity, "Abstract OnDemand", "zeph 3D")
ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoOnDemandGroup, XoGroup, "Abstract OnDemand Group", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoOnDemandCopy, XoOnDemandGroup, "OnDemand Copier", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoOnDemandLoad, XoOnDemandGroup, "OnDemand File Loader", "zeph 3D")

namespace {

// Adding and removing a check must name the same callback, so both go through these constants.
const UpdateCallback kEntityCheck = static_cast<UpdateCallback>(&XoOnDemand::CheckTimeOut);
const UpdateCallback kGroupCheck = static_cast<UpdateCallback>(&XoOnDemandGroup::CheckTimeOut);

const char* OrEmpty(const char* text) { return text ? text : ""; }

// The effective kinds of an entity's volumes, each volume taken from its
// slot or made by the entity.
template <class Use>
void TakeVolumes(XoEntity* entity, Use use)
{
    for (int32_t k = 0; k < XoProcess::KIND_COUNT; ++k) {
        // An empty slot makes the entity compute the volume. A kind that still has none is
        // skipped, so use is not handed a null pointer.
        XoShape* volume = entity->GetBoundingVolume(k);
        if (!volume)
            volume = entity->UpdateBoundingVolume(k);
        if (volume)
            use(volume, k);
    }
}

} // namespace

// ---- XoOnDemand -----------------------------------------------------------------

XoOnDemand::XoOnDemand(const char* name, XoGroup* parent) : XoEntity(name, parent) {}

// Just lets go of the scene: OnUnload and MSG_UNLOADED belong to Unload and do not run when a
// loaded node is deleted.
XoOnDemand::~XoOnDemand() { scene_ = nullptr; }

// Afterwards the scene's stamp is newer than the node's, so the HasChangedSince tests in Process
// and CheckWithRay stay false until the node moves again.
void XoOnDemand::PlaceScene()
{
    // A fresh copy takes fresh change stamps.
    scene_->GetTransformRef() = GetWorldTransform();
}

bool XoOnDemand::Load()
{
    if (scene_)
        return true;
    // OnLoad fills scene_, so the group has to exist before the call.
    scene_ = new XoGroup;
    const bool loaded = OnLoad();
    scene_->SetTransformLock(HINT_LOCKS);
    PlaceScene();
    // The node takes over the volumes of its content, so later visibility tests use the real
    // extent. Unload leaves them in place.
    for (int32_t k = 0; k < KIND_COUNT; ++k)
        UseBoundingVolume(scene_->CreateBoundingVolume(k), k);
    zeph_RemoveUpdate(this, kEntityCheck);
    zeph_AddUpdate(this, kEntityCheck, kCheckInterval, -1);
    NotifySubscribers(MSG_LOADED, this);
    idle_ = 0;
    return loaded;
}

void XoOnDemand::Unload()
{
    if (!scene_)
        return;
    // OnUnload or a subscriber may drop the last outside reference; self keeps the node alive to
    // the end of the method.
    StrongPtr<XoOnDemand> self(this);
    // OnUnload and the subscribers still find the scene, which is released last.
    OnUnload();
    zeph_RemoveUpdate(this, kEntityCheck);
    NotifySubscribers(MSG_UNLOADED, this);
    scene_ = nullptr;
}

// The idle time is compared before this interval is added. With a TTL of 1500 and ms of 1000 the
// checks see 0, 1000 and 2000, and the third unloads. A TTL of 0 unloads at the second check, a
// negative one not at all.
void XoOnDemand::CheckTimeOut(int32_t ms)
{
    StrongPtr<XoOnDemand> self(this);
    if (ttl_ >= 0 && idle_ > ttl_)
        Unload();
    idle_ += ms;
}

void XoOnDemand::Process(ProcessInfo_t& pi)
{
    // World space comes first because the visibility test needs the present place. A hidden node
    // returns before the idle time is reset, which is what lets it time out.
    UpdateMyWorldSpace(pi.parentWorld);
    if (!CheckVisibility(pi.renderInfo))
        return;
    if (!scene_)
        Load();
    idle_ = 0;
    // A subscriber to MSG_LOADED may already have unloaded the scene again.
    if (!scene_)
        return;
    const DTransform& world = GetWorldTransform();
    if (world.HasChangedSince(scene_->GetTransform().LastChange()))
        PlaceScene();
    scene_->Process(pi);
}

// Unloaded, the node answers from its slot, which may hold a preset or the volume of earlier
// content. Loaded, the scene updates the volume and the slot is refreshed with it.
XoShape* XoOnDemand::UpdateBoundingVolume(int32_t kind)
{
    if (kind < 0 || kind >= KIND_COUNT)
        return nullptr;
    if (!scene_)
        return GetBoundingVolume(kind);
    XoShape* volume = scene_->UpdateBoundingVolume(kind);
    UseBoundingVolume(volume, kind);
    return volume;
}

// Picking does not load anything: an unloaded node is not hit. The node's own test runs first and
// spares the scene the work when it fails.
bool XoOnDemand::CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line)
{
    if (!scene_ || !XoEntity::CheckWithRay(picker, line))
        return false;
    // A pick can come before the next process pass, so a moved node has to bring its scene along
    // here too.
    if (picker.updateWorldSpace && GetWorldTransform().HasChangedSince(scene_->GetTransform().LastChange()))
        PlaceScene();
    return scene_->CheckWithRay(picker, line);
}

XoEntity* XoOnDemand::FindChild(XoEntity* entity)
{
    if (entity == this)
        return this;
    return scene_ ? scene_->FindChild(entity) : nullptr;
}

// A null name and an empty one compare equal, so an unnamed node answers to both. The content is
// searched just while it is loaded.
XoEntity* XoOnDemand::FindChildByName(const char* name)
{
    if (std::strcmp(OrEmpty(GetOwnName()), OrEmpty(name)) == 0)
        return this;
    return scene_ ? scene_->FindChildByName(name) : nullptr;
}

XoEntity* XoOnDemand::FindChildByNameIC(const char* name)
{
    if (strcasecmp(OrEmpty(GetOwnName()), OrEmpty(name)) == 0)
        return this;
    return scene_ ? scene_->FindChildByNameIC(name) : nullptr;
}

void XoOnDemand::PresetKind(uint32_t kinds) { _SetKind(kinds & PF_KIND_BITS); }

void XoOnDemand::PresetBoundingVolume(XoShape* shape, int32_t kind) { UseBoundingVolume(shape, kind); }

void XoOnDemand::PresetBoundingVolume(XoEntity* entity)
{
    if (!entity)
        return;
    TakeVolumes(entity, [this](XoShape* volume, int32_t k) { UseBoundingVolume(volume, k); });
    _SetKind(entity->GetKindBits());
}

void XoOnDemand::DoAddProperties()
{
    XoEntity::DoAddProperties();
    AddProperty("TTL")->_SetDWord(ttl_);
    AddPropertyRO("LoadedScene")->SetConst(&scene_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddPropertyRO("IdleTime")->_SetDWord(static_cast<const int32_t&>(idle_));
}

// With ok on the right of &&, later writes still run after a failure, so the chunk is closed in
// that case too. The loaded scene is not written.
bool XoOnDemand::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoEntity::WriteToStream(stream, flags);
    if (!(flags & 2))
        return ok;
    ok = stream->StartChunk(kDataChunk, "OnDemand Data") && ok;
    ok = stream->WriteInt(ttl_) && ok;
    return stream->EndChunk() && ok;
}

bool XoOnDemand::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoEntity::ProcessChunk(stream, chunk_id);
    ttl_ = stream->ReadInt();
    return true;
}

// ---- XoOnDemandGroup ------------------------------------------------------------

XoOnDemandGroup::XoOnDemandGroup(const char* name, XoGroup* parent) : XoGroup(name, parent)
{
    preset_ = new XoEntity;
    preset_->SetParent(this);
}

// The load state and the clocks keep their defaults, so even the copy of a loaded group starts
// unloaded, with its preset attached.
XoOnDemandGroup::XoOnDemandGroup(const XoOnDemandGroup& src)
    : XoGroup(static_cast<const XoEntity*>(&src)), ttl_(src.ttl_)
{
    preset_ = src.preset_ ? src.preset_->Copy() : new XoEntity;
    preset_->SetParent(this);
}

// The update service forgets the check of a deleted group by itself.
XoOnDemandGroup::~XoOnDemandGroup() { preset_ = nullptr; }

void XoOnDemandGroup::StartChecks()
{
    zeph_RemoveUpdate(this, kGroupCheck);
    // The random part gives intervals from 1000 to 1099 ms, which spreads out the checks of groups
    // loaded together.
    zeph_AddUpdate(this, kGroupCheck, XoOnDemand::kCheckInterval + std::rand() % 100, -1);
}

void XoOnDemandGroup::StopChecks() { zeph_RemoveUpdate(this, kGroupCheck); }

// Deletes the group's children, so the preset must not be among them when this runs. Load and
// Unload attach it again afterwards.
void XoOnDemandGroup::OnUnload() { DeleteChildren(); }

bool XoOnDemandGroup::Load()
{
    // Calling Load on a loaded group renews its idle time.
    idle_ = 0;
    if (loaded_)
        return true;
    StrongPtr<XoOnDemandGroup> self(this);
    waiting_ = false;
    // Set before OnLoad, so a nested Load returns at once.
    loaded_ = true;
    if (preset_)
        preset_->SetParent(nullptr);
    if (!OnLoad()) {
        // Nothing (or a part) came: back to the preset, and a later try.
        loaded_ = false;
        OnUnload();
        if (preset_)
            preset_->SetParent(this);
        // The periodic check now times the wait, and Process does not load while waiting_ is set.
        waiting_ = true;
        waited_ = 0;
        StartChecks();
        return false;
    }
    StartChecks();
    NotifySubscribers(MSG_LOADED, this);
    return true;
}

void XoOnDemandGroup::Unload()
{
    if (!loaded_)
        return;
    StrongPtr<XoOnDemandGroup> self(this);
    loaded_ = false;
    OnUnload();
    StopChecks();
    NotifySubscribers(MSG_UNLOADED, this);
    if (preset_)
        preset_->SetParent(this);
}

void XoOnDemandGroup::CheckTimeOut(int32_t ms)
{
    StrongPtr<XoOnDemandGroup> self(this);
    // The wait adds the interval first and then compares. With a TTL of 5000 and 1050 ms per check
    // the sums run 1050, 2100, 3150, 4200, 5250, and the fifth check ends the wait. A TTL of 0 or
    // less counts as 0. The new attempt is left to the next visible pass.
    if (waiting_) {
        waited_ += ms;
        if (waited_ > (ttl_ > 0 ? ttl_ : 0)) {
            waiting_ = false;
            StopChecks();
        }
        return;
    }
    // Here a TTL of 0 keeps the content, unlike in XoOnDemand.
    if (ttl_ >= 1 && idle_ > ttl_)
        Unload();
    idle_ += ms;
}

void XoOnDemandGroup::Process(ProcessInfo_t& pi)
{
    UpdateMyWorldSpace(pi.parentWorld);
    pi.parentWorld = nullptr;
    if (!CheckVisibility(pi.renderInfo))
        return;
    if (!loaded_ && !waiting_)
        Load();
    idle_ = 0;
    _ProcessChildren(pi);
}

void XoOnDemandGroup::PresetKind(uint32_t kinds)
{
    if (preset_)
        preset_->_SetKind(kinds & PF_KIND_BITS);
}

void XoOnDemandGroup::PresetBoundingVolume(XoShape* shape, int32_t kind)
{
    if (!preset_)
        return;
    preset_->UseBoundingVolume(shape, kind);
    // The kind bit follows the slot: kind 0 gives KB_VISUAL, kind 2 the bit two places higher.
    // Without a shape the kinds stay as they are.
    if (shape && kind >= 0 && kind < KIND_COUNT)
        preset_->_SetKind(KB_VISUAL << kind);
}

void XoOnDemandGroup::PresetBoundingVolume(XoEntity* entity)
{
    if (!preset_ || !entity)
        return;
    XoEntity* preset = preset_.get();
    TakeVolumes(entity, [preset](XoShape* volume, int32_t k) { preset->UseBoundingVolume(volume, k); });
    preset->_SetKind(entity->GetKindBits());
}

void XoOnDemandGroup::DoAddProperties()
{
    XoGroup::DoAddProperties();
    AddProperty("TTL")->_SetDWord(ttl_);
    AddPropertyRO("Preset")->SetConst(&preset_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddPropertyRO("IdleTime")->_SetDWord(static_cast<const int32_t&>(idle_));
    AddPropertyRO("Loaded")->_Set(static_cast<const bool&>(loaded_));
}

bool XoOnDemandGroup::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoGroup::WriteToStream(stream, flags);
    if (!(flags & 2))
        return ok;
    // A loaded group has its preset detached, so the preset is written explicitly, ahead of the
    // chunk that refers to it.
    if (preset_)
        ok = stream->WriteObject(preset_.get()) && ok;
    ok = stream->StartChunk(kDataChunk, "OnDemandGroup Data") && ok;
    ok = stream->WriteInt(ttl_) && ok;
    ok = stream->WriteReference(preset_.get()) && ok;
    return stream->EndChunk() && ok;
}

bool XoOnDemandGroup::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoGroup::ProcessChunk(stream, chunk_id);
    ttl_ = stream->ReadInt();
    StrongPtr<XoEntity> read = zeph_cast<XoEntity>(stream->ReadReference());
    if (read.get() == preset_.get())
        return true;
    // The preset made with the group gives way to the stored one.
    if (preset_ && preset_->GetParent() == this)
        preset_->SetParent(nullptr);
    if (!read) {
        preset_ = new XoEntity("OnDemand Preset Entity <missing from stream>");
        return true;
    }
    preset_ = read;
    // A loaded group keeps its preset detached; Unload will attach it.
    if (!loaded_ && preset_->GetParent() != this)
        preset_->SetParent(this);
    return true;
}

// ---- XoOnDemandCopy -------------------------------------------------------------

bool XoOnDemandCopy::OnLoad()
{
    // Without a source the load fails, and the group goes into its retry wait.
    if (!source_)
        return false;
    StrongPtr<XoEntity> copy = source_->Copy();
    if (!copy)
        return false;
    copy->_SetMask(copy->GetFlags() & ~PF_MASK_BITS);
    copy->SetParent(this);
    return true;
}

void XoOnDemandCopy::DoAddProperties()
{
    XoOnDemandGroup::DoAddProperties();
    AddPropertyRO("Source")->SetConst(&source_, PT_OBJECTREF, 0, nullptr, 0, 0);
}

bool XoOnDemandCopy::WriteToStream(XoStream* stream, uint32_t flags)
{
    // The content is never stored: it is made again when needed.
    bool ok = XoOnDemandGroup::WriteToStream(stream, flags & ~1u);
    if ((flags & 4) && source_)
        ok = stream->WriteObject(source_.get()) && ok;
    if (!(flags & 2))
        return ok;
    ok = stream->StartChunk(kDataChunk, "OnDemandCopy Data") && ok;
    ok = stream->WriteReference(source_.get()) && ok;
    return stream->EndChunk() && ok;
}

bool XoOnDemandCopy::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoOnDemandGroup::ProcessChunk(stream, chunk_id);
    source_ = zeph_cast<XoEntity>(stream->ReadReference());
    return true;
}

// ---- XoOnDemandLoad -------------------------------------------------------------

bool XoOnDemandLoad::OnLoad()
{
    if (file_.IsEmpty())
        return false;
    return zeph_LoadScene(this, file_.c_str(), 1.0f, use_cache_);
}

void XoOnDemandLoad::DoAddProperties()
{
    XoOnDemandGroup::DoAddProperties();
    AddProperty("Filename")->_Set(file_);
    AddProperty("UseCache")->_Set(use_cache_);
}

bool XoOnDemandLoad::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoOnDemandGroup::WriteToStream(stream, flags & ~1u);
    if (!(flags & 2))
        return ok;
    ok = stream->StartChunk(kDataChunk, "OnDemandLoad Data") && ok;
    ok = stream->WriteByte(use_cache_ ? 1 : 0) && ok;
    ok = stream->WriteString(file_.get()) && ok;
    return stream->EndChunk() && ok;
}

bool XoOnDemandLoad::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoOnDemandGroup::ProcessChunk(stream, chunk_id);
    // Bit 0 holds the setting: 1 and 3 read as on, 2, zero and negative values as off.
    const int32_t bits = stream->ReadByte();
    use_cache_ = bits > 0 && (bits & 1);
    const zephTypes::DynString file = stream->ReadString();
    // SetFilename turns an empty string into no name.
    SetFilename(file.get());
    return true;
}
