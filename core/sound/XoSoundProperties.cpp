/*
 * Holds the settings of a sound as three render properties that can be combined, compared, cloned
 * and streamed. _Combine folds another property into this one, and _Compare takes floats as equal
 * when their difference counts as zero. Changed values are followed by a call to Invalidate,
 * except in Set and Interpolate of the obstruction property, which leave it to their caller.
 * WriteToStream and ProcessChunk of a class share one fixed field order, so they must be changed
 * together.
 */
#include "core/sound/XoSoundProperties.h"

#include <algorithm>

#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"

ZEPH_IMPLEMENT_CLASS(Xo3DSoundProperty, XoRenderProperty, "Basic Sound Render Property", "zeph")
ZEPH_IMPLEMENT_CLASS(XoBasicSoundProperty, XoRenderProperty, "Basic Sound Render Property", "zeph")
ZEPH_IMPLEMENT_CLASS(XoSoundObstructionProperty, XoRenderProperty, "Obstruction Sound Property", "zeph 3D")

namespace {

// Two floats are equal when their difference counts as zero.
bool FloatsEqual(float a, float b) { return zephTypes::_feqz(a - b); }

// The write stands left of && so that later values are still written after a failure; one failed
// write makes the result false.
bool WriteFloats(XoStream* stream, std::initializer_list<float> values)
{
    bool ok = true;
    for (float v : values)
        ok = stream->WriteFloat(v) && ok;
    return ok;
}

} // namespace

// --- Xo3DSoundProperty ---

Xo3DSoundProperty::Xo3DSoundProperty(const Xo3DSoundProperty* other)
    : XoRenderProperty(other), doppler_(other->doppler_), level_(other->level_), inner_(other->inner_),
      outer_(other->outer_), min_(other->min_), max_(other->max_)
{
}

// The cast is unchecked, so other must be a non-null Xo3DSoundProperty. Taking the smaller angles
// lets a cone win over the default sphere: 720/360 with 30/60 gives 30/60, which IsCone accepts.
// Distances of 1/64 with 10/640 stay 1/64.
bool Xo3DSoundProperty::_Combine(const XoRenderProperty* other)
{
    const auto* o = static_cast<const Xo3DSoundProperty*>(other);
    doppler_ *= o->doppler_;
    level_ += o->level_;
    inner_ = std::min(inner_, o->inner_);
    outer_ = std::min(outer_, o->outer_);
    min_ = std::min(min_, o->min_);
    max_ = std::min(max_, o->max_);
    Invalidate();
    return true;
}

bool Xo3DSoundProperty::_Compare(const XoRenderProperty* other) const
{
    const auto* o = static_cast<const Xo3DSoundProperty*>(other);
    return FloatsEqual(doppler_, o->doppler_) && FloatsEqual(level_, o->level_) &&
           FloatsEqual(inner_, o->inner_) && FloatsEqual(outer_, o->outer_) && FloatsEqual(min_, o->min_) &&
           FloatsEqual(max_, o->max_);
}

void Xo3DSoundProperty::SetSphere(float min_dist, float max_dist)
{
    if (min_dist < 0.0f)
        return;
    min_ = min_dist;
    // With a minimum of 2 and a maximum of 0 the maximum becomes 128. The angles set next have the
    // inner above the outer, which is what makes IsCone answer false.
    max_ = max_dist > 0.0f ? max_dist : 64.0f * min_dist;
    inner_ = 720.0f;
    outer_ = 360.0f;
    Invalidate();
}

void Xo3DSoundProperty::SetCone(float inner, float outer, float min_dist, float max_dist)
{
    // Tested here as well because SetSphere reports nothing back: without this, a negative minimum
    // would keep the old distances but still take the new angles.
    if (min_dist < 0.0f)
        return;
    // Must come before the angles are stored, since SetSphere resets them to 720 and 360.
    SetSphere(min_dist, max_dist);
    inner_ = inner;
    outer_ = outer;
    Invalidate();
}

void Xo3DSoundProperty::SetMinDist(float d)
{
    min_ = d;
    Invalidate();
}

void Xo3DSoundProperty::SetMaxDist(float d)
{
    max_ = d;
    Invalidate();
}

void Xo3DSoundProperty::SetDopplerFactor(float f)
{
    doppler_ = f;
    Invalidate();
}

bool Xo3DSoundProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoRenderProperty::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(_ID, "3DSoundProperty Info"))
        return false;
    // These six floats make up the 24 bytes ProcessChunk asks for, in the order it reads them.
    // EndChunk stands left of && so that the chunk is closed even after a failed write.
    const bool ok = WriteFloats(stream, {level_, inner_, outer_, doppler_, min_, max_});
    return stream->EndChunk() && ok;
}

bool Xo3DSoundProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoRenderProperty::ProcessChunk(stream, chunk_id);
    // A chunk that is too short still counts as handled and leaves the values as they were, since
    // the size is checked before the first read.
    if (!ChunkHolds(stream, 24, "3DSoundProperty Info"))
        return true;
    level_ = stream->ReadFloat();
    inner_ = stream->ReadFloat();
    outer_ = stream->ReadFloat();
    doppler_ = stream->ReadFloat();
    min_ = stream->ReadFloat();
    max_ = stream->ReadFloat();
    Invalidate();
    return true;
}

// --- XoBasicSoundProperty ---

XoBasicSoundProperty::XoBasicSoundProperty(const XoBasicSoundProperty* other)
    : XoRenderProperty(other), pitch_(other->pitch_), speed_(other->speed_), volume_(other->volume_)
{
}

bool XoBasicSoundProperty::_Combine(const XoRenderProperty* other)
{
    const auto* o = static_cast<const XoBasicSoundProperty*>(other);
    pitch_ *= o->pitch_;
    speed_ *= o->speed_;
    volume_ += o->volume_;
    Invalidate();
    return true;
}

bool XoBasicSoundProperty::_Compare(const XoRenderProperty* other) const
{
    const auto* o = static_cast<const XoBasicSoundProperty*>(other);
    return FloatsEqual(pitch_, o->pitch_) && FloatsEqual(speed_, o->speed_) && FloatsEqual(volume_, o->volume_);
}

void XoBasicSoundProperty::SetPitch(float pitch)
{
    pitch_ = pitch;
    Invalidate();
}

void XoBasicSoundProperty::SetSpeed(float speed)
{
    speed_ = speed;
    Invalidate();
}

void XoBasicSoundProperty::SetVolume(float volume)
{
    volume_ = volume;
    Invalidate();
}

bool XoBasicSoundProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoRenderProperty::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(_ID, "SoundBuffer Info"))
        return false;
    // The 0 fills the reserved third slot, which ProcessChunk reads and drops. Leaving it out
    // would move the volume and shrink the chunk to 12 bytes, below the 16 required on reading.
    const bool ok = WriteFloats(stream, {pitch_, speed_, 0.0f, volume_});
    return stream->EndChunk() && ok;
}

bool XoBasicSoundProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoRenderProperty::ProcessChunk(stream, chunk_id);
    if (!ChunkHolds(stream, 16, "SoundBuffer Info"))
        return true;
    pitch_ = stream->ReadFloat();
    speed_ = stream->ReadFloat();
    stream->ReadFloat(); // reserved
    volume_ = stream->ReadFloat();
    Invalidate();
    return true;
}

// --- XoSoundObstructionProperty ---

XoSoundObstructionProperty::XoSoundObstructionProperty(const XoSoundObstructionProperty* other)
    : XoRenderProperty(other)
{
    Set(*other);
}

XoSoundObstructionProperty& XoSoundObstructionProperty::Set(const XoSoundObstructionProperty& other)
{
    occlusion_ = other.occlusion_;
    occlusion_lf_ = other.occlusion_lf_;
    occlusion_room_ = other.occlusion_room_;
    occlusion_direct_ = other.occlusion_direct_;
    obstruction_ = other.obstruction_;
    obstruction_lf_ = other.obstruction_lf_;
    exclusion_ = other.exclusion_;
    exclusion_lf_ = other.exclusion_lf_;
    has_obstruction_ = other.has_obstruction_;
    has_occlusion_ = other.has_occlusion_;
    has_exclusion_ = other.has_exclusion_;
    return *this;
}

bool XoSoundObstructionProperty::Interpolate(const XoSoundObstructionProperty& o)
{
    // A weighted mean of two ratios; `zero` when the weights cancel out.
    const auto mean = [](float a, float wa, float b, float wb, float sum, float zero) {
        // Strengths 3 and 1 with ratios 0.25 and 0.5 give (0.75 + 0.5) / 4 = 0.3125. Strengths 2
        // and -2 sum to 0, which cannot be divided by, so the fallback is returned.
        return zephTypes::_feqz(sum) ? zero : (a * wa + b * wb) / sum;
    };
    // A part set on neither side is skipped. A side whose strength is 0 carries no weight, so the
    // other side's ratios come through unchanged.
    if (has_exclusion_ || o.has_exclusion_) {
        // The sum waits in s until the ratio is done, because mean needs both old strengths as
        // weights; storing it in exclusion_ first would weight this side with the total. The other
        // two parts keep the same order.
        const float s = o.exclusion_ + exclusion_;
        exclusion_lf_ = mean(o.exclusion_lf_, o.exclusion_, exclusion_lf_, exclusion_, s, 0.0f);
        exclusion_ = s;
        has_exclusion_ = true;
    }
    if (has_obstruction_ || o.has_obstruction_) {
        const float s = o.obstruction_ + obstruction_;
        obstruction_lf_ = mean(o.obstruction_lf_, o.obstruction_, obstruction_lf_, obstruction_, s, 0.0f);
        obstruction_ = s;
        has_obstruction_ = true;
    }
    if (has_occlusion_ || o.has_occlusion_) {
        const float s = o.occlusion_ + occlusion_;
        occlusion_lf_ = mean(o.occlusion_lf_, o.occlusion_, occlusion_lf_, occlusion_, s, 0.25f);
        occlusion_direct_ = mean(o.occlusion_direct_, o.occlusion_, occlusion_direct_, occlusion_, s, 1.0f);
        occlusion_room_ = mean(o.occlusion_room_, o.occlusion_, occlusion_room_, occlusion_, s, 1.5f);
        occlusion_ = s;
        has_occlusion_ = true;
    }
    has_exclusion_ = has_exclusion_ || o.has_exclusion_;
    has_obstruction_ = has_obstruction_ || o.has_obstruction_;
    has_occlusion_ = has_occlusion_ || o.has_occlusion_;
    return true;
}

bool XoSoundObstructionProperty::_Combine(const XoRenderProperty* other)
{
    // Unlike the other two properties, this one checks for null and for the class before the cast;
    // a refusal leaves the values untouched.
    if (!other || !other->GetCD()->IsKindOfID(_ID))
        return false;
    Interpolate(*static_cast<const XoSoundObstructionProperty*>(other));
    Invalidate();
    return true;
}

bool XoSoundObstructionProperty::_Compare(const XoRenderProperty* other) const
{
    if (!other || !other->GetCD()->IsKindOfID(_ID))
        return false;
    const auto* o = static_cast<const XoSoundObstructionProperty*>(other);
    // Flags count as well as values: after SetOcclusion(0.0f) a fresh property still holds the
    // default numbers, yet it is unequal to an untouched one.
    return has_obstruction_ == o->has_obstruction_ && has_occlusion_ == o->has_occlusion_ &&
           has_exclusion_ == o->has_exclusion_ && FloatsEqual(occlusion_, o->occlusion_) &&
           FloatsEqual(occlusion_lf_, o->occlusion_lf_) && FloatsEqual(occlusion_room_, o->occlusion_room_) &&
           FloatsEqual(occlusion_direct_, o->occlusion_direct_) && FloatsEqual(obstruction_, o->obstruction_) &&
           FloatsEqual(obstruction_lf_, o->obstruction_lf_) && FloatsEqual(exclusion_, o->exclusion_) &&
           FloatsEqual(exclusion_lf_, o->exclusion_lf_);
}

void XoSoundObstructionProperty::SetOcclusion(float occlusion, float lf_ratio, float room_ratio, float direct_ratio)
{
    occlusion_ = occlusion;
    occlusion_lf_ = lf_ratio;
    occlusion_room_ = room_ratio;
    occlusion_direct_ = direct_ratio;
    has_occlusion_ = true;
    Invalidate();
}

void XoSoundObstructionProperty::SetOcclusion(float occlusion)
{
    occlusion_ = occlusion;
    has_occlusion_ = true;
    Invalidate();
}

void XoSoundObstructionProperty::SetOcclusionLFRatio(float ratio)
{
    // Setting a ratio alone switches the part on while its strength stays as it was, 0 on a fresh
    // property; from then on the part is merged and streamed as set.
    occlusion_lf_ = ratio;
    has_occlusion_ = true;
    Invalidate();
}

void XoSoundObstructionProperty::SetOcclusionDirectRatio(float ratio)
{
    occlusion_direct_ = ratio;
    has_occlusion_ = true;
    Invalidate();
}

void XoSoundObstructionProperty::SetOcclusionRoomRatio(float ratio)
{
    occlusion_room_ = ratio;
    has_occlusion_ = true;
    Invalidate();
}

void XoSoundObstructionProperty::SetObstruction(float obstruction, float lf_ratio)
{
    obstruction_ = obstruction;
    obstruction_lf_ = lf_ratio;
    has_obstruction_ = true;
    Invalidate();
}

void XoSoundObstructionProperty::SetObstruction(float obstruction)
{
    obstruction_ = obstruction;
    has_obstruction_ = true;
    Invalidate();
}

void XoSoundObstructionProperty::SetObstructionLFRatio(float ratio)
{
    obstruction_lf_ = ratio;
    has_obstruction_ = true;
    Invalidate();
}

void XoSoundObstructionProperty::SetExclusion(float exclusion, float lf_ratio)
{
    exclusion_ = exclusion;
    exclusion_lf_ = lf_ratio;
    has_exclusion_ = true;
    Invalidate();
}

void XoSoundObstructionProperty::SetExclusion(float exclusion)
{
    exclusion_ = exclusion;
    has_exclusion_ = true;
    Invalidate();
}

void XoSoundObstructionProperty::SetExclusionLFRatio(float ratio)
{
    exclusion_lf_ = ratio;
    has_exclusion_ = true;
    Invalidate();
}

bool XoSoundObstructionProperty::WriteToStream(XoStream* stream, uint32_t flags)
{
    if (!XoRenderProperty::WriteToStream(stream, flags))
        return false;
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(_ID, "Sound Obstruction Property"))
        return false;
    // Each part writes its flag byte even when unset, so that the reader knows whether floats
    // follow. A property without parts takes 3 bytes, one with all three 3 + 8 + 8 + 16 = 35.
    bool ok = stream->WriteByte(has_exclusion_ ? 1 : 0);
    if (has_exclusion_)
        ok = WriteFloats(stream, {exclusion_, exclusion_lf_}) && ok;
    ok = stream->WriteByte(has_obstruction_ ? 1 : 0) && ok;
    if (has_obstruction_)
        ok = WriteFloats(stream, {obstruction_, obstruction_lf_}) && ok;
    ok = stream->WriteByte(has_occlusion_ ? 1 : 0) && ok;
    if (has_occlusion_)
        ok = WriteFloats(stream, {occlusion_, occlusion_lf_, occlusion_room_, occlusion_direct_}) && ok;
    return stream->EndChunk() && ok;
}

bool XoSoundObstructionProperty::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoRenderProperty::ProcessChunk(stream, chunk_id);
    static const char* const kName = "Sound Obstruction Property";
    // Each part: its flag byte, then its floats when the byte is 1.
    const auto part = [&](bool& flag, std::initializer_list<float*> values) {
        // The chunk has no fixed size, so space is checked in two steps: 1 byte for the flag, then
        // 8 or 16 for the floats it announces.
        if (!ChunkHolds(stream, 1, kName))
            return false;
        flag = stream->ReadByte() == 1;
        if (!flag)
            return true;
        if (!ChunkHolds(stream, static_cast<int32_t>(4 * values.size()), kName))
            return false;
        for (float* v : values)
            *v = stream->ReadFloat();
        return true;
    };
    // False from part means that the data ran out, not that the part is unset, so && ends the
    // reading there. The order must match WriteToStream.
    if (part(has_exclusion_, {&exclusion_, &exclusion_lf_}) &&
        part(has_obstruction_, {&obstruction_, &obstruction_lf_}))
        part(has_occlusion_, {&occlusion_, &occlusion_lf_, &occlusion_room_, &occlusion_direct_});
    Invalidate();
    return true;
}
