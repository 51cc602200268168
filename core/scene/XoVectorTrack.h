// Position tracks of the key-frame and path controllers: linear segments,
// cubic segments from per-key tangents (Bezier) and cubic segments whose
// tangents come from tension, continuity and bias (TCB). Both cubic families
// keep the tangents and segment coefficients in their keys; Precalc derives
// them and must run after keys were edited.
#pragma once

#include "core/scene/XoValueTrack.h"
#include "core/types/Vector3.h"

ZEPH_CLASS_DESC(XoVectorTrack)

class ZEPH_EXPORT XoVectorTrack : public XoValueTrack<zephTypes::Vector3> {
    ZEPH_DECLARE_CLASS(XoVectorTrack)

    // The curve between the keys; the first key's value before them, the
    // last key's at or after the last one.
    zephTypes::Vector3 GetValueFast(int32_t t, int32_t& hint) const;

    // Segment i (i + 1 below the key count) at fraction f in [0, 1).
    virtual zephTypes::Vector3 _Interpolate(int32_t i, float f) const;
    // Linear: the velocity per second; the cubic families answer per unit
    // of the segment parameter.
    virtual zephTypes::Vector3 _InterpolateD1(int32_t i, float f) const;
    virtual zephTypes::Vector3 _InterpolateD2(int32_t i, float f) const;

    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;
};

ZEPH_CLASS_DESC(XoVectorBezierTrack)

class ZEPH_EXPORT XoVectorBezierTrack : public XoVectorTrack {
    ZEPH_DECLARE_CLASS(XoVectorBezierTrack)

    struct key_t : XoVectorTrack::key_t {
        zephTypes::Vector3 in;
        zephTypes::Vector3 out;
        zephTypes::Vector3 square; // derived
        zephTypes::Vector3 cube;   // derived
    };

    void SetValue(int32_t t, const zephTypes::Vector3& value, const zephTypes::Vector3& in,
                  const zephTypes::Vector3& out);

    zephTypes::Vector3 _Interpolate(int32_t i, float s) const override;
    zephTypes::Vector3 _InterpolateD1(int32_t i, float s) const override;
    zephTypes::Vector3 _InterpolateD2(int32_t i, float s) const override;

    void Precalc() override;
    keyframe_t* NewKey(const keyframe_t* source) const override { return MakeKey<key_t>(source); }
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    uint32_t GetKeySize() const override { return sizeof(key_t); }
};

ZEPH_CLASS_DESC(XoVectorTCBTrack)

class ZEPH_EXPORT XoVectorTCBTrack : public XoVectorTrack {
    ZEPH_DECLARE_CLASS(XoVectorTCBTrack)

    struct key_t : XoVectorTrack::key_t {
        float tension;
        float continuity;
        float bias;
        zephTypes::Vector3 out;    // derived
        zephTypes::Vector3 in;     // derived
        zephTypes::Vector3 square; // derived
        zephTypes::Vector3 cube;   // derived
    };

    void SetValue(int32_t t, const zephTypes::Vector3& value, float tension, float continuity, float bias);

    zephTypes::Vector3 _Interpolate(int32_t i, float s) const override;
    zephTypes::Vector3 _InterpolateD1(int32_t i, float s) const override;
    zephTypes::Vector3 _InterpolateD2(int32_t i, float s) const override;

    void Precalc() override;
    keyframe_t* NewKey(const keyframe_t* source) const override { return MakeKey<key_t>(source); }
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    uint32_t GetKeySize() const override { return sizeof(key_t); }
};

static_assert(sizeof(XoVectorTrack::key_t) == 16);
static_assert(sizeof(XoVectorBezierTrack::key_t) == 64);
static_assert(sizeof(XoVectorTCBTrack::key_t) == 76);
