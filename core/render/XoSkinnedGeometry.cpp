/*
 * Animates a mesh by moving its vertices with bones on the processor. XoSkinData holds the shared
 * description: rest transforms, parent numbers, key tracks and source vertices. XoSkinnedGeometry
 * holds the pose at one time: a transform per bone and, in current_, a posed copy of the source
 * parts. Changing the time just sets invalid_; the next Process, CheckWithRay or visual
 * UpdateBoundingVolume then calls Refresh, which poses the bones first and the vertices after
 * them.
 */
#include "core/render/XoSkinnedGeometry.h"

#include <cstring>
#include <string>

#include "core/kernel/XoDevice.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephUpdates.h"
#include "core/render/XoRenderProperty.h"
#include "core/scene/DTreePicker.h"
#include "core/scene/XoGroup.h"
#include "core/stream/XoStream.h"
#include "core/stream/StreamCounts.h"

using zephTypes::DTransform;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoSkinData, XoNamed, "Skin data structure", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoSkinnedGeometry, XoMultiMtlGeometry, "Skinned geometry entity", "zeph 3D")

constinit zephTypes::IDBroker XoSkinData::skindata_ids;

namespace {

// Start, Stop and ProcessChunk share this one value, so that removing an update names the same
// callback as adding it.
const UpdateCallback kSkinUpdate = static_cast<UpdateCallback>(&XoSkinnedGeometry::_Update);

// The least a stored bone takes: name length, transform mask, parent, two
// references and the weight count.
constexpr int64_t kMinBoneBytes = 24;
// A float weight and an int vertex number, 4 bytes each.
constexpr int64_t kWeightBytes = 8;

} // namespace

// ---- XoSkinData -----------------------------------------------------------------

XoSkinData::~XoSkinData()
{
    if (id_ >= 0)
        skindata_ids.ReleaseID(id_);
    bones_.clear();
    vertex_data_ = nullptr;
}

// Unlike XoRenderState::GetID, this requests an id on the first call, so reading it can change the
// object.
int32_t XoSkinData::GetID()
{
    if (id_ < 0)
        id_ = skindata_ids.RequestID();
    return id_;
}

// Without vertices or weights the bone is still added, with no weights, and its number is
// returned.
int32_t XoSkinData::AddBone(int32_t count, const uint16_t* vertices, const float* weights)
{
    auto bone = std::make_unique<bonedata_t>();
    for (int32_t i = 0; i < count && vertices && weights; ++i)
        bone->weights.push_back(weight_t{weights[i], vertices[i]});
    bones_.push_back(std::move(bone));
    return GetBoneCount() - 1;
}

// Takes ownership of the bones, which must come from new and must not be deleted by the caller;
// the array itself stays the caller's. Null entries are skipped, so the bones behind them get
// lower numbers than their place in the array.
void XoSkinData::AddBones(bonedata_t** bones, int32_t count)
{
    for (int32_t i = 0; bones && i < count; ++i)
        if (bones[i])
            bones_.emplace_back(bones[i]);
}

XoSkinData::bonedata_t* XoSkinData::GetBoneNo(int32_t i) const
{
    return i >= 0 && i < GetBoneCount() ? bones_[static_cast<size_t>(i)].get() : nullptr;
}

void XoSkinData::RemoveBone(int32_t i)
{
    if (i < 0 || i >= GetBoneCount())
        return;
    // The last bone takes the freed number: removing bone 1 of 5 turns bone 4 into bone 1. Parent
    // numbers stored in the other bones are not adjusted here.
    bones_[static_cast<size_t>(i)] = std::move(bones_.back());
    bones_.pop_back();
}

// Tells for each bone whether its chain of parents ends at -1. With parents -1, 0, 3, 2, 9 for
// bones 0 to 4, bones 0 and 1 are usable, 2 and 3 are refused for their circle, and 4 because
// there is no bone 9. _UpdateBone recurses along parents and relies on this to come to an end.
std::vector<bool> XoSkinData::UsableParents() const
{
    // 0 not yet known, 1 on the walk in hand, 2 usable, 3 refused.
    const int32_t n = GetBoneCount();
    std::vector<uint8_t> state(static_cast<size_t>(n), 0);
    std::vector<int32_t> walk;
    for (int32_t i = 0; i < n; ++i) {
        walk.clear();
        int32_t j = i;
        uint8_t result = 2;
        while (true) {
            // The chain joins one already judged, so its verdict holds for this walk too. This
            // keeps the work proportional to the number of bones.
            if (state[static_cast<size_t>(j)] >= 2) {
                result = state[static_cast<size_t>(j)];
                break;
            }
            // Earlier walks have turned their marks into 2 or 3, so a 1 can only come from this
            // walk, which has met itself.
            if (state[static_cast<size_t>(j)] == 1) {
                result = 3; // a circle
                break;
            }
            state[static_cast<size_t>(j)] = 1;
            walk.push_back(j);
            const int32_t p = bones_[static_cast<size_t>(j)]->parent;
            if (p == -1)
                break;
            if (p < 0 || p >= n) {
                result = 3;
                break;
            }
            j = p;
        }
        // The whole walk shares one verdict, so a bone that merely leads into a circle is refused
        // with it.
        for (int32_t k : walk)
            state[static_cast<size_t>(k)] = result;
    }
    std::vector<bool> usable(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        usable[static_cast<size_t>(i)] = state[static_cast<size_t>(i)] == 2;
    return usable;
}

uint32_t XoSkinData::GetSizeEstimate() const
{
    uint32_t size = XoNamed::GetSizeEstimate();
    for (const auto& bone : bones_)
        size += static_cast<uint32_t>(sizeof(bonedata_t) + bone->weights.capacity() * sizeof(weight_t));
    return size;
}

bool XoSkinData::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoNamed::WriteToStream(stream, flags);
    // Flag 4 writes the objects the skin refers to, flag 2 the chunk that refers to them. The
    // order of fields in the chunk must stay in step with ProcessChunk.
    if (flags & 4) {
        if (vertex_data_)
            ok = stream->WriteObject(vertex_data_.get()) && ok;
        for (const auto& bone : bones_) {
            if (bone->position)
                ok = stream->WriteObject(bone->position.get()) && ok;
            if (bone->rotation)
                ok = stream->WriteObject(bone->rotation.get()) && ok;
        }
    }
    if (!(flags & 2))
        return ok;
    ok = stream->StartChunk(kSkinChunk, "SkinData") && ok;
    ok = stream->WriteReference(vertex_data_.get()) && ok;
    ok = stream->WriteInt(GetBoneCount()) && ok;
    for (const auto& bone : bones_) {
        ok = stream->WriteString(bone->name.get()) && ok;
        ok = stream->WriteTransform(bone->rest, 0) && ok;
        ok = stream->WriteInt(bone->parent) && ok;
        ok = stream->WriteReference(bone->position.get()) && ok;
        ok = stream->WriteReference(bone->rotation.get()) && ok;
        ok = stream->WriteInt(bone->GetWeightCount()) && ok;
        for (const weight_t& w : bone->weights) {
            ok = stream->WriteFloat(w.weight) && ok;
            ok = stream->WriteInt(w.vertex) && ok;
        }
    }
    return stream->EndChunk() && ok;
}

bool XoSkinData::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kSkinChunk)
        return XoNamed::ProcessChunk(stream, chunk_id);
    // Reading replaces the bones held. If the count does not fit, the skin stays without bones but
    // has its new vertex data.
    bones_.clear();
    vertex_data_ = zeph_cast<XoVertexData>(stream->ReadReference());
    const int32_t count = stream->ReadInt();
    if (!zeph::CountFits(stream, count, kMinBoneBytes, "bone", this))
        return true;
    for (int32_t i = 0; i < count; ++i) {
        // A stream that cannot tell its size ends when the data does.
        const int64_t at = stream->GetCurrentPosition();
        auto bone = std::make_unique<bonedata_t>();
        const zephTypes::DynString name = stream->ReadString();
        if (stream->GetCurrentPosition() == at)
            break;
        bone->name = name.IsEmpty() ? nullptr : name.get();
        stream->ReadTransform(bone->rest);
        bone->parent = stream->ReadInt();
        bone->position = zeph_cast<XoVectorTrack>(stream->ReadReference());
        bone->rotation = zeph_cast<XoQuatTrack>(stream->ReadReference());
        const int32_t weights = stream->ReadInt();
        // Without a usable weight count the start of the next bone is unknown, so reading stops.
        // This bone is dropped, while those read before it stay.
        if (!zeph::CountFits(stream, weights, kWeightBytes, "weight", this))
            break;
        for (int32_t k = 0; k < weights; ++k) {
            const int64_t before = stream->GetCurrentPosition();
            const float weight = stream->ReadFloat();
            const int32_t vertex = stream->ReadInt();
            if (stream->GetCurrentPosition() == before)
                break;
            // The stream holds the vertex number as a full int, memory as 16 bits. Numbers stored
            // by WriteToStream fit, since they come from this same field.
            bone->weights.push_back(weight_t{weight, static_cast<uint16_t>(vertex)});
        }
        bones_.push_back(std::move(bone));
    }
    return true;
}

// ---- XoSkinnedGeometry ----------------------------------------------------------

XoSkinnedGeometry::XoSkinnedGeometry(const char* name, XoGroup* parent) : XoMultiMtlGeometry(name, parent) {}

// The copy shares the skin and the attached entities but has its own bone transforms. The posed
// vertices are not taken over, so invalid_ starts true and the first use builds them.
XoSkinnedGeometry::XoSkinnedGeometry(const XoSkinnedGeometry& src)
    : XoMultiMtlGeometry(src), skin_(src.skin_), time_(src.time_), invalid_(true)
{
    for (const auto& bone : src.bones_) {
        auto copy = std::make_unique<boneinfo_t>();
        copy->transform = bone->transform;
        copy->entity = bone->entity.get();
        bones_.push_back(std::move(copy));
    }
}

XoSkinnedGeometry::~XoSkinnedGeometry()
{
    bones_.clear();
    skin_ = nullptr;
    current_.RemoveAll();
}

XoSkinnedGeometry::boneinfo_t* XoSkinnedGeometry::GetBoneNo(int32_t i) const
{
    return i >= 0 && i < GetBoneCount() ? bones_[static_cast<size_t>(i)].get() : nullptr;
}

// Posing can meet the same fault on every frame, so one message is given until SetSkinData or
// ProcessChunk brings in a skin and clears the flag.
void XoSkinnedGeometry::Report(const char* what)
{
    if (reported_)
        return;
    reported_ = true;
    zeph_Error(what, this);
}

void XoSkinnedGeometry::SetSkinData(XoSkinData* skin)
{
    // Bones and posed copies belong to the old skin and go before the new one is set. With a null
    // skin the work ends there, and Process falls back to the base class.
    ClearBones();
    current_.RemoveAll();
    skin_ = skin;
    reported_ = false;
    if (!skin)
        return;
    invalid_ = true;
    UpdateBones();
    UpdateCurrentDatas();
    // The pose is already up to date here, so UpdateBoundingVolume measures the new skin without
    // posing again. The parent is told only if a volume results.
    if (parent_ && UpdateBoundingVolume(KIND_VISUAL))
        parent_->UpdateBoundingVolume(this, 0.0f);
}

void XoSkinnedGeometry::SetTime(int32_t ms)
{
    // Posing waits until the result is needed, so several time changes between two frames cost one
    // pose.
    time_ = ms;
    invalid_ = true;
}

void XoSkinnedGeometry::_Update(int32_t ms)
{
    // ms is the time passed since the last update, whereas SetTime takes an absolute time.
    time_ += ms;
    invalid_ = true;
}

void XoSkinnedGeometry::Start()
{
    if (!skin_)
        return;
    // The test keeps a second Start from adding the update twice, which would advance the time
    // twice as fast.
    if (!running_)
        zeph_AddUpdate(this, kSkinUpdate, 0, -1);
    running_ = true;
}

void XoSkinnedGeometry::Stop()
{
    if (running_)
        zeph_RemoveUpdate(this, kSkinUpdate);
    running_ = false;
}

// --- posing ---

void XoSkinnedGeometry::Refresh()
{
    // The order matters: UpdateCurrentDatas moves vertices by the transforms that UpdateBones
    // sets.
    UpdateBones();
    UpdateCurrentDatas();
}

void XoSkinnedGeometry::UpdateBones()
{
    if (!skin_)
        return;
    const int32_t count = skin_->GetBoneCount();
    // The list grows but does not shrink here, so it can be longer than the skin's.
    // UpdateCurrentDatas therefore takes the smaller of the two counts.
    while (GetBoneCount() < count)
        bones_.push_back(std::make_unique<boneinfo_t>());
    const std::vector<bool> usable = skin_->UsableParents();
    for (int32_t i = 0; i < count; ++i)
        if (!usable[static_cast<size_t>(i)] && skin_->GetBoneNo(i)->parent != -1)
            Report("Skin data refused: a bone's parent is no bone or its parents run in a circle");
    // Each call poses the bone's parents again first, so a parent may have a higher number than
    // its child. A chain of three bones, 0 under 1 under 2, takes 1 + 2 + 3 = 6 calls.
    for (int32_t i = 0; i < count; ++i)
        _UpdateBone(i, usable);
    invalid_ = false;
}

// Returns whether the bone's transform has TF_PARTS set. If a parent's has not, the child takes
// its local transform as it is instead of combining the two.
bool XoSkinnedGeometry::_UpdateBone(int32_t i, const std::vector<bool>& usable)
{
    const XoSkinData::bonedata_t* b = skin_->GetBoneNo(i);
    DTransform local = b->rest;
    // A track with keys overrides that part of the rest transform; without one, the rest value
    // stays.
    if (b->position && b->position->GetKeyCount() > 0)
        local.SetPosition(b->position->GetValueFast(time_, position_hint_));
    if (b->rotation && b->rotation->GetKeyCount() > 0) {
        // The key found last is where the next search starts. The hint is shared by the bones of
        // this geometry.
        rotation_hint_ = b->rotation->FindKeyFast(time_, rotation_hint_);
        local.SetQuat(b->rotation->_Interpolate(time_, rotation_hint_));
    }
    boneinfo_t* target = bones_[static_cast<size_t>(i)].get();
    // Parents are followed only along chains checked to end.
    const int32_t parent = usable[static_cast<size_t>(i)] ? b->parent : -1;
    if (parent != -1 && _UpdateBone(parent, usable))
        target->transform.Combine(local, bones_[static_cast<size_t>(parent)]->transform);
    else
        target->transform = local;
    // An entity attached to the bone follows it by taking over its transform.
    if (XoEntity* entity = target->entity.get())
        entity->GetTransformRef() = target->transform;
    if (!(target->transform.GetFlags() & DTransform::TF_TOTAL_VALID))
        target->transform.CalcTotalMatrix();
    return (target->transform.GetFlags() & DTransform::TF_PARTS) != 0;
}

void XoSkinnedGeometry::UpdateCurrentDatas()
{
    if (!skin_)
        return;
    // The skin's own vertices serve as the source part when the geometry has none.
    if (skin_->GetVertexData() && parts_.Count() == 0)
        parts_.Add(skin_->GetVertexData());
    // Only posed bones move vertices.
    const int32_t bones = std::min(GetBoneCount(), skin_->GetBoneCount());
    for (int32_t i = 0; i < parts_.Count(); ++i) {
        XoVertexData* s = parts_[i];
        // A part without bone numbers gets no posed copy here, and Process draws from the posed
        // copies.
        if (!s || !s->_GetPtr(kBoneComponent))
            continue;
        const int32_t n = s->GetVertexCount();
        const uint32_t per = s->_GetSizeOf(kBoneComponent);
        const Vector3* from = s->GetVectors();
        if (per == 0 || !from)
            continue;
        XoVertexData* c = current_.GetNo(i);
        // A posed copy is kept from frame to frame and made anew when the vertex count differs.
        // Its index matches that of the source part, which can leave gaps in current_ that the
        // readers skip.
        if (!c || c->GetVertexCount() != n) {
            c = new XoVertexData(*s);
            if (current_.Count() <= i)
                current_.SetCount(i + 1);
            current_.Set(i, c);
        }
        Vector3* to = c->GetVectors();
        if (!to)
            continue;
        // Positions and normals are computed from the source each time, not from the last pose, so
        // rounding errors do not build up over frames.
        const Vector3* normals_from = s->GetNormals();
        Vector3* normals_to = c->GetNormals();
        const auto* numbers = static_cast<const uint8_t*>(s->_GetPtr(kBoneComponent));
        for (int32_t j = 0; j < n;) {
            // The bone number is the first byte of the component, per bytes apart. Neighbours with
            // the same number are transformed in one call: 2, 2, 2, 5 gives a run of three for
            // bone 2 and a run of one for bone 5.
            const uint8_t k = numbers[static_cast<size_t>(j) * per];
            int32_t m = 1;
            while (j + m < n && numbers[static_cast<size_t>(j + m) * per] == k)
                ++m;
            if (k < bones) {
                const DTransform& t = bones_[k]->transform;
                t.TransformPointsToArray(from + j, 0, to + j, 0, m);
                if (normals_from && normals_to)
                    t.TransformNormalsToArray(normals_from + j, 0, normals_to + j, 0, m);
            } else {
                Report(("Vertex bone number " + std::to_string(k) + " refused: the skin has " +
                        std::to_string(bones) + " bones")
                           .c_str());
                // Vertices of an unknown bone go back to their source place; otherwise they would
                // keep whatever the copy held before.
                std::memcpy(static_cast<void*>(to + j), from + j, sizeof(Vector3) * static_cast<size_t>(m));
                if (normals_from && normals_to)
                    std::memcpy(static_cast<void*>(normals_to + j), normals_from + j,
                                sizeof(Vector3) * static_cast<size_t>(m));
            }
            j += m;
        }
        c->MarkAsChanged(VD_VECTORS);
        // The bounds were worked out for the previous pose and no longer fit the moved vertices.
        c->InvalidateBounds();
    }
}

// --- scene ---

void XoSkinnedGeometry::Process(ProcessInfo_t& pi)
{
    if (!skin_) {
        XoMultiMtlGeometry::Process(pi);
        return;
    }
    UpdateMyWorldSpace(pi.parentWorld);
    // Geometry that is not visible returns before Refresh, so it costs no posing. invalid_ stays
    // set and the pose is made when it is next needed.
    if (!CheckVisibility(pi.renderInfo))
        return;
    if (invalid_)
        Refresh();
    XoRenderState* accumulator = pi.renderState;
    XoRenderTarget* target = pi.renderInfo.context ? pi.renderInfo.context->target : nullptr;
    // The geometry's own state stays on the accumulator for the whole loop, while the states of
    // the parts come and go above it. Without an accumulator both counts stay 0, so the Pop calls
    // are not reached.
    const int32_t own = accumulator ? accumulator->Push(render_state_.get()) : 0;
    XoRenderState* current = accumulator;
    XoRenderState* previous = nullptr;
    int32_t pushed = 0;
    for (int32_t i = 0; i < current_.Count(); ++i) {
        XoVertexData* data = current_[i];
        if (!data)
            continue;
        XoRenderState* part = states_.GetNo(i);
        // Neighbouring parts with the same state share one push.
        if (part != previous) {
            if (pushed > 0)
                accumulator->Pop(pushed);
            // Chosen after the former part is popped and before this one is pushed: with nothing
            // accumulated below, the part's own state is complete and is drawn with directly.
            current = accumulator && accumulator->GetCount() > 0 ? accumulator : part;
            previous = part;
            pushed = accumulator && part && part->GetCount() > 0 ? accumulator->Push(part) : 0;
        }
        if (target)
            target->DrawVertexData(data, pi.renderInfo, current);
    }
    // The last part's entries lie on top of the own ones, so one call removes both: 3 pushed and 2
    // own give Pop(5).
    if (pushed + own > 0)
        accumulator->Pop(pushed + own);
}

XoShape* XoSkinnedGeometry::UpdateBoundingVolume(int32_t kind)
{
    if (kind < 0 || kind >= KIND_COUNT)
        return nullptr;
    if (kind != KIND_VISUAL)
        return GetBoundingVolume(kind);
    if (skin_ && invalid_)
        Refresh();
    // The posed copies join parts_ just while the base class works out the volume. With 2 source
    // parts and 2 copies the list goes from 2 to 4 and back to 2; left in, the copies would be
    // taken for source parts at the next posing.
    const int32_t own = parts_.Count();
    for (int32_t i = 0; i < current_.Count(); ++i)
        if (current_[i])
            parts_.Add(current_[i]);
    XoShape* volume = XoGeometry::UpdateBoundingVolume(KIND_VISUAL);
    parts_.SetCount(own);
    return volume;
}

bool XoSkinnedGeometry::CheckWithRay(DTreePicker& picker, const zephTypes::Line3& line)
{
    if (!skin_)
        return XoMultiMtlGeometry::CheckWithRay(picker, line);
    if (invalid_)
        Refresh();
    // With a skin the test of XoMultiMtlGeometry is bypassed, so that picking runs on the posed
    // copies. The parts are tried only if the entity's own check passes.
    return XoEntity::CheckWithRay(picker, line) && PickParts(picker, line, current_);
}

// --- properties and stored form ---

void XoSkinnedGeometry::DoAddProperties()
{
    XoMultiMtlGeometry::DoAddProperties();
    AddPropertyRO("skin")->SetConst(&skin_, PT_OBJECTREF, 0, nullptr, 0, 0);
    AddProperty("time")->_SetDWord(time_);
    AddPropertyRO("running")->_Set(static_cast<const bool&>(running_));
}

bool XoSkinnedGeometry::WriteToStream(XoStream* stream, uint32_t flags)
{
    bool ok = XoMultiMtlGeometry::WriteToStream(stream, flags);
    if ((flags & 4) && skin_)
        ok = stream->WriteObject(skin_.get()) && ok;
    if (!(flags & 2))
        return ok;
    // ProcessChunk reads these fields in the same order: running flag, time, skin reference, bone
    // count, transforms.
    ok = stream->StartChunk(kDataChunk, "SkinnedGeometry data") && ok;
    ok = stream->WriteByte(running_ ? 1 : 0) && ok;
    ok = stream->WriteInt(time_) && ok;
    ok = stream->WriteReference(skin_.get()) && ok;
    ok = stream->WriteInt(GetBoneCount()) && ok;
    for (const auto& bone : bones_)
        ok = stream->WriteTransform(bone->transform, 0) && ok;
    return stream->EndChunk() && ok;
}

bool XoSkinnedGeometry::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kDataChunk)
        return XoMultiMtlGeometry::ProcessChunk(stream, chunk_id);
    ClearBones();
    const int32_t running = stream->ReadByte();
    time_ = stream->ReadInt();
    skin_ = zeph_cast<XoSkinData>(stream->ReadReference());
    reported_ = false;
    const int32_t count = stream->ReadInt();
    // A stored transform takes at least 4 bytes. If the count does not fit, the list stays empty
    // and UpdateBones fills it from the skin.
    if (zeph::CountFits(stream, count, 4, "bone", this)) {
        for (int32_t i = 0; i < count; ++i) {
            const int64_t at = stream->GetCurrentPosition();
            auto bone = std::make_unique<boneinfo_t>();
            stream->ReadTransform(bone->transform);
            if (stream->GetCurrentPosition() == at)
                break;
            bones_.push_back(std::move(bone));
        }
    }
    invalid_ = true;
    Invalidate();
    // A value that is not positive, or has its lowest bit clear, counts as stopped.
    if (running > 0 && (running & 1)) {
        // An update already added is kept, not added again; without a skin none is added, as in
        // Start.
        if (skin_ && !running_) {
            zeph_AddUpdate(this, kSkinUpdate, 0, -1);
            running_ = true;
        }
    } else {
        Stop();
    }
    return true;
}
