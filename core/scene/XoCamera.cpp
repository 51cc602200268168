/*
 * Holds a camera's projection settings and turns them into a view frustum. The angle in fov_ is
 * the stored setting; focal length and f-number are derived from it and the film width. Setters
 * that alter the projection clear CF_PROJECTION_VALID, and CalcFrustum reads the settings without
 * touching that bit. The clip flags decide whether each distance counts, both in the frustum and
 * in the stream.
 */
#include "core/scene/XoCamera.h"

#include <bit>
#include <cmath>

#include "core/stream/XoStream.h"

ZEPH_IMPLEMENT_CLASS(XoCamera, XoEntity, "3D World Camera", "")

namespace {
constexpr double kDegToRad = 3.141592653589793 / 180.0;
constexpr double kRadToDeg = 180.0 / 3.141592653589793;
constexpr float kDegToRadF = 0.017453292f;
} // namespace

XoCamera::XoCamera(const char* name, XoGroup* parent) : XoEntity(name, parent) {}

XoCamera::XoCamera(const XoCamera& src)
    : XoEntity(src), focus_(src.focus_), film_(src.film_), aperture_(src.aperture_), film_speed_(src.film_speed_),
      fov_(src.fov_), flags_cam_(src.flags_cam_), near_(src.near_), far_(src.far_)
{
}

XoEntity* XoCamera::Copy() const { return new XoCamera(*this); }

// Looks only at the exponent bits of the difference: 0x37000000 is the exponent of 2^-17, so 2^-16
// is the first size to count. NaN and infinity have the highest exponent and count as different.
bool XoCamera::Differs(float a, float b)
{
    const float d = a - b;
    return (std::bit_cast<uint32_t>(d) & 0x7F800000u) > 0x37000000u;
}

void XoCamera::SetFlag(uint32_t bit, bool on)
{
    const uint32_t before = flags_cam_;
    flags_cam_ = on ? (flags_cam_ | bit) : (flags_cam_ & ~bit);
    if (flags_cam_ != before)
        flags_cam_ &= ~CF_PROJECTION_VALID;
}

void XoCamera::SetFOV(float deg)
{
    if (!Differs(deg, fov_))
        return;
    fov_ = deg;
    flags_cam_ &= ~CF_PROJECTION_VALID;
}

void XoCamera::ZoomBy(float k)
{
    // Zooming divides the tangent, not the angle: 60 degrees with k = 2 gives tan(30) / 2 = 0.289
    // and so about 32.2 degrees. An orthographic fov_ is already a width and is divided directly.
    if (IsPerspective()) {
        const double half = std::tan(fov_ * kDegToRad * 0.5) / k;
        SetFOV(static_cast<float>(2.0 * std::atan(half) * kRadToDeg));
        return;
    }
    fov_ = fov_ / k;
    flags_cam_ &= ~CF_PROJECTION_VALID;
}

void XoCamera::SetLens(float focal_length)
{
    SetFOV(static_cast<float>(2.0 * std::atan((film_ * 0.5) / focal_length) * kRadToDeg));
    // SetFOV returns early when the angle hardly changes, so the valid bit is cleared here too; a
    // switch from orthographic must still invalidate the projection.
    flags_cam_ &= ~(CF_ORTHOGRAPHIC | CF_PROJECTION_VALID);
}

float XoCamera::GetLensF() const { return film_ / (2.0f * std::tan(fov_ * kDegToRadF * 0.5f)); }

float XoCamera::CalcApertureFstops() const
{
    if (!Differs(aperture_, 0.0f))
        return 0.0f;
    return GetLensF() / aperture_;
}

void XoCamera::SetApertureFstops(float n)
{
    // The diameter is what is stored, so a later change of the field of view changes the f-number.
    aperture_ = Differs(n, 0.0f) ? GetLensF() / n : 0.0f;
}

float XoCamera::CalcSharpness(float d) const
{
    const float f = GetLensF();
    return std::fabs((focus_ - d) * f / (d * focus_ - d * f)) * aperture_ / film_;
}

void XoCamera::SetNearDist(float n)
{
    if (Differs(n, near_)) {
        near_ = n;
        flags_cam_ &= ~CF_PROJECTION_VALID;
    }
    SetFlag(CF_NEAR_CLIP, true);
    // The distances must stay ordered while both clips are on: a near distance of 1200 against a
    // far one of 1000 switches the far clip off and leaves far_ at 1000.
    if (far_ <= near_ && HasFarClip())
        SetFlag(CF_FAR_CLIP, false);
}

void XoCamera::SetFarDist(float f)
{
    if (Differs(f, far_)) {
        far_ = f > kMaxFar ? kMaxFar : f;
        flags_cam_ &= ~CF_PROJECTION_VALID;
    }
    SetFlag(CF_FAR_CLIP, true);
    if (far_ <= near_ && HasNearClip())
        SetFlag(CF_NEAR_CLIP, false);
}

void XoCamera::UseNearClip(bool on) { SetFlag(CF_NEAR_CLIP, on); }

void XoCamera::UseFarClip(bool on) { SetFlag(CF_FAR_CLIP, on); }

void XoCamera::SetPerspective(bool perspective)
{
    if (perspective)
        flags_cam_ &= ~(CF_PROJECTION_VALID | CF_ORTHOGRAPHIC);
    else
        flags_cam_ = (flags_cam_ | CF_ORTHOGRAPHIC) & ~CF_PROJECTION_VALID;
}

void XoCamera::CalcFrustum(zephTypes::DFrustum& frustum, const zephTypes::DRect<float>& rect) const
{
    frustum.SetNearPlane(near_);
    frustum.SetFarPlane(far_);
    if (IsPerspective())
        frustum.CreatePerspective(fov_, rect);
    else
        frustum.CreateOrthogonal(fov_, rect);
    frustum.EnablePlane(5, HasFarClip() && frustum.NumPlanes() > 5);
    frustum.EnablePlane(0, HasNearClip() && frustum.NumPlanes() >= 1);
}

void XoCamera::DoAddProperties()
{
    XoEntity::DoAddProperties();
    AddProperty("FieldOfView")->_Set(fov_);
    AddProperty("NearClipPlane")->_Set(near_);
    AddProperty("FarClipPlane")->_Set(far_);
}

bool XoCamera::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoEntity::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(kCameraInfoChunk, "Camera Info"))
        return false;
    stream->WriteInt(static_cast<int32_t>(flags_cam_));
    stream->WriteFloat(fov_);
    // Each distance is written only when its flag is set; ProcessChunk needs the flags word first
    // to know what follows.
    if (HasNearClip())
        stream->WriteFloat(near_);
    if (HasFarClip())
        stream->WriteFloat(far_);
    stream->EndChunk();
    return true;
}

bool XoCamera::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != kCameraInfoChunk)
        return XoEntity::ProcessChunk(stream, chunk_id);
    if (!_ChunkHolds(stream, 8))
        return true;
    flags_cam_ = static_cast<uint32_t>(stream->ReadInt());
    SetFOV(stream->ReadFloat());
    if ((flags_cam_ & CF_NEAR_CLIP) && _ChunkHolds(stream, 4))
        SetNearDist(stream->ReadFloat());
    if ((flags_cam_ & CF_FAR_CLIP) && _ChunkHolds(stream, 4))
        SetFarDist(stream->ReadFloat());
    return true;
}
