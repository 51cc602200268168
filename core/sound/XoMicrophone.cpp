/*
 * Keeps a listener's range and its audible bounding sphere in step, and stores the range in a
 * chunk of its own. A changed range goes through SetRange, which has UpdateBoundingVolume resize
 * or build the sphere and then calls Invalidate. Reading from a stream takes the same path.
 */
#include "core/sound/XoMicrophone.h"

#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoSphere.h"
#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_CLASS(XoMicrophone, XoEntity, "3D World Microphone", "zeph 3D")

namespace {
constexpr float kMinRange = 1e-5f;
} // namespace

XoMicrophone::XoMicrophone(const char* name, XoGroup* parent) : XoEntity(name, parent) { SetRange(kDefaultRange); }

// range_ starts at 0 here, so a source range that differs from 0 counts as a change and gives the
// copy a sphere of that size.
XoMicrophone::XoMicrophone(const XoMicrophone& src) : XoEntity(src) { SetRange(src.range_); }

XoEntity* XoMicrophone::Copy() const { return new XoMicrophone(*this); }

void XoMicrophone::SetRange(float range)
{
    if (!XoCamera::Differs(range, range_))
        return;
    range_ = range;
    UpdateBoundingVolume(KIND_AUDIBLE);
    Invalidate();
}

XoShape* XoMicrophone::UpdateBoundingVolume(int32_t kind)
{
    if (kind != KIND_AUDIBLE)
        return XoEntity::UpdateBoundingVolume(kind);
    if (range_ < kMinRange)
        return nullptr;
    auto* sphere = zeph_cast<XoSphere>(bounding_[KIND_AUDIBLE].get());
    if (sphere) {
        sphere->SetRadius(range_);
    } else {
        sphere = new XoSphere(range_);
        bounding_[KIND_AUDIBLE] = sphere;
    }
    return sphere;
}

bool XoMicrophone::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoEntity::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kMicrophoneInfoChunk, "Microphone Info"))
        return false;
    stream->WriteFloat(range_);
    stream->EndChunk();
    return true;
}

bool XoMicrophone::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id == _ID)
        return true;
    if (chunk_id != kMicrophoneInfoChunk)
        return XoEntity::ProcessChunk(stream, chunk_id);
    // A stored range equal to the current one, such as the default 1000, makes SetRange return
    // early, so the sphere check below is still needed.
    if (_ChunkHolds(stream, 4))
        SetRange(stream->ReadFloat());
    // The entity chunks read before drop a hearing sphere that was not
    // written with the object; the range rebuilds it.
    if (!bounding_[KIND_AUDIBLE])
        UpdateBoundingVolume(KIND_AUDIBLE);
    return true;
}
