// Sound properties: the settings of a sound as render properties, so that they
// sit in render states of the scene tree, are inherited and combined down it
// like materials, and reach the sound device with every call of the sound
// pass.
//   Xo3DSoundProperty          emission shape (sphere or cone), distances,
//                              Doppler factor
//   XoBasicSoundProperty       pitch, speed and volume of a buffer
//   XoSoundObstructionProperty occlusion, obstruction and exclusion of the
//                              path between source and listener
#pragma once

#include "core/render/XoRenderProperty.h"

ZEPH_CLASS_DESC(Xo3DSoundProperty)

class ZEPH_EXPORT Xo3DSoundProperty : public XoRenderProperty {
    ZEPH_DECLARE_CLASS(Xo3DSoundProperty)

    Xo3DSoundProperty() = default;
    explicit Xo3DSoundProperty(const Xo3DSoundProperty* other);

    XoRenderProperty* Clone() const override { return new Xo3DSoundProperty(this); }
    // Doppler factors multiply, level offsets add, angles and distances take
    // the smaller.
    bool _Combine(const XoRenderProperty* other) override;
    bool _Compare(const XoRenderProperty* other) const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    // A cone when the outer angle is wider than the inner one and the inner
    // one is above 0; otherwise a sphere.
    bool IsCone() const { return outer_ > inner_ && inner_ > 0.0f; }
    // Nothing for a negative minimum; a maximum of 0 or less becomes 64 times
    // the minimum. Makes the property a sphere.
    void SetSphere(float min_dist, float max_dist);
    // As SetSphere, then the two angles (degrees).
    void SetCone(float inner, float outer, float min_dist, float max_dist);
    void SetMinDist(float d);
    void SetMaxDist(float d);
    void SetDopplerFactor(float f);

    float GetDopplerFactor() const { return doppler_; }
    float GetLevelOffset() const { return level_; }
    float GetInnerAngle() const { return inner_; }
    float GetOuterAngle() const { return outer_; }
    float GetMinDist() const { return min_; }
    float GetMaxDist() const { return max_; }

private:
    float doppler_ = 1.0f;
    float level_ = 0.0f;
    float inner_ = 720.0f;
    float outer_ = 360.0f;
    float min_ = 1.0f;
    float max_ = 64.0f;
};

ZEPH_CLASS_DESC(XoBasicSoundProperty)

class ZEPH_EXPORT XoBasicSoundProperty : public XoRenderProperty {
    ZEPH_DECLARE_CLASS(XoBasicSoundProperty)

    XoBasicSoundProperty() = default;
    explicit XoBasicSoundProperty(const XoBasicSoundProperty* other);

    XoRenderProperty* Clone() const override { return new XoBasicSoundProperty(this); }
    // Pitch and speed multiply, volumes add.
    bool _Combine(const XoRenderProperty* other) override;
    bool _Compare(const XoRenderProperty* other) const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    void SetPitch(float pitch);
    void SetSpeed(float speed);
    // Decibels: 0 is the wave as recorded.
    void SetVolume(float volume);
    float GetPitch() const { return pitch_; }
    float GetSpeed() const { return speed_; }
    float GetVolume() const { return volume_; }

private:
    float pitch_ = 1.0f;
    float speed_ = 1.0f;
    float volume_ = 0.0f;
};

ZEPH_CLASS_DESC(XoSoundObstructionProperty)

class ZEPH_EXPORT XoSoundObstructionProperty : public XoRenderProperty {
    ZEPH_DECLARE_CLASS(XoSoundObstructionProperty)

    XoSoundObstructionProperty() = default;
    explicit XoSoundObstructionProperty(const XoSoundObstructionProperty* other);

    XoRenderProperty* Clone() const override { return new XoSoundObstructionProperty(this); }
    // Interpolate; false for a null or foreign property.
    bool _Combine(const XoRenderProperty* other) override;
    bool _Compare(const XoRenderProperty* other) const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    float GetOcclusion() const { return occlusion_; }
    float GetOcclusionLFRatio() const { return occlusion_lf_; }
    float GetOcclusionRoomRatio() const { return occlusion_room_; }
    float GetOcclusionDirectRatio() const { return occlusion_direct_; }
    float GetObstruction() const { return obstruction_; }
    float GetObstructionLFRatio() const { return obstruction_lf_; }
    float GetExclusion() const { return exclusion_; }
    float GetExclusionLFRatio() const { return exclusion_lf_; }
    bool HasOcclusion() const { return has_occlusion_; }
    bool HasObstruction() const { return has_obstruction_; }
    bool HasExclusion() const { return has_exclusion_; }

    // Each setter also sets the flag of its part.
    void SetOcclusion(float occlusion, float lf_ratio, float room_ratio, float direct_ratio);
    void SetOcclusion(float occlusion);
    void SetOcclusionLFRatio(float ratio);
    void SetOcclusionDirectRatio(float ratio);
    void SetOcclusionRoomRatio(float ratio);
    void SetObstruction(float obstruction, float lf_ratio);
    void SetObstruction(float obstruction);
    void SetObstructionLFRatio(float ratio);
    void SetExclusion(float exclusion, float lf_ratio);
    void SetExclusion(float exclusion);
    void SetExclusionLFRatio(float ratio);

    // Copies flags and values without counting a change.
    XoSoundObstructionProperty& Set(const XoSoundObstructionProperty& other);
    // Merges the other into this one, each part weighted by its strength;
    // always true.
    bool Interpolate(const XoSoundObstructionProperty& other);

private:
    float occlusion_ = 0.0f;
    float occlusion_lf_ = 0.25f;
    float occlusion_room_ = 1.5f;
    float occlusion_direct_ = 1.0f;
    float obstruction_ = 0.0f;
    float obstruction_lf_ = 0.0f;
    float exclusion_ = 0.0f;
    float exclusion_lf_ = 1.0f;
    bool has_obstruction_ = false;
    bool has_occlusion_ = false;
    bool has_exclusion_ = false;
};
