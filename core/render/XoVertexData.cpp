/*
 * Keeps one piece of geometry as separate C-heap blocks: 16-bit indices, positions, normals,
 * colours, custom data and texture sets. Bytes per vertex are not stored but derived from block
 * size and vertex count, so the two have to move together. Edits pass through Changed, which moves
 * a global counter, while the bits of changes_ name the components that devices must fetch again.
 * Resizing goes through _set_size; Free, Detach, Swap and Install handle whole blocks.
 * WriteToStream puts out type, indices, positions and then per-vertex chunks, and the reading side
 * depends on positions coming before the per-vertex data.
 */
#include "core/render/XoVertexData.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/scene/WatchStamp.h"
#include "core/stream/XoStream.h"
#include "platform/DebugOutput.h"

using zephTypes::DColorA;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoVertexData, XoAggregated, "Vertex data structure", "zeph 3D")

constinit zephTypes::IDBroker XoVertexData::vertexdata_ids;

namespace {

// Bit tested in the flags of WriteToStream; without it only the base class part is written.
constexpr uint32_t kWriteOwnData = 2;

// Blocks are read and written in pieces no larger than this, so that no
// single stream call needs a count beyond 32 bits.
constexpr uint64_t kBlockPiece = uint64_t{1} << 30;
// Growth step of a block read from a stream that cannot tell its chunk size.
constexpr uint64_t kGrowPiece = uint64_t{1} << 20;

// Zero bytes make no stream call and count as success, so a null pointer is fine with a count of
// 0. A block of 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB, each small enough for the signed
// 32-bit length.
bool write_block(XoStream* stream, const void* data, uint64_t bytes)
{
    const auto* at = static_cast<const unsigned char*>(data);
    while (bytes > 0) {
        const uint64_t now = std::min(bytes, kBlockPiece);
        if (!stream->WriteBlock(at, static_cast<int32_t>(now)))
            return false;
        at += now;
        bytes -= now;
    }
    return true;
}

// Reads `bytes` (> 0) bytes into a new C-heap block; null when the data
// ends first. Where the stream cannot tell how much its chunk holds, the
// block grows with what really arrives, so a damaged count costs no more
// memory than the data behind it.
void* read_block(XoStream* stream, uint64_t bytes)
{
    // With a known chunk size the callers have already checked the count through fits, so the
    // whole block is taken at once. Otherwise it starts at 1 MiB and doubles: 5 MiB of data pass
    // through capacities of 1, 2, 4 and 5 MiB.
    uint64_t capacity = stream->GetChunkBytesLeft() >= 0 ? bytes : std::min(bytes, kGrowPiece);
    auto* block = static_cast<unsigned char*>(std::malloc(capacity));
    if (!block)
        return nullptr;
    uint64_t have = 0;
    while (have < bytes) {
        if (have == capacity) {
            capacity = std::min(bytes, capacity * 2);
            // A failed realloc leaves the old block alive, so the pointer is replaced only on
            // success; the shortfall test after the loop then frees the old block.
            auto* grown = static_cast<unsigned char*>(std::realloc(block, capacity));
            if (!grown)
                break;
            block = grown;
        }
        const uint64_t want = std::min(capacity - have, kBlockPiece);
        const int32_t got = stream->ReadBlock(block + have, static_cast<int32_t>(want));
        // A zero or negative answer adds nothing, and any answer shorter than the request ends the
        // loop, as no more data can be expected.
        if (got > 0)
            have += static_cast<uint64_t>(got);
        if (got < static_cast<int32_t>(want))
            break;
    }
    if (have < bytes) {
        std::free(block);
        return nullptr;
    }
    return block;
}

} // namespace

namespace {

// Moves with every change of any vertex data (and its end).
uint32_t g_change_epoch = 0;

} // namespace

// The counter is shared by all vertex data, so a caller that finds it unchanged knows that none of
// them reported a change. It may wrap, so compare for equality, not for order.
uint32_t XoVertexData::ChangeEpoch() { return g_change_epoch; }

// Reports that something may have changed, not that it did: the editing methods call it on entry,
// before their arguments are checked. Nested calls move the counter several times for one edit, so
// the size of a step means nothing.
void XoVertexData::Changed()
{
    ++g_change_epoch;
    if (watched_)
        zeph::MoveWatchStamp();
}

XoVertexData::XoVertexData() = default;

// Makes a deep copy: _set_size allocates a block of the same size and sets its change bit, then
// the bytes are copied over. The id and the watched flag are not taken from the other object.
XoVertexData::XoVertexData(const XoVertexData& other)
    : XoAggregated(other), geom_type_(other.geom_type_), vertex_count_(other.vertex_count_),
      index_count_(other.index_count_)
{
    for (int c = 0; c < kComponentCount; ++c) {
        const component_t& from = other.comp_[c];
        if (from.size == 0 || !from.data)
            continue;
        void* to = _set_size(c, from.size);
        if (!to) {
            // Out of memory: an empty copy rather than a half one.
            RemoveAll();
            return;
        }
        std::memcpy(to, from.data, from.size);
    }
    if (other.bounds_)
        bounds_ = std::make_unique<bounds_t>(*other.bounds_);
}

XoVertexData::~XoVertexData()
{
    // Moves the counter even when the arrays are not owned and RemoveAll is skipped, so that
    // anyone comparing the epoch notices the end of this object.
    Changed();
    // Blocks that are not owned stay allocated; freeing them is up to their owner.
    if (owns_arrays_)
        RemoveAll();
    if (id_ >= 0)
        vertexdata_ids.ReleaseID(id_);
}

uint32_t XoVertexData::GetSizeEstimate() const
{
    uint32_t size = XoAggregated::GetSizeEstimate();
    for (const component_t& c : comp_)
        size += c.size;
    if (bounds_)
        size += sizeof(bounds_t);
    return size;
}

// --- counts and type ---

int32_t XoVertexData::GetPrimitiveCount() const
{
    // With indices present the primitives are counted over them, otherwise over the vertices.
    // Types 2 to 5 divide by their own number: 12 entries of type 3 give 4. Type -2 needs one
    // entry to start and types -4 and -5 need two, so 6 entries give 5 and 4.
    const bool indexed = index_count_ > 0 && comp_[VD_INDICES].size > 0;
    const int32_t n = indexed ? index_count_ : vertex_count_;
    switch (geom_type_) {
    case 1:
    case -1:
        return n;
    case 2:
        return n / 2;
    case 3:
        return n / 3;
    case 4:
        return n / 4;
    case 5:
        return n / 5;
    case -2:
        return n - 1;
    case -4:
    case -5:
        return n - 2;
    case -3: {
        if (!indexed)
            return -1;
        // Never walk past the indices the block really holds.
        const int32_t count = std::min<int32_t>(index_count_, static_cast<int32_t>(comp_[VD_INDICES].size / 2));
        const uint16_t* indices = GetIndices();
        int32_t total = 0;
        int32_t at = 0;
        // The block is a row of strips, each led by its length; a strip of c entries gives c - 2
        // triangles. A length of 0 ends the strips and the rest is plain triangles. For
        // 4,0,1,2,3,0,4,5,6 the strip adds 2, the zero leaves 3 entries for 1 more, and the total
        // is 3.
        while (at < count) {
            const int32_t c = indices[at++];
            if (c == 0) {
                total += (count - at) / 3;
                break;
            }
            total += c - 2;
            at += c;
        }
        return total;
    }
    default:
        return -1;
    }
}

// Bit c stands for component c, the same layout as the bits in changes_. A component counts as
// present by its size, not by its pointer.
uint32_t XoVertexData::GetVertexFormat() const
{
    uint32_t format = 0;
    for (int c = 0; c < kComponentCount; ++c)
        if (comp_[c].size != 0)
            format |= 1u << c;
    return format;
}

// Indices are left out because they do not belong to a vertex. The sum is 64 bits wide since
// several 32-bit sizes may exceed 32 bits together. Positions and normals for 10 vertices are 240
// bytes, hence 24.
uint32_t XoVertexData::GetSizeOfVertex() const
{
    if (vertex_count_ <= 0)
        return 0;
    uint64_t sum = 0;
    for (int c = VD_VECTORS; c < kComponentCount; ++c)
        sum += comp_[c].size;
    return static_cast<uint32_t>(sum / static_cast<uint64_t>(vertex_count_));
}

// --- vertices ---

void XoVertexData::SetVertexCount(int32_t n)
{
    Changed();
    if (n == vertex_count_)
        return;
    if (n <= 0) {
        RemoveVertices();
        return;
    }
    // The bytes per vertex must be noted before any block is resized, because PerVertex divides
    // the present size by the present count. Going from 10 to 15 vertices, normals of 120 bytes
    // give 12 each and grow to 180; measured after the resize the figure would be wrong.
    uint32_t per[kComponentCount] = {};
    for (int c = VD_NORMALS; c < kComponentCount; ++c)
        per[c] = PerVertex(c);
    // Positions first: when they cannot be had, nothing changes.
    if (!_set_size(VD_VECTORS, size_t{12} * static_cast<size_t>(n)))
        return;
    for (int c = VD_NORMALS; c < kComponentCount; ++c) {
        if (comp_[c].size == 0)
            continue;
        // A component that cannot follow the new count is dropped rather
        // than left shorter than the vertices.
        if (per[c] == 0 || !_set_size(c, size_t{per[c]} * static_cast<size_t>(n)))
            Free(c);
    }
    // Set last, once the blocks have the new size. AddVertices and InsertVertices compare this
    // count with the one they asked for, as it is their only sign of success.
    vertex_count_ = n;
}

// Returns the index of the first new vertex, or -1 when the count would overflow or the positions
// could not grow. The new entries hold 0xFF bytes, which read as floats are not a number, so
// CalculateBounds leaves out positions that nobody has filled in.
int32_t XoVertexData::AddVertices(int32_t k)
{
    Changed();
    if (k < 1 || k > INT32_MAX - vertex_count_)
        return -1;
    const int32_t old = vertex_count_;
    SetVertexCount(old + k);
    return vertex_count_ == old + k ? old : -1;
}

int32_t XoVertexData::InsertVertices(int32_t at, int32_t k)
{
    Changed();
    if (k < 1 || at < 0 || k > INT32_MAX - vertex_count_)
        return -1;
    const int32_t old = vertex_count_;
    SetVertexCount(old + k);
    if (vertex_count_ != old + k)
        return -1;
    // A position at or past the old end is a plain append, and the answer is the old count rather
    // than the value passed in.
    if (at >= old)
        return old;
    // Opens the gap by moving the tail of each component up; the ranges may overlap, hence
    // memmove. Inserting 2 at 1 into 5 vertices moves vertices 1 to 4 to places 3 to 6. The gap is
    // not cleared and still shows old bytes until the caller writes it.
    for (int c = VD_VECTORS; c < kComponentCount; ++c) {
        const uint32_t per = PerVertex(c);
        if (per == 0 || !comp_[c].data)
            continue;
        auto* data = static_cast<unsigned char*>(comp_[c].data);
        std::memmove(data + size_t{per} * static_cast<size_t>(at + k), data + size_t{per} * static_cast<size_t>(at),
                     size_t{per} * static_cast<size_t>(old - at));
    }
    if (uint16_t* indices = GetIndices()) {
        const int32_t count = std::min<int32_t>(index_count_, static_cast<int32_t>(comp_[VD_INDICES].size / 2));
        for (int32_t i = 0; i < count; ++i)
            if (indices[i] >= at)
                indices[i] = static_cast<uint16_t>(indices[i] + k);
    }
    return at;
}

// Frees positions and all per-vertex components but leaves the indices and the geometry type. The
// change bits are cleared as well, so a caller that needs the loss noticed sets a bit afterwards,
// as ReadVectors does.
void XoVertexData::RemoveVertices()
{
    Changed();
    for (int c = VD_VECTORS; c < kComponentCount; ++c)
        Free(c);
    vertex_count_ = 0;
    changes_ = 0;
}

void XoVertexData::RemoveAll()
{
    Changed();
    for (int c = 0; c < kComponentCount; ++c)
        Free(c);
    index_count_ = 0;
    vertex_count_ = 0;
    geom_type_ = VD_GEOM_NONE;
    changes_ = 0;
    InvalidateBounds();
}

// Copies only components with the same bytes per vertex on both sides: a set of 2 coordinates is
// not copied into one of 3, and the target keeps its old value there. A null source object means
// this one, where dst may equal src, hence memmove.
void XoVertexData::CopyVertex(int32_t dst, int32_t src, const XoVertexData* from)
{
    Changed();
    if (!from)
        from = this;
    if (dst < 0 || dst >= vertex_count_ || src < 0 || src >= from->vertex_count_)
        return;
    for (int c = VD_VECTORS; c < kComponentCount; ++c) {
        const uint32_t per = PerVertex(c);
        if (per == 0 || per != from->PerVertex(c) || !comp_[c].data || !from->comp_[c].data)
            continue;
        std::memmove(static_cast<unsigned char*>(comp_[c].data) + size_t{per} * static_cast<size_t>(dst),
                     static_cast<const unsigned char*>(from->comp_[c].data) + size_t{per} * static_cast<size_t>(src),
                     per);
    }
}

// --- components ---

void* XoVertexData::_set_size(int comp, size_t bytes)
{
    Changed();
    if (comp < 0 || comp >= kComponentCount)
        return nullptr;
    component_t& c = comp_[comp];
    // An unchanged size returns the block as it is and sets no change bit, so whoever then
    // rewrites the contents has to mark the component itself.
    if (bytes == c.size)
        return c.data;
    if (bytes == 0) {
        Free(comp);
        return nullptr;
    }
    // The size field of a component is 32 bits wide, so a larger request is refused before
    // anything is touched.
    if (bytes > UINT32_MAX)
        return nullptr;
    auto* grown = static_cast<unsigned char*>(std::realloc(c.data, bytes));
    if (!grown)
        return nullptr;
    if (bytes > c.size)
        std::memset(grown + c.size, 0xFF, bytes - c.size);
    c.data = grown;
    c.size = static_cast<uint32_t>(bytes);
    changes_ |= 1u << comp;
    return grown;
}

uint16_t* XoVertexData::CreateIndices(int32_t n)
{
    Changed();
    if (n < 0)
        return nullptr;
    auto* indices = static_cast<uint16_t*>(_set_size(VD_INDICES, size_t{2} * static_cast<size_t>(n)));
    // Null with n of 0 is a successful removal and the count must follow it; null with a larger n
    // is a failure, after which the old block and its count still belong together.
    if (indices || n == 0)
        index_count_ = n;
    return indices;
}

// Returns the first of the new entries, not the start of the block: adding 3 to 6 indices grows it
// to 18 bytes and returns the address of entry 6. The block may have moved, so pointers fetched
// earlier must be fetched again.
uint16_t* XoVertexData::AddIndices(int32_t k)
{
    Changed();
    if (k < 1 || k > INT32_MAX - index_count_)
        return nullptr;
    const int32_t old = index_count_;
    auto* indices = static_cast<uint16_t*>(_set_size(VD_INDICES, size_t{2} * static_cast<size_t>(old + k)));
    if (!indices)
        return nullptr;
    index_count_ = old + k;
    return indices + old;
}

// Existing normals survive, since a block of the right size is returned unchanged. With no
// vertices the request is for 0 bytes, which frees the component and gives null. CreateColors
// works the same way.
Vector3* XoVertexData::CreateNormals()
{
    return static_cast<Vector3*>(_set_size(VD_NORMALS, size_t{12} * static_cast<size_t>(std::max(vertex_count_, 0))));
}

DColorA* XoVertexData::CreateColors()
{
    return static_cast<DColorA*>(_set_size(VD_COLORS, size_t{16} * static_cast<size_t>(std::max(vertex_count_, 0))));
}

void XoVertexData::SetColors(const DColorA& color)
{
    Changed();
    DColorA* colors = CreateColors();
    if (!colors)
        return;
    std::fill(colors, colors + vertex_count_, color);
    // Needed because CreateColors sets no change bit when a block of the right size was already
    // there.
    changes_ |= 1u << VD_COLORS;
}

float* XoVertexData::CreateTextureSet(int32_t set, int32_t dim)
{
    if (!ValidSet(set) || vertex_count_ <= 0 || dim < 0 || dim > 4)
        return nullptr;
    // A dim of 0 asks for 0 bytes and so removes the set. Changing dim keeps the floats in their
    // old order without regrouping them: 4 vertices going from 2 to 3 coordinates keep their 8
    // floats at the front, now read as triples, so the caller should write the whole set anew.
    const size_t bytes = size_t{4} * static_cast<size_t>(dim) * static_cast<size_t>(vertex_count_);
    return static_cast<float*>(_set_size(set + VD_TEXTURES, bytes));
}

// Accepts custom components and texture sets but not indices, positions, normals or colours, which
// have entry sizes of their own. Zero bytes per vertex removes the component.
void* XoVertexData::_Create(int comp, int32_t bytes_per_vertex)
{
    if (comp < VD_CUSTOM || comp >= kComponentCount || bytes_per_vertex < 0)
        return nullptr;
    const size_t bytes = static_cast<size_t>(bytes_per_vertex) * static_cast<size_t>(std::max(vertex_count_, 0));
    return _set_size(comp, bytes);
}

float* XoVertexData::GetTextureSetNo(int32_t set) const
{
    return ValidSet(set) ? static_cast<float*>(comp_[set + VD_TEXTURES].data) : nullptr;
}

int32_t XoVertexData::GetTextureSetDim(int32_t set) const
{
    if (!ValidSet(set) || vertex_count_ <= 0)
        return 0;
    // The dimension is worked out from the block: 32 bytes for 4 vertices are 8 bytes each, so 2
    // coordinates. It is right only while size and vertex count agree.
    return static_cast<int32_t>(comp_[set + VD_TEXTURES].size / (4u * static_cast<uint32_t>(vertex_count_)));
}

void* XoVertexData::_GetPtr(int comp) const
{
    return comp >= 0 && comp < kComponentCount ? comp_[comp].data : nullptr;
}

uint32_t XoVertexData::_GetSize(int comp) const
{
    return comp >= 0 && comp < kComponentCount ? comp_[comp].size : 0;
}

// Gives 0 for an unknown component, an absent one or an object without vertices, so callers can
// use 0 as their single test for nothing to do.
uint32_t XoVertexData::_GetSizeOf(int comp) const
{
    if (comp < 0 || comp >= kComponentCount || vertex_count_ <= 0)
        return 0;
    return comp_[comp].size / static_cast<uint32_t>(vertex_count_);
}

uint32_t XoVertexData::PerVertex(int comp) const { return _GetSizeOf(comp); }

void XoVertexData::RemoveIndices()
{
    Changed();
    Free(VD_INDICES);
    index_count_ = 0;
}

void XoVertexData::RemoveTextureSet(int32_t set)
{
    Changed();
    if (ValidSet(set))
        Free(set + VD_TEXTURES);
}

void XoVertexData::RemoveTextureSets()
{
    Changed();
    for (int c = VD_TEXTURES; c < kComponentCount; ++c)
        Free(c);
}

void XoVertexData::_Remove(int comp)
{
    Changed();
    // Indices and positions are left out on purpose: their counts must fall with them, which
    // RemoveIndices and RemoveVertices see to.
    if (comp >= VD_NORMALS && comp < kComponentCount)
        Free(comp);
}

// The block passes to the caller, who releases it with std::free, as it comes from the C heap. The
// count drops to 0 with it, so nothing here walks indices that are gone.
uint16_t* XoVertexData::DetachIndices()
{
    Changed();
    index_count_ = 0;
    return static_cast<uint16_t*>(Detach(VD_INDICES));
}

float* XoVertexData::DetachTextureSet(int32_t set)
{
    Changed();
    return ValidSet(set) ? static_cast<float*>(Detach(set + VD_TEXTURES)) : nullptr;
}

void* XoVertexData::_Detach(int comp)
{
    Changed();
    return comp >= VD_NORMALS && comp < kComponentCount ? Detach(comp) : nullptr;
}

float* XoVertexData::SwapTextureSet(int32_t set, float* block)
{
    Changed();
    return ValidSet(set) ? static_cast<float*>(Swap(set + VD_TEXTURES, block)) : nullptr;
}

void* XoVertexData::_Swap(int comp, void* block)
{
    Changed();
    return comp >= 0 && comp < kComponentCount ? Swap(comp, block) : nullptr;
}

// A stride of 0 means tightly packed output. With 12-byte normals and a stride of 32, writes land
// at offsets 0, 32 and 64 and the 20 bytes between them stay untouched, which allows filling
// interleaved vertices one component at a time.
void XoVertexData::_CopyTo(int comp, void* dest, int32_t stride) const
{
    const uint32_t per = _GetSizeOf(comp);
    if (per == 0 || !dest || !comp_[comp].data)
        return;
    const ptrdiff_t step = stride != 0 ? stride : static_cast<ptrdiff_t>(per);
    auto* to = static_cast<unsigned char*>(dest);
    const auto* from = static_cast<const unsigned char*>(comp_[comp].data);
    for (int32_t i = 0; i < vertex_count_; ++i, to += step, from += per)
        std::memcpy(to, from, per);
}

// The stride applies to the source only; the block here is always packed. The component must exist
// already, as its size says how many bytes to take per vertex.
void XoVertexData::_CopyFrom(int comp, const void* src, int32_t stride)
{
    Changed();
    const uint32_t per = _GetSizeOf(comp);
    if (per == 0 || !src || !comp_[comp].data)
        return;
    const ptrdiff_t step = stride != 0 ? stride : static_cast<ptrdiff_t>(per);
    const auto* from = static_cast<const unsigned char*>(src);
    auto* to = static_cast<unsigned char*>(comp_[comp].data);
    for (int32_t i = 0; i < vertex_count_; ++i, to += per, from += step)
        std::memcpy(to, from, per);
}

void XoVertexData::Free(int comp)
{
    Changed();
    component_t& c = comp_[comp];
    if (c.size == 0 && !c.data)
        return;
    std::free(c.data);
    c.data = nullptr;
    c.size = 0;
    // Clears the change bit along with the block, so code that wants the removal noticed must set
    // the bit after this call, not before it.
    changes_ &= ~(1u << comp);
}

// Gives up the block without freeing it and, unlike Free, leaves the change bit set.
void* XoVertexData::Detach(int comp)
{
    Changed();
    component_t& c = comp_[comp];
    void* block = c.data;
    c.data = nullptr;
    c.size = 0;
    changes_ |= 1u << comp;
    return block;
}

// A non-null block takes over the recorded size, so it must hold at least as many bytes as the old
// one. It must also come from malloc, since Free and _set_size may later pass it to std::free or
// std::realloc. The old block goes to the caller, who then owns it.
void* XoVertexData::Swap(int comp, void* block)
{
    Changed();
    component_t& c = comp_[comp];
    void* old = c.data;
    c.data = block;
    if (!block)
        c.size = 0;
    changes_ |= 1u << comp;
    return old;
}

// Takes ownership of a malloc block and frees the one it replaces. The index or vertex count is
// not touched; the caller has to bring it in line, as ReadIndices and ReadVectors do.
void XoVertexData::Install(int comp, void* block, uint32_t bytes)
{
    Changed();
    component_t& c = comp_[comp];
    std::free(c.data);
    c.data = block;
    c.size = bytes;
    changes_ |= 1u << comp;
}

// --- bounds ---

bounds_t* XoVertexData::CalculateBounds()
{
    // Makes the box and then the radius in two passes, as the centre is known only after the
    // first. An existing bounds object is refilled in place and stays owned by this class. Missing
    // or too short positions give null and leave earlier bounds alone, while positions without a
    // single finite one drop them.
    const Vector3* v = GetVectors();
    // Positions that do not cover the vertices (a caller swapped them out)
    // give no bounds either.
    if (vertex_count_ < 1 || !v || comp_[VD_VECTORS].size / 12 < static_cast<uint32_t>(vertex_count_))
        return nullptr;
    // A position with a coordinate that is not finite would make the whole
    // box and radius not a number: it is left out.
    const auto finite = [](const Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    int32_t first = 0;
    while (first < vertex_count_ && !finite(v[first]))
        ++first;
    // The positions passed over before the first finite one already count as left out; the loop
    // below adds the later ones.
    int32_t skipped = first;
    if (first == vertex_count_) {
        zeph::platform::DebugOutput("Vertex data: no finite position, no bounds\n");
        bounds_.reset();
        return nullptr;
    }
    if (!bounds_) {
        bounds_ = std::make_unique<bounds_t>();
        std::memset(static_cast<void*>(bounds_.get()), 0xFF, sizeof(bounds_t));
    }
    // Most vertex data hold finite positions only, and a position whose
    // coordinates add up to a finite sum has three finite ones: one cheap
    // pass lets those take the loops that test nothing per vertex (a loaded
    // model asks this of every leaf).
    bool checked = false;
    for (int32_t i = first + 1; i < vertex_count_; ++i) {
        // Large finite coordinates can also add up to infinity. That merely selects the slower
        // loops, where finite tests each coordinate separately and keeps the position.
        if (!std::isfinite(v[i].x + v[i].y + v[i].z)) {
            checked = true;
            break;
        }
    }
    Vector3 lo = v[first];
    Vector3 hi = v[first];
    // The else is enough because low and high start at the same value: a coordinate above high
    // cannot also be below low.
    const auto extend = [](float c, float& low, float& high) {
        if (c > high)
            high = c;
        else if (c < low)
            low = c;
    };
    for (int32_t i = first + 1; i < vertex_count_; ++i) {
        if (checked && !finite(v[i])) {
            ++skipped;
            continue;
        }
        extend(v[i].x, lo.x, hi.x);
        extend(v[i].y, lo.y, hi.y);
        extend(v[i].z, lo.z, hi.z);
    }
    const Vector3 centre((lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f, (lo.z + hi.z) / 2.0f);
    float largest = 0.0f;
    for (int32_t i = first; i < vertex_count_; ++i) {
        if (checked && !finite(v[i]))
            continue;
        // The radius reaches to the farthest position, not to the corner of the box, so it can be
        // less than half the diagonal. Squared distances are compared and one root is taken at the
        // end: for (0,0,0) and (4,2,0) the centre is (2,1,0), the largest square 5 and the radius
        // about 2.24.
        const Vector3 d(v[i].x - centre.x, v[i].y - centre.y, v[i].z - centre.z);
        const float d2 = d.SqrLength();
        if (d2 > largest)
            largest = d2;
    }
    bounds_->min = lo;
    bounds_->max = hi;
    bounds_->radius = std::sqrt(largest);
    if (skipped > 0) {
        const std::string text =
            "Vertex data: " + std::to_string(skipped) + " positions not finite, left out of the bounds\n";
        zeph::platform::DebugOutput(text.c_str());
    }
    return bounds_.get();
}

// Changed does not drop the bounds. In the code here RemoveAll does so through this method; after
// other edits of positions the old box stays until someone calls this or CalculateBounds.
void XoVertexData::InvalidateBounds()
{
    bounds_.reset();
    if (watched_)
        zeph::MoveWatchStamp();
}

// --- change tracking ---

int32_t XoVertexData::GetID()
{
    // The id is taken on first request, so objects that nobody asks about use none; the destructor
    // gives it back.
    if (id_ < 0)
        id_ = vertexdata_ids.RequestID();
    return id_;
}

// For callers that wrote through a pointer they were given: such writes pass no method here, so
// neither the counter nor the change bit moves by itself. An unknown component still moves the
// counter.
void XoVertexData::MarkAsChanged(int comp)
{
    Changed();
    if (comp >= 0 && comp < kComponentCount)
        changes_ |= 1u << comp;
}

// --- streaming ---

bool XoVertexData::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoAggregated::WriteToStream(stream, flags);
    if (!(flags & kWriteOwnData))
        return true;
    // Every chunk is written whole whatever an earlier step answered: a
    // stream that cannot seek back leaves chunks unsized, and their readers
    // then rely on every value being there.
    bool ok = true;
    // The write is an argument and so has run before ok is looked at; an earlier failure cannot
    // suppress a later write.
    const auto step = [&ok](bool done) { ok = done && ok; };

    if (!stream->StartChunk(_ID, "Vertex Data"))
        return false;
    step(stream->WriteInt(static_cast<int32_t>(changes_)));
    step(stream->WriteInt(geom_type_));
    step(stream->EndChunk());
    step(SetRestorePoint(stream));

    // Counts written are those the blocks really cover.
    const int32_t indices = GetIndices() ? std::min<int32_t>(index_count_, comp_[VD_INDICES].size / 2) : 0;
    // Written even when there are none: the count of 0 makes an object that reads it drop the
    // indices it holds.
    step(stream->StartChunk(_ID + 1, "Vertex Indices"));
    step(stream->WriteInt(indices));
    step(write_block(stream, GetIndices(), uint64_t{2} * static_cast<uint64_t>(std::max(indices, 0))));
    step(stream->EndChunk());

    const Vector3* vectors = GetVectors();
    const int32_t vertices = vectors ? std::min<int32_t>(vertex_count_, comp_[VD_VECTORS].size / 12) : 0;
    step(stream->StartChunk(_ID + 2, "Vertex Vectors"));
    step(stream->WriteInt(vertices));
    for (int32_t i = 0; i < vertices; ++i)
        step(stream->WriteVector(vectors[i]));
    step(stream->EndChunk());

    // Per-vertex components are written only when they cover every vertex.
    const Vector3* normals = PerVertex(VD_NORMALS) == 12 ? GetNormals() : nullptr;
    step(stream->StartChunk(_ID + 3, "Vertex Normals"));
    step(stream->WriteInt(normals ? vertex_count_ : 0));
    for (int32_t i = 0; normals && i < vertex_count_; ++i)
        step(stream->WriteVector(normals[i]));
    step(stream->EndChunk());

    const DColorA* colors = PerVertex(VD_COLORS) == 16 ? GetColors() : nullptr;
    step(stream->StartChunk(_ID + 4, "Vertex Colors"));
    step(stream->WriteInt(colors ? vertex_count_ : 0));
    for (int32_t i = 0; colors && i < vertex_count_; ++i) {
        // Four floats per colour in the order r, g, b, a; ReadPerVertex takes them back as one
        // block of 16 bytes per vertex.
        step(stream->WriteVector(Vector3(colors[i].r, colors[i].g, colors[i].b)));
        step(stream->WriteFloat(colors[i].a));
    }
    step(stream->EndChunk());

    bool any_set = false;
    for (int32_t set = 0; set < kTextureSetCount; ++set) {
        const int32_t dim = GetTextureSetDim(set);
        const float* coords = GetTextureSetNo(set);
        if (dim == 0 || !coords)
            continue;
        any_set = true;
        step(stream->StartChunk(_ID + 5, "Vertex Texture Coordinates"));
        step(stream->WriteInt(vertex_count_));
        step(stream->WriteInt(set));
        step(stream->WriteInt(dim));
        // The product is 64 bits wide, since vertex count times dimension can pass the 32-bit
        // range.
        const int64_t floats = int64_t{vertex_count_} * dim;
        for (int64_t i = 0; i < floats; ++i)
            step(stream->WriteFloat(coords[i]));
        step(stream->EndChunk());
    }
    // A chunk with the single value 0 tells a reader that already has vertices to remove its
    // texture sets. It carries no set number or dimension, which is why ReadPerVertex reads those
    // only for a count other than 0.
    if (!any_set) {
        step(stream->StartChunk(_ID + 5, "No Vertex Texture Coordinates"));
        step(stream->WriteInt(0));
        step(stream->EndChunk());
    }

    for (int c = VD_CUSTOM; c < VD_TEXTURES; ++c) {
        const uint32_t per = PerVertex(c);
        if (per == 0 || !comp_[c].data)
            continue;
        // The component number and bytes per vertex go in front of the data because the reader
        // cannot work them out from the chunk id, which all custom components share.
        step(stream->StartChunk(_ID + 6, "Custom Vertex Data"));
        step(stream->WriteInt(vertex_count_));
        step(stream->WriteInt(c));
        step(stream->WriteInt(static_cast<int32_t>(per)));
        step(write_block(stream, comp_[c].data, uint64_t{per} * static_cast<uint64_t>(vertex_count_)));
        step(stream->EndChunk());
    }
    return ok;
}

bool XoVertexData::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    Changed();
    // The subtraction is unsigned, so an id below _ID wraps to a large number and falls to the
    // base class like any other foreign id.
    switch (chunk_id - _ID) {
    case 0:
        changes_ = static_cast<uint32_t>(stream->ReadInt());
        geom_type_ = stream->ReadInt();
        SetChanges();
        return true;
    case 1:
        return ReadIndices(stream);
    case 2:
        return ReadVectors(stream);
    case 3:
    case 4:
    case 5:
    case 6:
        return ReadPerVertex(stream, chunk_id - _ID);
    default:
        return XoAggregated::ProcessChunk(stream, chunk_id);
    }
}

// Returns true when the bad chunk could be passed over, so reading goes on with the next one, and
// false when its end is unknown. Callers return this answer as their own.
bool XoVertexData::Reject(XoStream* stream, const char* what, int64_t value)
{
    const std::string text = std::string("Invalid ") + what + " (" + std::to_string(value) + ") in vertex data";
    zeph_Error(text.c_str(), this);
    // A sized chunk is passed over whole; in an unsized one nothing after
    // the bad value can be trusted, so the chunk is refused and the stream
    // stops there.
    const int64_t left = stream->GetChunkBytesLeft();
    if (left < 0)
        return false;
    if (left > 0)
        stream->Skip(left);
    return true;
}

namespace {

// Whether `bytes` from the data fit both the component size field and the
// chunk (when the stream knows the chunk's size).
bool fits(XoStream* stream, int64_t bytes)
{
    // Callers form the product in 64 bits before asking, so a negative or huge count from the data
    // arrives here unwrapped. A chunk of unknown size is checked against the field limit only.
    const int64_t left = stream->GetChunkBytesLeft();
    return bytes >= 0 && bytes <= int64_t{UINT32_MAX} && (left < 0 || bytes <= left);
}

} // namespace

bool XoVertexData::IndicesFit() const
{
    const uint16_t* indices = GetIndices();
    if (!indices)
        return true;
    const int32_t count = std::min<int32_t>(index_count_, static_cast<int32_t>(comp_[VD_INDICES].size / 2));
    int32_t at = 0;
    // Strip lengths are not vertex numbers and are checked against the entries left instead. With
    // 4 vertices, 3,0,1,2,0,1,2,3 passes: a strip of 3, then the 0 that ends the strips, then one
    // triangle checked by the last loop. A leading 9 would fail, as only 7 entries follow.
    if (geom_type_ == VD_GEOM_STRIP_LIST) {
        while (at < count) {
            const int32_t c = indices[at++];
            if (c == 0)
                break;
            if (c > count - at)
                return false;
            for (const int32_t end = at + c; at < end; ++at)
                if (indices[at] >= vertex_count_)
                    return false;
        }
    }
    for (; at < count; ++at)
        if (indices[at] >= vertex_count_)
            return false;
    return true;
}

// Called when indices arrive and again when the vertex count does, since either may complete the
// pair. Indices are dropped as a whole, because one beyond the vertices would lead readers past
// the end of the blocks.
void XoVertexData::CheckReadIndices()
{
    if (IndicesFit())
        return;
    const std::string text = "Vertex indices beyond the " + std::to_string(vertex_count_) +
                             " vertices in vertex data: indices dropped";
    zeph_Error(text.c_str(), this);
    RemoveIndices();
    // Set after RemoveIndices, which clears this bit when it frees the block.
    changes_ |= 1u << VD_INDICES;
}

bool XoVertexData::ReadIndices(XoStream* stream)
{
    const int32_t n = stream->ReadInt();
    if (n < 0 || !fits(stream, int64_t{2} * n))
        return Reject(stream, "index count", n);
    if (n == 0) {
        // Devices must hear that indices they hold went away; an object that
        // had none stays unchanged, so it writes back what it read.
        const bool had = GetIndices() != nullptr;
        RemoveIndices();
        if (had)
            changes_ |= 1u << VD_INDICES;
        return true;
    }
    void* block = read_block(stream, uint64_t{2} * static_cast<uint64_t>(n));
    if (!block) {
        // Cut short: none of it is kept. The stream reports the truncation.
        RemoveIndices();
        return true;
    }
    Install(VD_INDICES, block, static_cast<uint32_t>(2 * int64_t{n}));
    index_count_ = n;
    // Written before the positions; checked here only when the vertices are
    // known already, else when the positions arrive.
    if (vertex_count_ > 0)
        CheckReadIndices();
    return true;
}

bool XoVertexData::ReadVectors(XoStream* stream)
{
    const int32_t n = stream->ReadInt();
    if (n < 0 || !fits(stream, int64_t{12} * n))
        return Reject(stream, "vertex count", n);
    if (n == 0) {
        // Asked before SetVertexCount, which resets the count and clears the change bits. An
        // object that had no vertices stays unmarked.
        const bool had = vertex_count_ > 0;
        SetVertexCount(0);
        if (had)
            changes_ |= 1u << VD_VECTORS;
        // With no vertices left an index cannot be in range, so indices that were read earlier go
        // here.
        CheckReadIndices();
        return true;
    }
    void* block = read_block(stream, uint64_t{12} * static_cast<uint64_t>(n));
    if (!block) {
        RemoveVertices();
        CheckReadIndices();
        return true;
    }
    // The positions read take their place first; the other components then
    // follow the new count.
    Install(VD_VECTORS, block, static_cast<uint32_t>(12 * int64_t{n}));
    // The position block already has the size for n, so _set_size leaves it alone while the other
    // components are resized. Going from 10 to 15 vertices, old normals grow to 180 bytes with
    // 0xFF at the end until their own chunk replaces them.
    SetVertexCount(n);
    changes_ |= 1u << VD_VECTORS;
    CheckReadIndices();
    return true;
}

bool XoVertexData::ReadPerVertex(XoStream* stream, uint32_t chunk)
{
    const int32_t n = stream->ReadInt();
    // Without positions read first there is no count to match, so data for a count other than 0 is
    // refused.
    if (vertex_count_ <= 0) {
        if (n != 0)
            return false;
        // An object without vertices writes these chunks empty: nothing to
        // read (a custom chunk still names its component and size).
        if (chunk == 6) {
            stream->ReadInt();
            stream->ReadInt();
        }
        return true;
    }
    if (n != vertex_count_) {
        // Data for another vertex count: the target goes instead, and the
        // stream moves past exactly the data that the chunk holds for it.
        int64_t rest = 0;
        switch (chunk) {
        case 3:
            RemoveNormals();
            rest = int64_t{12} * n;
            break;
        case 4:
            RemoveColors();
            rest = int64_t{16} * n;
            break;
        case 5:
            RemoveTextureSets();
            // The empty chunk ends after its count; reading a set number here would run past it.
            if (n != 0) {
                stream->ReadInt(); // set number
                const int32_t dim = stream->ReadInt();
                // A dimension out of range gives -1, which fits turns down, so the chunk goes to
                // Reject instead of being skipped by a made-up length.
                rest = dim >= 0 && dim <= 4 ? int64_t{4} * dim * n : -1;
            }
            break;
        default:
            _Remove(stream->ReadInt());
            rest = int64_t{stream->ReadInt()} * n;
            break;
        }
        // A negative count makes rest negative and ends in Reject too. A normals chunk for 8
        // vertices read into an object with 10 skips 96 bytes and leaves the object without
        // normals.
        if (!fits(stream, rest))
            return Reject(stream, "vertex count", n);
        if (rest > 0)
            stream->Skip(rest);
        return true;
    }

    int comp = 0;
    int64_t bytes = 0;
    switch (chunk) {
    case 3:
        comp = VD_NORMALS;
        bytes = int64_t{12} * n;
        break;
    case 4:
        comp = VD_COLORS;
        bytes = int64_t{16} * n;
        break;
    case 5: {
        const int32_t set = stream->ReadInt();
        const int32_t dim = stream->ReadInt();
        // Only sets 0 to 7: a negative set number would reach the indices,
        // positions or normals.
        if (set < 0 || set >= kTextureSetCount || dim < 0 || dim > 4)
            return false;
        comp = set + VD_TEXTURES;
        bytes = int64_t{4} * dim * n;
        break;
    }
    default: {
        comp = stream->ReadInt();
        const int32_t per = stream->ReadInt();
        // Only the custom components: any other would take a size that its
        // readers do not expect.
        if (comp < VD_CUSTOM || comp >= VD_TEXTURES || per < 0)
            return false;
        bytes = int64_t{per} * n;
        break;
    }
    }
    if (!fits(stream, bytes))
        return Reject(stream, chunk == 6 ? "custom vertex data size" : "vertex data size", bytes);
    // Reached with a dimension or a size per vertex of 0. The bit is set after Free, which would
    // clear it, so that the removal is noticed.
    if (bytes == 0) {
        Free(comp);
        changes_ |= 1u << comp;
        return true;
    }
    void* block = read_block(stream, static_cast<uint64_t>(bytes));
    // The data ended early or memory ran out. The old block goes as well, so the component is
    // absent rather than a mix of old and new, and reading goes on.
    if (!block) {
        Free(comp);
        return true;
    }
    Install(comp, block, static_cast<uint32_t>(bytes));
    return true;
}
