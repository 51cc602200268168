// Key-frame tracks: time-sorted keys (a time in milliseconds and a value)
// that the timed controllers ask for values every frame. XoTrack owns the
// key list, the time range, the out-of-range modes, the key searches and the
// "Track Info" chunk; each family adds its key layout, the way values between
// keys are computed and a key chunk of its own. This file holds the base and
// the families without curves: step integers, linear floats and step texts.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "core/object/XoStreamed.h"
#include "core/types/Array.h"
#include "core/types/Numeric.h"

// How a time outside a track's range maps into it: 1, 2 and 5 wrap around,
// 3 ping-pongs, every other value clamps to the nearest end.
using outofrange_t = int32_t;

// A closed interval; a track's empty range has start above end.
template <class T>
struct DRange {
    T start;
    T end;
};

ZEPH_CLASS_DESC(XoTrack)

class ZEPH_EXPORT XoTrack : public XoStreamed {
    ZEPH_DECLARE_CLASS(XoTrack)

    // Every key begins with its time; the family's value follows.
    struct keyframe_t {
        int32_t time;
    };

    static constexpr int32_t kEmptyStart = 0x7FFFFFFF;
    static constexpr int32_t kEmptyEnd = static_cast<int32_t>(0x80000000u);

    XoTrack() = default;
    XoTrack(const XoTrack&) = delete;
    XoTrack& operator=(const XoTrack&) = delete;
    ~XoTrack() override;

    int32_t GetKeyCount() const { return keys_.Count(); }
    // Null when i is not below the count (negative i included).
    keyframe_t* GetKeyNo(int32_t i) const
    {
        return static_cast<uint32_t>(i) < static_cast<uint32_t>(keys_.Count()) ? keys_[i] : nullptr;
    }
    int32_t GetKeyTime(int32_t i) const
    {
        const keyframe_t* key = GetKeyNo(i);
        return key ? key->time : 0;
    }
    // Moves a key in time and sorts the keys again.
    bool SetKeyTime(int32_t i, int32_t time);

    int32_t GetStartTime() const { return range_.start; }
    int32_t GetEndTime() const { return range_.end; }
    DRange<int32_t> GetTimeRange() const { return range_; }
    // The range follows the keys.
    void SetStartTime(int32_t) {}
    void SetEndTime(int32_t) {}

    void SetOutOfRange(outofrange_t mode) { before_ = after_ = mode; }
    void SetOutOfRangeBefore(outofrange_t mode) { before_ = mode; }
    void SetOutOfRangeAfter(outofrange_t mode) { after_ = mode; }
    outofrange_t GetOutOfRangeBefore() const { return before_; }
    outofrange_t GetOutOfRangeAfter() const { return after_; }

    // The index of the key whose time equals t, else -1.
    int32_t FindKeyAt(int32_t t) const;
    // The key interval that contains t: true with hint = its first key and
    // fraction in [0, 1); false with hint 0 before the keys (or with fewer
    // than two) and hint count - 1 at or after the last key.
    bool FindKeyTime(int32_t t, int32_t& hint, float& fraction) const;

    // The index of the key at exactly t, made when there is none with the
    // value of the key before it.
    virtual int32_t CreateKeyAt(int32_t time);
    // Sets the range from the keys; families derive their curve data. Due
    // after keys were read or edited, before interpolated values are used.
    virtual void Precalc();
    // Same class, same key count and the same key times.
    virtual bool Compare(const XoTrack* other) const;
    // One key of the family's type, a copy of `source` when it is given.
    virtual keyframe_t* NewKey(const keyframe_t* source) const = 0;

    void DeleteKey(int32_t i);
    bool DeleteKeyAt(int32_t t);
    void DeleteAllKeys();
    void DeleteKeysBefore(int32_t t);
    void DeleteKeysAfter(int32_t t);

    // Index of the last key whose time is at most t, found by stepping from
    // a hint index (the controllers keep one per track); -1 when there is none.
    int32_t FindKeyFast(int32_t t, int32_t hint) const;

    uint32_t GetSizeEstimate() const override;
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    // The allocated size of one key of the family.
    virtual uint32_t GetKeySize() const = 0;

    // Index of the last key whose time is at most t; -1 when there is none.
    int32_t FindKey(int32_t t) const;
    // The key at or before the locally mapped time.
    keyframe_t* GetKey(int32_t t) const;
    // The out-of-range mapping of t into the range.
    int32_t GetLocalTime(int32_t t) const;
    // The key at exactly t, made when there is none.
    keyframe_t* SetKey(int32_t t);
    // Appends n new keys in no particular order; the first new slot.
    keyframe_t** NewKeys(int32_t n);

    // A key of type K, every field copied from `source` when it is given.
    template <class K>
    static K* MakeKey(const keyframe_t* source)
    {
        static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_destructible_v<K>);
        return source ? new K(*static_cast<const K*>(source)) : new K{};
    }

    // Reads a key chunk: the count, then each key through read_one
    // (stream, key) in file order. The key list grows only as keys arrive,
    // so a damaged count costs no more memory than the data really holds;
    // a short or invalid chunk leaves no keys and is reported.
    template <class ReadOne>
    void ReadKeyChunk(XoStream* stream, ReadOne read_one)
    {
        DeleteAllKeys();
        const int32_t count = ReadKeyCount(stream);
        int32_t done = 0;
        while (done < count) {
            const int32_t batch = std::min(count - done, kKeyBatch);
            keyframe_t** slots = NewKeys(batch);
            for (int32_t i = 0; i < batch; ++i) {
                if (!read_one(stream, slots[i])) {
                    KeysCutShort(done + i, count);
                    return;
                }
            }
            done += batch;
        }
    }

    // 32-bit little-endian fields of the key chunks.
    static bool ReadWords(XoStream* stream, uint32_t* words, int32_t n);
    static bool WriteWords(XoStream* stream, const uint32_t* words, int32_t n);
    // Starts a key chunk with its count.
    bool StartKeyChunk(XoStream* stream, uint32_t id, const char* description);
    static bool EndKeyChunk(XoStream* stream);

    // Writes the track's own chunks and, with the data flag (2), the key
    // chunk: the count, then each key of type K through write_one (stream,
    // key) in order, until one fails.
    template <class K, class WriteOne>
    bool WriteKeyChunk(XoStream* stream, uint32_t flags, uint32_t id, const char* description, WriteOne write_one)
    {
        if (!XoTrack::WriteToStream(stream, flags))
            return false;
        if (!(flags & 2))
            return true;
        bool ok = StartKeyChunk(stream, id, description);
        for (int32_t i = 0; ok && i < GetKeyCount(); ++i)
            ok = write_one(stream, static_cast<const K*>(Key(i)));
        return EndKeyChunk(stream) && ok;
    }

    // The tension, continuity and bias of a TCB key, stored after its value.
    template <class K>
    static void GetTCB(const uint32_t* w, K* key)
    {
        key->tension = zephTypes::BitsFloat(w[0]);
        key->continuity = zephTypes::BitsFloat(w[1]);
        key->bias = zephTypes::BitsFloat(w[2]);
    }
    template <class Stream, class K>
    static bool WriteTCB(Stream* stream, const K* key)
    {
        return stream->WriteFloat(key->tension) && stream->WriteFloat(key->continuity) &&
               stream->WriteFloat(key->bias);
    }

    keyframe_t* Key(int32_t i) const { return keys_[i]; }

private:
    static constexpr int32_t kKeyBatch = 4096;

    int32_t ReadKeyCount(XoStream* stream);
    void KeysCutShort(int32_t read, int32_t count);
    int32_t InsertKey(int32_t at, keyframe_t* key);
    void WidenRange(int32_t t);
    void RangeFromKeys();
    static void FreeKey(keyframe_t* key) { ::operator delete(key); }

    zephTypes::ArrayPtr<keyframe_t> keys_{16};
    outofrange_t before_ = 0;
    outofrange_t after_ = 0;
    DRange<int32_t> range_{kEmptyStart, kEmptyEnd};
};

// Step integers.
ZEPH_CLASS_DESC(XoIntTrack)

class ZEPH_EXPORT XoIntTrack : public XoTrack {
    ZEPH_DECLARE_CLASS(XoIntTrack)

    struct key_t : keyframe_t {
        int32_t value;
    };

    void SetValue(int32_t t, int32_t v);
    // 0 before the first key.
    int32_t GetValue(int32_t t) const;
    int32_t GetValueFast(int32_t t, int32_t& hint) const;
    int32_t* GetKeyValue(int32_t i) const;

    bool Compare(const XoTrack* other) const override;
    keyframe_t* NewKey(const keyframe_t* source) const override { return MakeKey<key_t>(source); }
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    uint32_t GetKeySize() const override { return sizeof(key_t); }
};

// Linear floats.
ZEPH_CLASS_DESC(XoFloatTrack)

class ZEPH_EXPORT XoFloatTrack : public XoTrack {
    ZEPH_DECLARE_CLASS(XoFloatTrack)

    struct key_t : keyframe_t {
        float value;
    };

    void SetValue(int32_t t, float v);
    float GetValueFast(int32_t t, int32_t& hint) const;
    float* GetKeyValue(int32_t i) const;

    // Segment i (i + 1 below the key count) at fraction f: the value, the
    // slope per second and the second derivative.
    virtual float _Interpolate(int32_t i, float f) const;
    virtual float _InterpolateD1(int32_t i, float f) const;
    virtual float _InterpolateD2(int32_t i, float f) const;

    bool Compare(const XoTrack* other) const override;
    keyframe_t* NewKey(const keyframe_t* source) const override { return MakeKey<key_t>(source); }
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    uint32_t GetKeySize() const override { return sizeof(key_t); }
};

// Step texts of at most 255 characters.
ZEPH_CLASS_DESC(XoTextTrack)

class ZEPH_EXPORT XoTextTrack : public XoTrack {
    ZEPH_DECLARE_CLASS(XoTextTrack)

    static constexpr int32_t kMaxText = 255;

    struct key_t : keyframe_t {
        char text[kMaxText + 1];
    };

    // A null text stores an empty one.
    void SetText(int32_t t, const char* s);
    // Null before the first key.
    const char* GetText(int32_t t) const;
    const char* GetTextFast(int32_t t, int32_t& hint) const;
    const char* GetKeyText(int32_t i) const;

    bool Compare(const XoTrack* other) const override;
    keyframe_t* NewKey(const keyframe_t* source) const override { return MakeKey<key_t>(source); }
    bool WriteToStream(XoStream* stream, uint32_t flags) override;
    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

protected:
    uint32_t GetKeySize() const override { return sizeof(key_t); }
};

static_assert(sizeof(XoIntTrack::key_t) == 8);
static_assert(sizeof(XoFloatTrack::key_t) == 8);
static_assert(sizeof(XoTextTrack::key_t) == 260);
