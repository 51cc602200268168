// Rotation tracks of the key-frame controllers: spherical linear
// interpolation, squad through computed controls (smooth) and squad through
// controls from tension, continuity and bias (TCB). Precalc pulls keys that
// grew longer than unit length back and turns every key into its
// predecessor's hemisphere, then derives the controls.
#pragma once

#include "core/scene/XoValueTrack.h"
#include "core/types/Quaternion.h"

ZEPH_CLASS_DESC(XoQuatTrack)

class ZEPH_EXPORT XoQuatTrack : public XoValueTrack<zephTypes::Quaternion> {
    ZEPH_DECLARE_CLASS(XoQuatTrack)

    zephTypes::Quaternion GetValue(int32_t t) const;
    zephTypes::Quaternion GetValueFast(int32_t t, int32_t& hint) const;

    // The rotation at t, with i the key at or before t (-1 before the keys):
    // the first key's rotation before the keys, the last key's after them.
    virtual zephTypes::Quaternion _Interpolate(int32_t t, int32_t i) const;

    void Precalc() override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    // The ends and key times: true with `out` set when t needs no curve;
    // else false with f the fraction of t in segment i.
    bool Outside(int32_t t, int32_t i, zephTypes::Quaternion& out, float& f) const;
};

ZEPH_CLASS_DESC(XoQuatSmoothTrack)

class ZEPH_EXPORT XoQuatSmoothTrack : public XoQuatTrack {
    ZEPH_DECLARE_CLASS(XoQuatSmoothTrack)

    struct key_t : XoQuatTrack::key_t {
        zephTypes::Quaternion control; // derived
    };

    zephTypes::Quaternion _Interpolate(int32_t t, int32_t i) const override;
    void Precalc() override;
    keyframe_t* NewKey(const keyframe_t* source) const override { return MakeKey<key_t>(source); }

protected:
    uint32_t GetKeySize() const override { return sizeof(key_t); }
};

ZEPH_CLASS_DESC(XoQuatTCBTrack)

class ZEPH_EXPORT XoQuatTCBTrack : public XoQuatTrack {
    ZEPH_DECLARE_CLASS(XoQuatTCBTrack)

    struct key_t : XoQuatTrack::key_t {
        float tension;
        float continuity;
        float bias;
        zephTypes::Quaternion out; // derived
        zephTypes::Quaternion in;  // derived
    };

    void SetValue(int32_t t, const zephTypes::Quaternion& q, float tension, float continuity, float bias);

    zephTypes::Quaternion _Interpolate(int32_t t, int32_t i) const override;
    void Precalc() override;
    keyframe_t* NewKey(const keyframe_t* source) const override { return MakeKey<key_t>(source); }
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    uint32_t GetKeySize() const override { return sizeof(key_t); }
};

static_assert(sizeof(XoQuatTrack::key_t) == 20);
static_assert(sizeof(XoQuatSmoothTrack::key_t) == 36);
static_assert(sizeof(XoQuatTCBTrack::key_t) == 64);
