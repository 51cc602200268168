// What the position and rotation tracks share, written once for both value
// types: the key layout (a time, then the value), setting and reading key
// values, comparing tracks value by value, and the two key chunks every
// such family has: time and value per key, and the same followed by
// tension, continuity and bias for the TCB families.
#pragma once

#include <cstdint>

#include "core/scene/XoTrack.h"
#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"
#include "core/types/Quaternion.h"
#include "core/types/Vector3.h"

// How one value type is stored in a key chunk and compared. Each value is a
// run of little-endian floats.
template <class Value>
struct TrackValue;

template <>
struct TrackValue<zephTypes::Vector3> {
    static constexpr int32_t kWords = 3;
    static const uint32_t* Read(const uint32_t* w, zephTypes::Vector3& v)
    {
        v = zephTypes::Vector3(zephTypes::BitsFloat(w[0]), zephTypes::BitsFloat(w[1]), zephTypes::BitsFloat(w[2]));
        return w + kWords;
    }
    static bool Write(XoStream* s, const zephTypes::Vector3& v) { return s->WriteVector(v); }
    static bool Differs(const zephTypes::Vector3& a, const zephTypes::Vector3& b)
    {
        return !zephTypes::_feqz(a.x - b.x) || !zephTypes::_feqz(a.y - b.y) || !zephTypes::_feqz(a.z - b.z);
    }
};

template <>
struct TrackValue<zephTypes::Quaternion> {
    static constexpr int32_t kWords = 4;
    static const uint32_t* Read(const uint32_t* w, zephTypes::Quaternion& q)
    {
        q = zephTypes::Quaternion(zephTypes::BitsFloat(w[0]), zephTypes::BitsFloat(w[1]), zephTypes::BitsFloat(w[2]),
                                  zephTypes::BitsFloat(w[3]));
        return w + kWords;
    }
    static bool Write(XoStream* s, const zephTypes::Quaternion& q) { return s->WriteQuat(q); }
    static bool Differs(const zephTypes::Quaternion& a, const zephTypes::Quaternion& b)
    {
        return !zephTypes::_feqz(a.x - b.x) || !zephTypes::_feqz(a.y - b.y) || !zephTypes::_feqz(a.z - b.z) ||
               !zephTypes::_feqz(a.w - b.w);
    }
};

// The base of the position and rotation families (no class of its own: the
// families derive from XoTrack as far as the class tree goes).
template <class Value>
class XoValueTrack : public XoTrack {
public:
    using Traits = TrackValue<Value>;

    struct key_t : keyframe_t {
        Value value;
    };

    void SetValue(int32_t t, const Value& v) { static_cast<key_t*>(SetKey(t))->value = v; }
    Value* GetKeyValue(int32_t i) const
    {
        auto* key = static_cast<key_t*>(GetKeyNo(i));
        return key ? &key->value : nullptr;
    }

    // Every component of every key value, with the float change test; the
    // derived fields and the TCB parameters are not compared.
    bool Compare(const XoTrack* other) const override
    {
        if (!XoTrack::Compare(other))
            return false;
        const auto* track = static_cast<const XoValueTrack*>(other);
        for (int32_t i = 0; i < GetKeyCount(); ++i)
            if (Traits::Differs(static_cast<const key_t*>(Key(i))->value, *track->GetKeyValue(i)))
                return false;
        return true;
    }
    keyframe_t* NewKey(const keyframe_t* source) const override { return MakeKey<key_t>(source); }

protected:
    uint32_t GetKeySize() const override { return sizeof(key_t); }

    // The key chunk of time and value per key.
    bool WriteValueKeys(XoStream* stream, uint32_t flags, uint32_t id, const char* description)
    {
        return WriteKeyChunk<key_t>(stream, flags, id, description, [](XoStream* s, const key_t* key) {
            return s->WriteInt(key->time) && Traits::Write(s, key->value);
        });
    }
    // Reads that chunk (one raw block per key) and runs Precalc.
    void ReadValueKeys(XoStream* stream)
    {
        ReadKeyChunk(stream, [](XoStream* s, keyframe_t* k) {
            uint32_t words[1 + Traits::kWords];
            if (!ReadWords(s, words, 1 + Traits::kWords))
                return false;
            auto* key = static_cast<key_t*>(k);
            key->time = static_cast<int32_t>(words[0]);
            Traits::Read(words + 1, key->value);
            return true;
        });
        Precalc();
    }

    // The TCB families: K is their key, with tension, continuity and bias
    // behind the value.
    template <class K>
    void SetTCBValue(int32_t t, const Value& v, float tension, float continuity, float bias)
    {
        auto* key = static_cast<K*>(SetKey(t));
        key->value = v;
        key->tension = tension;
        key->continuity = continuity;
        key->bias = bias;
    }
    template <class K>
    bool WriteTCBKeys(XoStream* stream, uint32_t flags, uint32_t id, const char* description)
    {
        return WriteKeyChunk<K>(stream, flags, id, description, [](XoStream* s, const K* key) {
            return s->WriteInt(key->time) && Traits::Write(s, key->value) && WriteTCB(s, key);
        });
    }
    template <class K>
    void ReadTCBKeys(XoStream* stream)
    {
        ReadKeyChunk(stream, [](XoStream* s, keyframe_t* k) {
            uint32_t words[1 + Traits::kWords + 3];
            if (!ReadWords(s, words, 1 + Traits::kWords + 3))
                return false;
            auto* key = static_cast<K*>(k);
            key->time = static_cast<int32_t>(words[0]);
            GetTCB(Traits::Read(words + 1, key->value), key);
            return true;
        });
        Precalc();
    }
};
