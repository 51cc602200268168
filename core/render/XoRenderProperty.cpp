/*
 * Keeps the values of render properties, merges and compares them for the state stacks, and moves
 * them to and from chunked streams. Writing runs from the base class down, so the shared priority
 * and combine chunk precedes the subclass's own chunk. Reading runs the other way: a subclass
 * takes the chunk carrying its own id and passes other ids up to its base. Setters, merges and
 * chunk reads call Invalidate after changing members. Merging and comparing cast the other
 * property without a check, so callers must pass one of the same class.
 */
#include "core/render/XoRenderProperty.h"

#include <cmath>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"
#include "core/types/Vector3.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoRenderProperty, XoStreamed, "Render Property", "zeph")
ZEPH_IMPLEMENT_CLASS(XoAlphaProperty, XoRenderProperty, "Alpha property", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoRenderFlagsProperty, XoRenderProperty, "Render flags property", "zeph 3D")
ZEPH_IMPLEMENT_CLASS(XoWireFrameProperty, XoRenderProperty, "WireFrame property", "zeph 3D")

constinit zephTypes::IDBroker XoRenderProperty::property_ids;

namespace {
// Two floats are equal when their difference counts as zero.
bool FloatsEqual(float a, float b) { return zephTypes::_feqz(a - b); }
} // namespace

// --- XoRenderProperty ---

XoRenderProperty::~XoRenderProperty()
{
    // An id is drawn only on request, so a property that never asked still holds -1 and has
    // nothing to give back to the shared broker.
    if (id_ >= 0)
        property_ids.ReleaseID(id_);
}

// A class that does not override this, such as XoAlphaProperty, cannot be merged; the false result
// tells the caller that nothing changed.
bool XoRenderProperty::_Combine(const XoRenderProperty*) { return false; }

int32_t XoRenderProperty::RequestID()
{
    // Asking again returns the same id, so the broker is charged at most once per property and the
    // destructor's single release balances it.
    if (id_ < 0)
        id_ = property_ids.RequestID();
    return id_;
}

bool XoRenderProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoStreamed::WriteToStream(stream, flags);
    // Bit 1 of the flags selects the data chunks. Without it nothing is written here, and that
    // still counts as success.
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(XoRenderProperty::_ID, "RenderProperty"))
        return false;
    const bool ok = stream->WriteInt(priority) && stream->WriteInt(combine ? 1 : 0);
    // EndChunk stands first so that the short-circuit cannot skip it: an opened chunk is closed
    // even when a write inside it failed.
    return stream->EndChunk() && ok;
}

bool XoRenderProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != XoRenderProperty::_ID)
        return XoStreamed::ProcessChunk(stream, chunk_id);
    // Two 4-byte integers. A short chunk is logged and leaves the members as they were, yet the
    // answer is true because the id was recognised.
    if (!ChunkHolds(stream, 8, "RenderProperty"))
        return true;
    priority = stream->ReadInt();
    combine = stream->ReadInt() != 0;
    Invalidate();
    return true;
}

bool XoRenderProperty::ChunkHolds(XoStream* stream, int32_t bytes, const char* chunk_name)
{
    const int64_t left = stream->GetChunkBytesLeft();
    // A negative count passes as enough, so only a known shortage is refused. With 8 bytes needed,
    // 8 left passes and 7 left fails.
    if (left < 0 || left >= bytes)
        return true;
    const std::string text = std::string("Chunk too short: ") + chunk_name;
    zeph_Error(text.c_str(), this);
    return false;
}

// --- XoAlphaProperty ---

bool XoAlphaProperty::_Compare(const XoRenderProperty* other) const
{
    const auto* o = static_cast<const XoAlphaProperty*>(other);
    // The factors must match exactly, while the alphas may differ by as much as _feqz counts as
    // zero.
    return src_ == o->src_ && dest_ == o->dest_ && FloatsEqual(alpha_, o->alpha_);
}

bool XoAlphaProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoRenderProperty::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(_ID, "AlphaProperty Data"))
        return false;
    const bool ok = stream->WriteInt(src_) && stream->WriteInt(dest_) && stream->WriteFloat(alpha_);
    return stream->EndChunk() && ok;
}

bool XoAlphaProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoRenderProperty::ProcessChunk(stream, chunk_id);
    if (!ChunkHolds(stream, 12, "AlphaProperty Data"))
        return true;
    // The read order must mirror WriteToStream: source, destination, alpha, 4 bytes each, which
    // makes the 12 checked above.
    src_ = static_cast<alphafactor_t>(stream->ReadInt());
    dest_ = static_cast<alphafactor_t>(stream->ReadInt());
    alpha_ = stream->ReadFloat();
    Invalidate();
    return true;
}

void XoAlphaProperty::SetFactors(alphafactor_t src, alphafactor_t dest)
{
    src_ = src;
    dest_ = dest;
    Invalidate();
}

void XoAlphaProperty::SetSrcFactor(alphafactor_t src)
{
    src_ = src;
    Invalidate();
}

void XoAlphaProperty::SetDestFactor(alphafactor_t dest)
{
    dest_ = dest;
    Invalidate();
}

void XoAlphaProperty::SetAlpha(float alpha)
{
    alpha_ = alpha;
    Invalidate();
}

// --- XoRenderFlagsProperty ---

bool XoRenderFlagsProperty::_Combine(const XoRenderProperty* other)
{
    // A later property only adds the bits this one does not protect.
    const auto* o = static_cast<const XoRenderFlagsProperty*>(other);
    // Bits already set stay set. With flags_ 0x01, masks_ 0x10 and incoming 0x18, bit 0x10 is held
    // back and 0x08 is added, giving 0x09. The other property's masks are not taken over, so later
    // merges are still filtered by this one's.
    flags_ |= o->flags_ & ~masks_;
    Invalidate();
    return true;
}

bool XoRenderFlagsProperty::_Compare(const XoRenderProperty* other) const
{
    const auto* o = static_cast<const XoRenderFlagsProperty*>(other);
    return flags_ == o->flags_ && masks_ == o->masks_;
}

bool XoRenderFlagsProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoRenderProperty::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(_ID, "RenderFlagsProperty Data"))
        return false;
    // Both words travel as signed integers and are cast back on reading, which keeps all 32 bits,
    // the top one included.
    const bool ok = stream->WriteInt(static_cast<int32_t>(flags_)) && stream->WriteInt(static_cast<int32_t>(masks_));
    return stream->EndChunk() && ok;
}

bool XoRenderFlagsProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoRenderProperty::ProcessChunk(stream, chunk_id);
    if (!ChunkHolds(stream, 8, "RenderFlagsProperty Data"))
        return true;
    flags_ = static_cast<uint32_t>(stream->ReadInt());
    masks_ = static_cast<uint32_t>(stream->ReadInt());
    Invalidate();
    return true;
}

void XoRenderFlagsProperty::SetFlags(uint32_t flags)
{
    flags_ = flags;
    Invalidate();
}

void XoRenderFlagsProperty::SetMasks(uint32_t masks)
{
    masks_ = masks;
    Invalidate();
}

// --- XoWireFrameProperty ---

bool XoWireFrameProperty::_Combine(const XoRenderProperty* other)
{
    const auto* o = static_cast<const XoWireFrameProperty*>(other);
    // Colour and width scale by the later property, so 1 is neutral: width 2 merged with width 3
    // gives 6. Alpha keeps this property's value.
    color_.r *= o->color_.r;
    color_.g *= o->color_.g;
    color_.b *= o->color_.b;
    width_ *= o->width_;
    Invalidate();
    return true;
}

bool XoWireFrameProperty::_Compare(const XoRenderProperty* other) const
{
    const auto* o = static_cast<const XoWireFrameProperty*>(other);
    // Equality here is by tolerance and so does not chain: widths 1.0 and 1.08 match, as do 1.08
    // and 1.16, but 1.0 and 1.16 do not.
    return std::fabs(width_ - o->width_) <= 0.1f && std::fabs(color_.r - o->color_.r) < 0.01f &&
           std::fabs(color_.g - o->color_.g) < 0.01f && std::fabs(color_.b - o->color_.b) < 0.01f &&
           std::fabs(color_.a - o->color_.a) < 0.01f;
}

bool XoWireFrameProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoRenderProperty::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(_ID, "WireFrameProperty Data"))
        return false;
    // Colour goes out as a vector of three floats, followed by alpha and width; these five floats
    // are the 20 bytes ProcessChunk requires.
    const bool ok = stream->WriteVector(zephTypes::Vector3(color_.r, color_.g, color_.b)) &&
                    stream->WriteFloat(color_.a) && stream->WriteFloat(width_);
    return stream->EndChunk() && ok;
}

bool XoWireFrameProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoRenderProperty::ProcessChunk(stream, chunk_id);
    if (!ChunkHolds(stream, 20, "WireFrameProperty Data"))
        return true;
    const zephTypes::Vector3 rgb = stream->ReadVector();
    color_.r = rgb.x;
    color_.g = rgb.y;
    color_.b = rgb.z;
    color_.a = stream->ReadFloat();
    width_ = stream->ReadFloat();
    Invalidate();
    return true;
}

void XoWireFrameProperty::SetColor(const zephTypes::DColor& color)
{
    color_ = zephTypes::DColorA(color, 1.0f);
    Invalidate();
}

void XoWireFrameProperty::SetColor(const zephTypes::DColorA& color)
{
    color_ = color;
    Invalidate();
}

void XoWireFrameProperty::SetAlpha(float alpha)
{
    color_.a = alpha;
    Invalidate();
}

void XoWireFrameProperty::SetWidth(float width)
{
    width_ = width;
    Invalidate();
}
