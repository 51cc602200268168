/*
 * Collects the drawable items of a pass, sorts them into opaque, blended and 2D work, and draws
 * them through fixed-function OpenGL. Begin sets the camera and a known GL state, Queue files each
 * item, and EndPass draws through Flush and then lets the pass's references go. A memo of the last
 * render state spares resolving properties for each item. Opaque items hang as linked lists in
 * buckets indexed by vertex-data id, so items with the same vertex data draw together. Records
 * kept across passes hold converted matrices and vertex-data references, and shadow copies of the
 * GL state let redundant calls be skipped.
 */
#include "plugins/opengl/RenderPipeline.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/render/DRenderContext.h"
#include "core/render/XoLightingProperty.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoVertexData.h"
#include "core/scene/DKeptChildren.h"
#include "core/types/DTransform.h"
#include "core/types/Prefetch.h"
#include "plugins/opengl/GLCaps.h"
#include "plugins/opengl/GLLog.h"
#include "plugins/opengl/RT_GL.h"

using zephTypes::DTransform;
using zephTypes::Vector3;

RTGL_IMPLEMENT_CLASS(rtGL_RenderClass, XoAggregated, "OpenGL render pipeline", false)

namespace rtgl {

// Each matrix row lands in four consecutive floats, which OpenGL reads as a column, so the
// translation sits at out[12..14]. A null transform, or one without a matrix or position, leaves
// the identity in those places. A lone position of (5, 0, 2) gives the identity with out[12] = 5
// and out[14] = 2.
void TransformToGL(const DTransform* t, float out[16])
{
    static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(out, kIdentity, sizeof kIdentity);
    if (!t)
        return;
    if (t->HasTotalMatrix()) {
        const zephTypes::Matrix33& m = t->GetMatrix();
        for (int row = 0; row < 3; ++row) {
            out[row * 4 + 0] = m.m[row].x;
            out[row * 4 + 1] = m.m[row].y;
            out[row * 4 + 2] = m.m[row].z;
        }
    }
    if (t->HasPosition()) {
        const Vector3& p = t->GetPosition();
        out[12] = p.x;
        out[13] = p.y;
        out[14] = p.z;
    }
}

} // namespace rtgl

namespace {

// The argument is a bit number, not a mask, and must lie in 0..31 for the shift to be defined.
constexpr uint32_t Bit(int32_t n) { return 1u << n; }

// Shared states of kept items kept at most (a pass may go beyond).
constexpr size_t kMaxShared = 1024;

// The render-property classes of the slots.
ClassDesc* SlotClass(int32_t slot)
{
    // A slot without a class yields null, and UpdateMemo then leaves that slot's property empty.
    switch (slot) {
    case rtGL_RenderClass::kMaterial:
        return &XoMaterialProperty::_CD;
    case rtGL_RenderClass::kAlpha:
        return &XoAlphaProperty::_CD;
    case rtGL_RenderClass::kTexture:
        return &XoTextureProperty::_CD;
    case rtGL_RenderClass::kWire:
        return &XoWireFrameProperty::_CD;
    case rtGL_RenderClass::kLighting:
        return &XoLightingProperty::_CD;
    case rtGL_RenderClass::kFlags:
        return &XoRenderFlagsProperty::_CD;
    case rtGL_RenderClass::kShader:
        return &XoShaderProperty::_CD;
    default:
        return nullptr;
    }
}

// Uses the layout TransformToGL writes and takes the point's fourth coordinate as 1, so the
// translation counts in full.
void TransformPoint(const float m[16], const Vector3& p, Vector3& out)
{
    out.x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    out.y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    out.z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
}


} // namespace

rtGL_RenderClass::rtGL_RenderClass(const rtgl::GLCaps& caps, const rtgl::GLLog& log)
    : caps_(caps),
      log_(log),
      buffers_(new ngl_VertexBufferObjects(caps, log)),
      textures_(new rtGL_TextureCacheClass(caps, log))
{
    // UpdateMemo writes -1 for an empty slot, so -2 keeps even a state with no properties from
    // matching a key that stands for nothing applied yet.
    for (int32_t& id : current_key_.id)
        id = -2;
    // At least one unit is assumed, which keeps the three per-unit arrays from being empty. They
    // share one size, and BindArrays relies on that when it compares them.
    const int32_t units = std::max(1, caps_.textureUnits);
    tex_arrays_.assign(static_cast<size_t>(units), false);
    unit_sets_.assign(static_cast<size_t>(units), 0);
    bound_unit_sets_.assign(static_cast<size_t>(units), -1);
}

// ReleaseAll issues GL calls, so the context has to be current when this runs.
rtGL_RenderClass::~rtGL_RenderClass() { ReleaseAll(); }

// ---- queues --------------------------------------------------------------

void rtGL_RenderClass::ReleaseProperties(Properties& props)
{
    // The slot is cleared before the reference goes, so nothing run by the release finds the old
    // pointer there, and a second call on the same set does nothing.
    for (XoRenderProperty*& p : props.p) {
        if (p) {
            XoRenderProperty* held = p;
            p = nullptr;
            held->RemoveRef();
        }
    }
}

void rtGL_RenderClass::ReleaseInstance(Instance& instance)
{
    // The matrix, key and flags stay behind as stale values, since the slot is reused and Queue
    // overwrites them.
    ReleaseProperties(instance.state.props);
    if (instance.data) {
        XoVertexData* held = instance.data;
        instance.data = nullptr;
        held->RemoveRef();
    }
}

// Works in three steps of rising cost: compare the change stamp, compare the stack entry by entry,
// and only then resolve each slot anew. The rest of the code reads the result from the memo
// fields: properties, key, list kind and shared-state index.
void rtGL_RenderClass::UpdateMemo(XoRenderState* state)
{
    // The engine hands the same working state for every item and changes
    // it only between nodes: while its stack holds the same entries, the
    // effective properties are the same objects as for the last item. An
    // unchanged stamp means an unchanged stack.
    if (memo_valid_ && state == memo_state_.get() && (!state || state->LastChange() == memo_stamp_))
        return;
    // A null state counts as -1, so both loops over the stack are skipped and each slot ends up
    // empty.
    const int32_t count = state ? state->GetCount() : -1;
    bool same = memo_valid_ && state == memo_state_.get() && count == static_cast<int32_t>(memo_stack_.size());
    for (int32_t i = 0; same && i < count; ++i)
        same = state->GetPropertyNo(i) == memo_stack_[static_cast<size_t>(i)];
    // Stored even if the stack proves equal, so that the next item with this state leaves at the
    // stamp test instead of walking the stack again.
    memo_stamp_ = state ? state->LastChange() : 0;
    if (same)
        return;
    // The memo owns one reference per filled slot. The old ones must go before the slots are
    // overwritten below, or they would leak.
    ReleaseProperties(memo_props_);
    memo_props_.flags = 0;
    memo_props_.stages = 0;
    memo_state_ = state;
    memo_stack_.clear();
    for (int32_t i = 0; i < count; ++i)
        memo_stack_.push_back(state->GetPropertyNo(i));
    if (state) {
        // The property for a slot may be an entry of the stack or a combined copy made for it. The
        // memo takes its own reference either way.
        for (int32_t slot = 0; slot < kSlots; ++slot) {
            ClassDesc* cd = SlotClass(slot);
            XoRenderProperty* p = cd ? state->MakeRenderProperty(cd) : nullptr;
            if (p)
                p->AddRef();
            memo_props_.p[slot] = p;
        }
        if (auto* f = static_cast<XoRenderFlagsProperty*>(memo_props_.p[kFlags]))
            memo_props_.flags = f->GetFlags();
        memo_props_.stages = TextureStageCount(memo_props_);
    }
    // The key holds one id per slot, and equal keys let DrawItem skip ApplyState. An empty slot
    // counts as -1.
    for (int32_t slot = 0; slot < kSlots; ++slot)
        memo_key_.id[slot] = memo_props_.p[slot] ? memo_props_.p[slot]->RequestID() : -1;
    // The list an item goes to follows from its properties alone.
    const uint32_t flags = memo_props_.flags;
    // Source factor one with destination factor zero simply replaces the pixel, so only another
    // pair counts as blending. A wireframe alpha below 1 or a blending material also suffices,
    // while RF_NOT_BLENDED overrules all three.
    bool blended = false;
    if (!(flags & Bit(RF_NOT_BLENDED))) {
        if (auto* a = static_cast<XoAlphaProperty*>(memo_props_.p[kAlpha]))
            blended = a->GetSrcFactor() != AF_ONE || a->GetDestFactor() != AF_ZERO;
        if (auto* w = static_cast<XoWireFrameProperty*>(memo_props_.p[kWire]))
            blended = blended || w->GetAlpha() < 1.0f;
        blended = blended || MaterialBlends(memo_props_);
    }
    // The 2D flags win over blending: a translucent 2D item goes to the 2D list and is not sorted
    // by depth.
    memo_kind_ = flags & (Bit(RF_VIEWPORT_2D) | Bit(RF_SCREEN_2D)) ? kTwoD : blended ? kBlended : kOpaque;
    memo_valid_ = true;
    // A combined copy lives for one pass (its id with it): items that use
    // one are not kept.
    bool keepable = memo_kind_ == kOpaque;
    // A property that is not itself an entry of the stack is taken for such a combined copy, and a
    // single one is enough to rule keeping out.
    for (XoRenderProperty* p : memo_props_.p)
        if (p && std::find(memo_stack_.begin(), memo_stack_.end(), p) == memo_stack_.end())
            keepable = false;
    // An index of -1 makes QueueKept refuse the item, and Queue then copies the state into an item
    // of its own.
    memo_shared_ = keepable ? ShareMemo() : -1;
}

// Adds one reference for each filled slot. The receiver owns them and has to pass the copy to
// ReleaseProperties in the end, or hand the pointers on to something that will.
void rtGL_RenderClass::CopyMemo(Properties& out, StateKey& key)
{
    key = memo_key_;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        out.p[slot] = memo_props_.p[slot];
        if (out.p[slot])
            out.p[slot]->AddRef();
    }
    out.flags = memo_props_.flags;
    out.stages = memo_props_.stages;
}

// Finds or adds the table entry for the memo's properties and returns its index, which stays good
// until DropShared. Entries are compared by pointer. Since the table holds references, an address
// in it cannot be freed and come back as a different property.
int32_t rtGL_RenderClass::ShareMemo()
{
    // The first filled slot serves as the lookup key. Many states may share it, hence the range
    // search and the full comparison below; a state with no properties is filed under null.
    const void* first = nullptr;
    for (XoRenderProperty* p : memo_props_.p)
        if (!first && p)
            first = p;
    const auto found = shared_index_.equal_range(first);
    for (auto at = found.first; at != found.second; ++at) {
        const Properties& props = shared_[static_cast<size_t>(at->second)].props;
        if (std::memcmp(props.p, memo_props_.p, sizeof props.p) == 0 && props.flags == memo_props_.flags &&
            props.stages == memo_props_.stages)
            return at->second;
    }
    State shared;
    CopyMemo(shared.props, shared.key);
    // The vector's copy takes over the references CopyMemo added, so the local one is not
    // released.
    shared_.push_back(shared);
    const auto index = static_cast<int32_t>(shared_.size()) - 1;
    shared_index_.emplace(first, index);
    return index;
}

// Makes every index from ShareMemo stale. It may run only while no link names a shared state, and
// the memo must be invalidated before the next item is queued, as both callers do.
void rtGL_RenderClass::DropShared()
{
    for (State& shared : shared_)
        ReleaseProperties(shared.props);
    shared_.clear();
    shared_index_.clear();
}

// Hands out the next slot of a list whose storage outlives the pass. The reference holds until the
// next call on the same list, which may move the storage. A reused slot carries old values, so the
// caller sets what it needs.
rtGL_RenderClass::Instance& rtGL_RenderClass::NewListItem(std::vector<Instance>& list, int32_t& count, size_t first)
{
    if (count >= static_cast<int32_t>(list.size())) {
        // Grows by 16, or by its size once that is past 64 steps.
        const size_t step = list.empty() ? first : list.size() > 64 * 16 ? list.size() : 16;
        // At 1024 entries the list still grows by 16 to 1040; from there it doubles to 2080.
        list.resize(list.size() + step);
    }
    return list[static_cast<size_t>(count++)];
}

// Appends an item to the bucket of its vertex data, keeping queue order. An item number of 0 or
// more is an index into opaque_, and a negative one stands for kept slot -1 - item, so -4 means
// slot 3. Shared is the index of a shared state, or -1 if the item carries its own.
void rtGL_RenderClass::LinkOpaque(int32_t id, XoVertexData* data, int32_t item, int32_t shared, bool transient)
{
    // The table is indexed directly by id, so ids must not be negative, and its size follows the
    // largest id seen. Buckets of ids not queued in this pass stay unused and are skipped.
    if (id >= static_cast<int32_t>(buckets_.size()))
        buckets_.resize(static_cast<size_t>(id) + 1);
    Bucket& bucket = buckets_[static_cast<size_t>(id)];
    if (!bucket.used) {
        bucket.used = true;
        bucket.count = 0;
        bucket.head = bucket.tail = -1;
        // The snapshot of an earlier pass holds while no vertex data changed
        // (an ended one moves the epoch too, so the pointer cannot mislead).
        const uint32_t epoch = XoVertexData::ChangeEpoch();
        // A packing number other than the current one means the snapshot's indices may point into
        // a block that has since been refilled, so it cannot be reused even if the vertex data is
        // unchanged.
        if (!reuse_ || bucket.data != data || bucket.seenEpoch != epoch || bucket.packing != packing_) {
            bucket.data = data;
            bucket.seen = DrawSnapshot::Of(data);
            bucket.seenEpoch = epoch;
            // Zero marks a snapshot whose indices still point into the vertex data itself;
            // PackIndices relies on this to choose its source.
            bucket.packing = 0;
            fresh_buckets_ = true;
        }
        // A maximum below the minimum is the empty range Flush leaves behind, so the first id sets
        // both ends.
        if (bucket_max_ < bucket_min_) {
            bucket_min_ = bucket_max_ = id;
        } else {
            bucket_min_ = std::min(bucket_min_, id);
            bucket_max_ = std::max(bucket_max_, id);
        }
    }
    // One reference per bucket covers all its transient items until Flush has drawn them. Kept
    // items need none here because their record holds the vertex data.
    if (transient && !bucket.held) {
        data->AddRef();
        bucket.held = true;
    }
    // Links refer to each other by index, not by pointer, because the vector may move as it grows.
    const auto at = static_cast<int32_t>(links_.size());
    links_.push_back(Link{item, -1, shared});
    if (bucket.tail >= 0)
        links_[static_cast<size_t>(bucket.tail)].next = at;
    else
        bucket.head = at;
    bucket.tail = at;
    ++bucket.count;
}

void rtGL_RenderClass::ReleaseKept(Kept& kept)
{
    // Serial 0 marks an empty record, which SweepKept passes over. The slot itself stays, since
    // its index belongs to the caller's leaf.
    kept.serial = 0;
    kept.world = nullptr;
    if (XoVertexData* held = kept.data) {
        kept.data = nullptr;
        held->RemoveRef();
    }
}

// Queues an item through its lasting record, without copying properties or converting the matrix
// again. A result of false means nothing was queued and Queue has to take the ordinary path.
bool rtGL_RenderClass::QueueKept(XoVertexData* data, const RenderInfo_t& info)
{
    // Blended items sort by the camera and 2D ones are few: only opaque
    // items are kept (see memo_shared_).
    if (memo_shared_ < 0)
        return false;
    const auto slot = static_cast<size_t>(info.keptSlot);
    // Records and matrices are parallel arrays with the same index and must grow together.
    if (slot >= kept_.size()) {
        kept_.resize(slot + 1);
        kept_matrices_.resize(slot + 1);
    }
    Kept& kept = kept_[slot];
    // A leaf reached twice in one pass: the second time as any other item.
    if (kept.pass == pass_)
        return false;
    // The record is refilled if the serial, the vertex data or the transform pointer differs. A
    // transform whose values change in place keeps its pointer, so that change shows here only
    // through a new serial.
    if (kept.serial != info.keptSerial || kept.data != data || kept.world != info.world) {
        ReleaseKept(kept);
        rtgl::TransformToGL(info.world, kept_matrices_[slot].m);
        data->AddRef();
        kept.data = data;
        kept.world = info.world;
        kept.bucket = data->GetID();
        kept.serial = info.keptSerial;
    }
    kept.pass = pass_;
    // The state is passed per pass and not stored in the record, so a changed state needs no
    // refill. Slot 4 is linked as item -5.
    LinkOpaque(kept.bucket, data, -1 - static_cast<int32_t>(slot), memo_shared_, false);
    ++stats_.queued;
    return true;
}

// Sizes the block in a first walk and copies in a second, so the storage does not move once
// pointers into it are handed out. With 36, 300 and 5000 indices in three buckets, the block holds
// 336: the first starts at 0, the second at 36, and the third stays where it is.
void rtGL_RenderClass::PackIndices()
{
    // Index arrays of a few hundred bytes lie wherever their vertex data
    // was made, each on a page of its own: read one after another by the
    // driver they cost it a miss each. Larger ones are read from where they
    // are. The copy holds while the snapshot does (no vertex data changed).
    constexpr int32_t kLargest = 1024;
    const auto small = [](const Bucket& bucket) {
        return bucket.seen.indices && bucket.seen.indexCount > 0 && bucket.seen.indexCount <= kLargest;
    };
    size_t total = 0;
    for (int32_t id = bucket_min_; id <= bucket_max_; ++id) {
        const Bucket& bucket = buckets_[static_cast<size_t>(id)];
        if (bucket.used && small(bucket))
            total += static_cast<size_t>(bucket.seen.indexCount);
    }
    // Zero is reserved for snapshots that were not packed, so the counter skips it when it wraps.
    ++packing_;
    if (packing_ == 0)
        ++packing_;
    // From here on the old contents may be moved or overwritten. Buckets not used in this pass
    // keep their older packing number, and LinkOpaque takes their snapshots afresh when they
    // return.
    packed_.resize(total);
    size_t at = 0;
    for (int32_t id = bucket_min_; id <= bucket_max_; ++id) {
        Bucket& bucket = buckets_[static_cast<size_t>(id)];
        if (!bucket.used)
            continue;
        // A snapshot taken afresh points into the vertex data; one kept from
        // the last packing into this block, which is filled anew.
        const uint16_t* from = bucket.packing == 0 ? bucket.seen.indices : bucket.data->GetIndices();
        // Buckets too large to copy get the number as well; otherwise LinkOpaque would reject
        // their snapshots in the next pass.
        bucket.packing = packing_;
        if (!small(bucket))
            continue;
        const auto n = static_cast<size_t>(bucket.seen.indexCount);
        std::copy(from, from + n, packed_.data() + at);
        bucket.seen.indices = packed_.data() + at;
        at += n;
    }
}

// Walks the records round robin, at most 512 a pass, so the cost per pass stays bounded: 2000
// records take four passes. A record last queued in pass 100 can be released from pass 109 on.
void rtGL_RenderClass::SweepKept()
{
    // A record not queued for this many passes lets its references go.
    constexpr uint32_t kIdlePasses = 8;
    constexpr size_t kPerPass = 512;
    if (kept_.empty())
        return;
    for (size_t n = 0; n < kPerPass && n < kept_.size(); ++n) {
        if (sweep_at_ >= kept_.size())
            sweep_at_ = 0;
        Kept& kept = kept_[sweep_at_++];
        if (kept.serial != 0 && pass_ - kept.pass > kIdlePasses)
            ReleaseKept(kept);
    }
}

// Files one item in the list the memo chose. It needs the camera direction and pass number that
// Begin sets. The item takes its own references, which Flush releases after drawing.
void rtGL_RenderClass::Queue(XoVertexData* data, const RenderInfo_t& info, XoRenderState* state)
{
    if (!data)
        return;
    UpdateMemo(state);
    if (info.keptSlot >= 0 && QueueKept(data, info))
        return;
    Properties props;
    StateKey key;
    CopyMemo(props, key);

    uint32_t flags = props.flags;
    const bool blended = memo_kind_ == kBlended;
    Instance* item = nullptr;
    if (memo_kind_ == kTwoD) {
        // 2D items are drawn in queue order over the scene, so depth is neither tested nor
        // written, and their vertices come from client memory.
        flags |= Bit(RF_NO_DEPTH_TEST) | Bit(RF_NO_DEPTH_WRITE) | Bit(RF_NO_BUFFER_OBJECT);
        // The flags now differ from those of the flags property, so its id no longer describes
        // them and is taken out of the key.
        key.id[kFlags] = -1;
        item = &NewListItem(twoD_, twoD_count_);
        data->AddRef();
        item->data = data;
    } else if (blended) {
        // Without this a blended surface would write its depth and could hide another blended one
        // drawn after it.
        flags |= Bit(RF_NO_DEPTH_WRITE);
        key.id[kFlags] = -1;
        item = &NewListItem(blended_, blended_count_);
        data->AddRef();
        item->data = data;
    } else {
        // Read before NewListItem advances the count, so it is the index of the slot about to be
        // handed out.
        const int32_t at = opaque_count_;
        item = &NewListItem(opaque_, opaque_count_);
        // The vertex data's reference is held by the bucket here, not by item->data as in the
        // other two lists.
        LinkOpaque(data->GetID(), data, at, -1, true);
    }
    // The references taken by CopyMemo pass to the item with this assignment, so props must not be
    // released here.
    item->state.props = props;
    item->state.props.flags = flags;
    item->state.key = key;
    rtgl::TransformToGL(info.world, item->matrix);

    if (blended) {
        // Depth of the box centre along the view direction, in hundredths.
        const bounds_t* bounds = data->GetBounds();
        if (!bounds)
            bounds = data->CalculateBounds();
        // Without bounds the item sorts by its own origin.
        Vector3 centre(0.0f, 0.0f, 0.0f);
        if (bounds)
            centre = Vector3((bounds->min.x + bounds->max.x) * 0.5f, (bounds->min.y + bounds->max.y) * 0.5f,
                             (bounds->min.z + bounds->max.z) * 0.5f);
        Vector3 world;
        TransformPoint(item->matrix, centre, world);
        // The camera position is not subtracted: it would shift every depth by the same amount and
        // leave the order unchanged. With a view direction of (0, 0, 1), a centre at z = 12.34
        // gets the key 1234.
        const float depth = world.x * camera_direction_.x + world.y * camera_direction_.y +
                            world.z * camera_direction_.z;
        item->sortKey = static_cast<int32_t>(std::lround(depth * 100.0f));
    }
    ++stats_.queued;
}

// ---- the frame -------------------------------------------------------------

void rtGL_RenderClass::SetDeviceRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // Takes two corners, while GL wants a corner and a size: (100, 50, 740, 530) becomes a 640 by
    // 480 viewport at (100, 50). Begin compares against the stored corners to skip an unchanged
    // one.
    rect_[0] = x0;
    rect_[1] = y0;
    rect_[2] = x1;
    rect_[3] = y1;
    rect_set_ = true;
    glViewport(x0, y0, x1 - x0, y1 - y0);
}

void rtGL_RenderClass::GetDeviceRect(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const
{
    x0 = rect_[0];
    y0 = rect_[1];
    x1 = rect_[2];
    y1 = rect_[3];
}

// Opens a pass and has to come before its Queue calls. It sets viewport, projection and camera,
// then brings GL and the shadow state to a common starting point, so what other code did to the GL
// state in between does not mislead the skipping of calls.
void rtGL_RenderClass::Begin(const rtgl::FrameView& view)
{
    if (!rect_set_ || view.x0 != rect_[0] || view.y0 != rect_[1] || view.x1 != rect_[2] || view.y1 != rect_[3])
        SetDeviceRect(view.x0, view.y0, view.x1, view.y1);

    near_ = view.nearDist;
    far_ = view.farDist;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    if (view.perspective) {
        // The angle is the full field of view in degrees, and dividing by 360 instead of 180
        // halves it. At 90 degrees and a near distance of 1, k is 1, so window values of -1 and 1
        // become the frustum edges. An uneven window gives an off-centre frustum.
        const double k = near_ * std::tan(view.fov * 3.14159265358979323846 / 360.0);
        glFrustum(k * view.window[0], k * view.window[1], k * view.window[2], k * view.window[3], near_, far_);
    } else {
        glLoadMatrixf(view.projection);
        // Cancels the z mirroring that the model-view matrix gets below, since the supplied
        // projection is used as it comes.
        glScalef(1.0f, 1.0f, -1.0f);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    camera_position_ = view.cameraPosition;
    camera_direction_ = view.cameraDirection;
    // GL looks along negative z, so view space is mirrored in z before the view matrix applies.
    glScalef(1.0f, 1.0f, -1.0f);
    glMultMatrixf(view.view);
    // Item matrices may scale, which would otherwise change the length of the normals and with it
    // the lighting.
    glEnable(GL_NORMALIZE);
    // Read back from GL so that the mirroring is included. The upper 3 by 3 part is copied and the
    // translation in mv[12..14] left out.
    float mv[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            camera_rotation_[row * 3 + col] = mv[row * 4 + col];

    // The new number lets each kept record be queued once more, and it is the clock SweepKept
    // measures idle time by.
    ++pass_;
    // Off for tests that compare frames with and without what was kept.
    reuse_ = DKeptChildren::Enabled();
    // Shared states hold their properties: a long run of new ones starts
    // the table afresh (no item names one across passes).
    if (shared_.size() > kMaxShared)
        DropShared();
    stats_ = rtgl::PassStatistics{};
    step_state_changes_ = 0;
    // Forces the first item to resolve its state anew, which also replaces a shared index that
    // DropShared may just have made stale.
    memo_valid_ = false;
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_POLYGON_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    // With an element buffer bound, glDrawElements would read the index pointers of DrawCall as
    // offsets into it.
    if (caps_.Has(rtgl::GLCaps::kBufferObjects))
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    for (int32_t& id : current_key_.id)
        id = -2;
    ResetArrays();
    SetLightModel();
}

// With separate specular the highlight is added after texturing, so a dark texture does not
// swallow it. Vertex programs do not follow that light-model setting, and for them the colour sum
// has to be enabled on its own.
void rtGL_RenderClass::SetLightModel()
{
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    if (caps_.Has(rtgl::GLCaps::kSeparateSpecular))
        glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL_EXT, GL_SEPARATE_SPECULAR_COLOR_EXT);
    if (caps_.Has(rtgl::GLCaps::kVertexPrograms))
        glEnable(GL_COLOR_SUM_ARB);
}

// Puts GL's array state and its shadow copy in step. SetArray and BindArrays skip calls on the
// strength of that copy, so a mismatch would leave arrays wrongly on or off.
void rtGL_RenderClass::ResetArrays()
{
    // No buffer is numbered -1, so the next BindArrays sets up its pointers in full.
    current_buffer_ = -1;
    current_data_ = nullptr;
    glEnableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    arrays_[0] = true;
    arrays_[1] = arrays_[2] = false;
    for (size_t u = 0; u < tex_arrays_.size(); ++u) {
        if (caps_.Has(rtgl::GLCaps::kMultitexture))
            glClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        tex_arrays_[u] = false;
        unit_sets_[u] = 0;
        bound_unit_sets_[u] = -1;
    }
    tex_arrays_on_ = 0;
    sets_clear_ = true;
    if (caps_.Has(rtgl::GLCaps::kMultitexture))
        glClientActiveTextureARB(GL_TEXTURE0_ARB);
    client_unit_ = 0;
}

// Draws the lists in a fixed order: opaque first, then special, blended and 2D. It then releases
// what the items held and leaves the queues empty, so a further call with nothing queued draws
// nothing.
void rtGL_RenderClass::Flush()
{
    // New buffers are all made before the first draw: made between draws
    // they cost the driver several times as much (a scene's first frame).
    // A bucket whose snapshot is an earlier pass's had its buffer then.
    if (fresh_buckets_ && reuse_)
        PackIndices();
    if (fresh_buckets_ && caps_.Has(rtgl::GLCaps::kBufferObjects)) {
        for (int32_t id = bucket_min_; id <= bucket_max_; ++id) {
            Bucket& bucket = buckets_[static_cast<size_t>(id)];
            // Only the first item's flags are looked at here. This is preparation, as BindArrays
            // asks for the buffer again at each draw.
            if (bucket.used && bucket.count > 0 && !buffers_->Holds(bucket.data, id) &&
                !(OpaqueItem(links_[static_cast<size_t>(bucket.head)]).state->props.flags & Bit(RF_NO_BUFFER_OBJECT)))
                buffers_->FindOrMake(bucket.data, false, id);
        }
    }
    fresh_buckets_ = false;
    // Opaque buckets by vertex-data id, each sorted by state key.
    step_state_changes_ = 0;
    // Each step applies its first item's state afresh: a 2D item's key can
    // equal an opaque one's while its flags do not.
    ResetKey();
    int32_t opaque = 0;
    int32_t unique = 0;
    // What the next bucket's draw reads is fetched while the driver draws
    // this one: by then the driver has pushed it out of the caches.
    const auto prefetch = [this](int32_t id) {
        if (id > bucket_max_)
            return;
        const Bucket& next = buckets_[static_cast<size_t>(id)];
        if (!next.used || next.count == 0)
            return;
        const Link& link = links_[static_cast<size_t>(next.head)];
        if (link.item >= 0) {
            zephTypes::PrefetchBytes(&opaque_[static_cast<size_t>(link.item)], sizeof(Instance));
        } else {
            __builtin_prefetch(&kept_matrices_[static_cast<size_t>(-1 - link.item)]);
        }
        buffers_->Prefetch(id);
        // The driver reads the indices from the vertex data's own memory,
        // which lies wherever the vertex data was made: its first lines too.
        if (const uint16_t* indices = next.seen.indices) {
            zephTypes::PrefetchBytes(
                indices, std::min<size_t>(static_cast<size_t>(std::max(next.seen.indexCount, 0)) * 2, 256));
        }
    };
    for (int32_t id = bucket_min_; id <= bucket_max_; ++id) {
        if (id + 4 <= bucket_max_)
            __builtin_prefetch(&buckets_[static_cast<size_t>(id) + 4], 1);
        Bucket& bucket = buckets_[static_cast<size_t>(id)];
        if (!bucket.used)
            continue;
        // Emptied once drawn (its links go with the pass): kept items hold
        // their vertex data themselves, and the pointer stays.
        bucket.used = false;
        prefetch(id + 1);
        // Each bucket starts with a full array setup. Further items of the same bucket can then
        // skip it in BindArrays.
        current_buffer_ = -1;
        current_data_ = nullptr;
        if (bucket.count == 1) {
            DrawItem(bucket.data, OpaqueItem(links_[static_cast<size_t>(bucket.head)]), id, &bucket.seen);
        } else if (bucket.count > 1) {
            sorted_.clear();
            for (int32_t i = bucket.head; i >= 0; i = links_[static_cast<size_t>(i)].next)
                sorted_.push_back(OpaqueItem(links_[static_cast<size_t>(i)]));
            // The byte order of the ids has no meaning in itself; it merely brings equal keys
            // together. Items with keys A, B, A need three state changes as queued and two once
            // sorted.
            std::sort(sorted_.begin(), sorted_.end(), [](const View& a, const View& b) {
                return std::memcmp(a.state->key.id, b.state->key.id, sizeof a.state->key.id) < 0;
            });
            for (const View& item : sorted_)
                DrawItem(bucket.data, item, id, &bucket.seen);
        }
        opaque += bucket.count;
        ++unique;
        bucket.count = 0;
        bucket.head = bucket.tail = -1;
        if (bucket.held) {
            bucket.held = false;
            bucket.data->RemoveRef();
        }
    }
    // Restores the empty range that LinkOpaque tests for; the loops over buckets then do nothing.
    bucket_min_ = 0;
    bucket_max_ = -1;
    links_.clear();
    stats_.stateChanges += step_state_changes_;

    step_state_changes_ = 0;
    ResetKey();
    for (int32_t i = 0; i < special_count_; ++i)
        DrawItem(special_[static_cast<size_t>(i)]);
    stats_.stateChanges += step_state_changes_;

    // Blended items farthest first; one or two keep their queue order.
    step_state_changes_ = 0;
    ResetKey();
    // Pointers are sorted instead of the items, which are large. They stay good because nothing is
    // queued while drawing.
    order_.clear();
    for (int32_t i = 0; i < blended_count_; ++i)
        order_.push_back(&blended_[static_cast<size_t>(i)]);
    if (order_.size() > 2)
        std::sort(order_.begin(), order_.end(), [](const Instance* a, const Instance* b) { return a->sortKey > b->sortKey; });
    for (Instance* item : order_)
        DrawItem(*item);
    stats_.stateChanges += step_state_changes_;

    step_state_changes_ = 0;
    ResetKey();
    // Queue order decides what lies on top here: without a depth test, a later 2D item covers an
    // earlier one.
    for (int32_t i = 0; i < twoD_count_; ++i)
        DrawItem(twoD_[static_cast<size_t>(i)]);
    stats_.stateChanges += step_state_changes_;

    stats_.opaque += opaque;
    stats_.unique += unique;
    stats_.blended += blended_count_;
    stats_.twoD += twoD_count_;

    // Release: references go, storage stays.
    glFlush();
    glBindTexture(GL_TEXTURE_2D, 0);
    // With a buffer left bound, client pointers set by other code would be taken as offsets into
    // it.
    if (caps_.Has(rtgl::GLCaps::kBufferObjects)) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    }
    current_buffer_ = -1;
    current_data_ = nullptr;
    // Each list is paired with its own counter by address. Only the slots used in this pass are
    // released, and the count returns to zero for the next one.
    for (auto* list : {&opaque_, &blended_, &special_, &twoD_}) {
        int32_t& count = list == &opaque_    ? opaque_count_
                         : list == &blended_ ? blended_count_
                         : list == &special_ ? special_count_
                                             : twoD_count_;
        for (int32_t i = 0; i < count; ++i)
            ReleaseInstance((*list)[static_cast<size_t>(i)]);
        count = 0;
    }
    order_.clear();
    glFlush();
}

// Forces the next DrawItem to apply its state in full, as -2 differs from the -1 of an empty slot.
void rtGL_RenderClass::ResetKey()
{
    for (int32_t& id : current_key_.id)
        id = -2;
}

// Flush comes first because drawing still needs the properties and kept records. Afterwards no
// link refers to a record, so the sweep can let idle ones go.
void rtGL_RenderClass::EndPass()
{
    Flush();
    SweepKept();
    ResetTextureMatrices();
    ResetLights();
    // The memo may hold combined copies: they go with the pass.
    ReleaseProperties(memo_props_);
    memo_valid_ = false;
    memo_stack_.clear();
    memo_state_ = nullptr;
}

// Draws what is still queued and then gives up everything held across passes: kept records, shared
// states, packed indices, programs, buffers and textures. The order matters, since Flush reads
// most of these.
void rtGL_RenderClass::ReleaseAll()
{
    Flush();
    for (Kept& kept : kept_)
        ReleaseKept(kept);
    kept_.clear();
    kept_matrices_.clear();
    DropShared();
    // Snapshots pointing into the block are taken afresh.
    packed_.clear();
    packed_.shrink_to_fit();
    // The new number no longer matches any bucket's, which is what makes LinkOpaque take those
    // snapshots again.
    if (++packing_ == 0)
        ++packing_;
    DropAllPrograms();
    pass_alpha_ = nullptr;
    pass_texture_ = nullptr;
    ReleaseProperties(memo_props_);
    memo_valid_ = false;
    memo_stack_.clear();
    memo_state_ = nullptr;
    if (buffers_)
        buffers_->RemoveAll();
    if (textures_)
        textures_->RemoveAll();
}

// ---- drawing ---------------------------------------------------------------

void rtGL_RenderClass::Set2DProjection() { Set2DProjection(rect_[2] - rect_[0], rect_[3] - rect_[1]); }

// The two y flips leave y = 0 at the lower edge: at a height of 480, y = 0 becomes 480, which
// glOrtho maps to the bottom, and y = 480 becomes 0 at the top. The lower limit of 1 avoids a
// zero-sized range, which glOrtho rejects.
void rtGL_RenderClass::Set2DProjection(int32_t width, int32_t height)
{
    // Pixels of the viewport, whatever its place in the window: the GL
    // viewport already moves the origin to its corner.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, std::max(1, width), std::max(1, height), 0.0, -1.0, far_);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glScalef(1.0f, 1.0f, -1.0f);
    glTranslatef(0.0f, static_cast<float>(height), 0.0f);
    glScalef(1.0f, -1.0f, 1.0f);
}

// Writes one text line per drawn item with its geometry counts, matrix, state key and flags, so
// that the draws of two passes can be compared as text. The caller checks that journal_ is set.
void rtGL_RenderClass::Journal(const DrawSnapshot& seen, View item)
{
    std::string line = "type=" + std::to_string(seen.geomType) + " v=" + std::to_string(seen.vertexCount) +
                       " i=" + std::to_string(seen.indexCount) + " m=[";
    char number[32];
    for (int k = 0; k < 16; ++k) {
        std::snprintf(number, sizeof number, k ? " %.4g" : "%.4g", static_cast<double>(item.matrix[k]));
        line += number;
    }
    line += "] key=[";
    for (int32_t slot = 0; slot < kSlots; ++slot)
        line += (slot ? " " : "") + std::to_string(item.state->key.id[slot]);
    std::snprintf(number, sizeof number, "] flags=0x%x", item.state->props.flags);
    journal_->push_back(line + number);
}

// Draws one item: 2D projection if asked for, state if the key changed, matrix, vertex program,
// arrays, and further passes if needed. Matrices are pushed and popped, so the camera set by Begin
// is back afterwards. Without a snapshot from a bucket it takes its own.
void rtGL_RenderClass::DrawItem(XoVertexData* data, View item, int32_t id, const DrawSnapshot* seen)
{
    if (!data)
        return;
    const DrawSnapshot now = seen ? DrawSnapshot{} : DrawSnapshot::Of(data);
    if (!seen)
        seen = &now;
    const State& state = *item.state;
    const uint32_t flags = state.props.flags;
    const bool two_d = (flags & (Bit(RF_VIEWPORT_2D) | Bit(RF_SCREEN_2D))) != 0;
    if (two_d) {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        Set2DProjection();
        // Viewport coordinates run from -1 to 1 and are mapped onto pixels: at a width of 640, x =
        // -1 gives 0, x = 0 gives 320 and x = 1 gives 640.
        if (flags & Bit(RF_VIEWPORT_2D)) {
            glScalef((rect_[2] - rect_[0]) * 0.5f, (rect_[3] - rect_[1]) * 0.5f, 1.0f);
            glTranslatef(1.0f, 1.0f, 0.0f);
        }
    }
    if (journal_)
        Journal(*seen, item);
    // With more texture stages than units the item is drawn several times. Its state is applied
    // even if the key matches, because the first pass has to start from the beginning of the
    // stages.
    const bool multipass = state.props.stages > caps_.textureUnits;
    if (multipass || std::memcmp(state.key.id, current_key_.id, sizeof current_key_.id) != 0) {
        ApplyState(state, false);
        current_key_ = state.key;
        ++step_state_changes_;
    }
    glPushMatrix();
    const float* m = item.matrix;
    // A placement without rotation or scale is a translation, which the
    // driver multiplies (and inverts for normals) far more cheaply.
    if (m[0] == 1.0f && m[1] == 0.0f && m[2] == 0.0f && m[4] == 0.0f && m[5] == 1.0f && m[6] == 0.0f &&
        m[8] == 0.0f && m[9] == 0.0f && m[10] == 1.0f) {
        if (m[12] != 0.0f || m[13] != 0.0f || m[14] != 0.0f)
            glTranslatef(m[12], m[13], m[14]);
    } else {
        glMultMatrixf(m);
    }
    const bool program = BindProgram(state.props);
    BindArrays(data, state, id, *seen);
    int32_t passes = 1;
    if (multipass) {
        while (MoreStages(state.props)) {
            ApplyState(state, true);
            BindArrays(data, state, id, *seen);
            ++passes;
        }
        // The last extra pass left GL in a state the key does not describe, so the next item must
        // not match it.
        for (int32_t& id : current_key_.id)
            id = -2;
    }
    // Keeps the largest number of passes a single item took, not a sum.
    stats_.passes = std::max(stats_.passes, passes);
    if (program)
        glDisable(GL_VERTEX_PROGRAM_ARB);
    glPopMatrix();
    if (two_d) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
}

// Switches an array only if the shadow copy says it differs: 0 is positions, 1 normals, and 2
// colours. Texture coordinate arrays are tracked per unit in BindArrays.
void rtGL_RenderClass::SetArray(int32_t which, bool on)
{
    if (arrays_[which] == on)
        return;
    arrays_[which] = on;
    const GLenum array = which == 0 ? GL_VERTEX_ARRAY : which == 1 ? GL_NORMAL_ARRAY : GL_COLOR_ARRAY;
    if (on)
        glEnableClientState(array);
    else
        glDisableClientState(array);
}

// Points GL at the item's vertex arrays and draws. The pointer setup is skipped if the last draw
// used the same buffer, vertex data and texture sets; the draw call itself is made either way.
// Without a buffer entry nothing is drawn.
void rtGL_RenderClass::BindArrays(XoVertexData* data, const State& state, int32_t id, const DrawSnapshot& seen)
{
    const bool client = (state.props.flags & Bit(RF_NO_BUFFER_OBJECT)) != 0 || !caps_.Has(rtgl::GLCaps::kBufferObjects);
    NGLVERTEXBUFFER* entry = buffers_->FindOrMake(data, client, id, &seen);
    if (!entry)
        return;
    const int64_t buffer = entry->buffer;
    // The used units must have the same coordinate sets as last bound, and every unit beyond them
    // must have none.
    auto same_sets = [this] {
        return std::equal(unit_sets_.begin(), unit_sets_.begin() + units_used_, bound_unit_sets_.begin()) &&
               std::all_of(bound_unit_sets_.begin() + units_used_, bound_unit_sets_.end(),
                           [](int32_t s) { return s == -1; });
    };
    // Buffer 0 means client memory and never counts as unchanged, so its pointers are set at each
    // draw. A remade entry also needs them again, even under the same buffer number.
    if (!(buffer != 0 && buffer == current_buffer_ && data == current_data_ && !entry->remade && same_sets())) {
        // This must precede the pointer calls, since each of them records the buffer bound at that
        // moment.
        if (caps_.Has(rtgl::GLCaps::kBufferObjects))
            glBindBufferARB(GL_ARRAY_BUFFER_ARB, static_cast<GLuint>(buffer));
        // GL reads this value as a byte offset if a buffer is bound and as a memory address if
        // buffer 0 is.
        const auto at = [entry](int comp) { return reinterpret_cast<const void*>(entry->offsets[comp]); };
        SetArray(0, true);
        glVertexPointer(3, GL_FLOAT, 0, at(VD_VECTORS));
        const bool colours = entry->sizes[VD_COLORS] != 0;
        SetArray(2, colours);
        if (colours)
            glColorPointer(4, GL_FLOAT, 0, at(VD_COLORS));
        const bool normals = entry->sizes[VD_NORMALS] != 0;
        SetArray(1, normals);
        if (normals)
            glNormalPointer(GL_FLOAT, 0, at(VD_NORMALS));

        const int32_t vertices = seen.vertexCount;
        // Nothing to do for the units when none is used or bound.
        const int32_t units = units_used_ > 0 || tex_arrays_on_ > 0 || !sets_clear_
                                  ? static_cast<int32_t>(tex_arrays_.size())
                                  : 0;
        for (int32_t u = 0; u < units; ++u) {
            bool on = false;
            int32_t set = -1;
            if (u < units_used_) {
                set = unit_sets_[static_cast<size_t>(u)];
                if (set >= 0 && set <= 7 && vertices > 0) {
                    const uint32_t bytes = entry->sizes[VD_TEXTURES + set];
                    // The number of coordinates per vertex follows from the size: 800 bytes for
                    // 100 vertices make 2 floats each. A result outside 1..4 leaves the unit's
                    // array off.
                    const int32_t dims = static_cast<int32_t>(bytes / (static_cast<uint32_t>(vertices) * 4u));
                    if (dims >= 1 && dims <= 4) {
                        on = true;
                        // Pointer and enable calls for texture coordinates act on the selected
                        // client unit, so client_unit_ must follow each switch.
                        if (caps_.Has(rtgl::GLCaps::kMultitexture) && client_unit_ != u) {
                            glClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
                            client_unit_ = u;
                        }
                        glTexCoordPointer(dims, GL_FLOAT, 0, at(VD_TEXTURES + set));
                    }
                }
            }
            if (tex_arrays_[static_cast<size_t>(u)] != on) {
                if (caps_.Has(rtgl::GLCaps::kMultitexture) && client_unit_ != u) {
                    glClientActiveTextureARB(GL_TEXTURE0_ARB + static_cast<GLenum>(u));
                    client_unit_ = u;
                }
                if (on)
                    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
                else
                    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
                tex_arrays_[static_cast<size_t>(u)] = on;
                tex_arrays_on_ += on ? 1 : -1;
            }
            bound_unit_sets_[static_cast<size_t>(u)] = u < units_used_ ? set : -1;
        }
        // Set after a walk over all units that found none in use. The next draw without textures
        // can then leave the walk out.
        if (units > 0)
            sets_clear_ = units_used_ == 0;
        current_buffer_ = buffer;
        current_data_ = data;
    }
    DrawCall(seen, *entry);
}

// Draws with indices if the snapshot counts some and the entry has them, otherwise straight
// through the vertices. Triangles are counted for the statistics: 8 quad corners make 4, a strip
// of 10 makes 8, and points and lines make none.
void rtGL_RenderClass::DrawCall(const DrawSnapshot& seen, const NGLVERTEXBUFFER& entry)
{
    const int32_t type = seen.geomType;
    const int32_t index_count = seen.indexCount;
    const uint16_t* indices = index_count > 0 ? entry.indices : nullptr;
    const int32_t n = indices ? index_count : seen.vertexCount;
    if (n <= 0)
        return;
    GLenum mode = GL_TRIANGLES;
    int32_t triangles = 0;
    switch (type) {
    case VD_GEOM_POINTS:
        mode = GL_POINTS;
        break;
    case VD_GEOM_LINES:
        mode = GL_LINES;
        break;
    case VD_GEOM_TRIANGLES:
        triangles = n / 3;
        break;
    case VD_GEOM_QUADS:
        mode = GL_QUADS;
        triangles = n / 2;
        break;
    case VD_GEOM_LINE_STRIP:
        mode = GL_LINE_STRIP;
        break;
    case VD_GEOM_TRIANGLE_STRIP:
        mode = GL_TRIANGLE_STRIP;
        triangles = n - 2;
        break;
    case VD_GEOM_STRIP_LIST: {
        if (!indices)
            return;
        // Runs of a count and that many indices, each a strip; a count of 0
        // makes the rest a plain triangle list.
        int32_t at = 0;
        // The indices 4 a b c d 3 e f g 0 h i j are 13 entries: a strip of 4 with 2 triangles, a
        // strip of 3 with 1, then a plain list with 1, so 4 in all.
        while (at < index_count) {
            const int32_t c = indices[at++];
            if (c == 0) {
                const int32_t rest = index_count - at;
                if (rest > 0) {
                    glDrawElements(GL_TRIANGLES, rest, GL_UNSIGNED_SHORT, indices + at);
                    stats_.triangles += rest / 3;
                }
                break;
            }
            // A count that reaches past the end is cut to what is left: 10 with 6 indices
            // remaining draws 6.
            const int32_t run = std::min(c, index_count - at);
            if (run > 0) {
                glDrawElements(GL_TRIANGLE_STRIP, run, GL_UNSIGNED_SHORT, indices + at);
                stats_.triangles += std::max(0, run - 2);
            }
            at += run;
        }
        return;
    }
    default:
        break;
    }
    if (indices)
        glDrawElements(mode, n, GL_UNSIGNED_SHORT, indices);
    else
        glDrawArrays(mode, 0, n);
    // A strip of fewer than 2 vertices would give a negative count, which must not lower the
    // total.
    stats_.triangles += std::max(0, triangles);
}
