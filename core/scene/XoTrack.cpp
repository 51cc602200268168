/*
 * Keeps lists of separately allocated keys in time order and finds, for a given time, the key or
 * pair of keys that applies. The searches need ascending times; SetKey, CreateKeyAt, SetKeyTime
 * and the delete methods keep that order and update the stored range. Loading works differently:
 * ReadKeyChunk appends keys in file order and leaves the range empty, so Precalc has to follow it,
 * and neither step sorts. The integer, float and text tracks choose the key type through NewKey
 * and cast the base's key pointers back to that type.
 */
#include "core/scene/XoTrack.h"

#include <cstring>
#include <string>

#include "core/kernel/ZephErrors.h"
#include "core/stream/StreamCounts.h"
#include "core/stream/XoStream.h"
#include "core/types/LittleEndian.h"
#include "core/types/Numeric.h"

ZEPH_IMPLEMENT_ABSTRACT_CLASS(XoTrack, XoStreamed, "Abstract track", "zeph")
ZEPH_IMPLEMENT_CLASS(XoIntTrack, XoTrack, "Int track", "zeph")
ZEPH_IMPLEMENT_CLASS(XoFloatTrack, XoTrack, "Float track", "zeph")
ZEPH_IMPLEMENT_CLASS(XoTextTrack, XoTrack, "Text track", "zeph")

namespace {

// Word and IntOf carry a signed value through an unsigned word and back with its bits unchanged,
// so -1 travels as 0xFFFFFFFF.
uint32_t Word(int32_t v) { return static_cast<uint32_t>(v); }
float FloatOf(uint32_t w) { return zephTypes::BitsFloat(w); }
int32_t IntOf(uint32_t w) { return static_cast<int32_t>(w); }

} // namespace

// --- XoTrack ---

XoTrack::~XoTrack()
{
    // FreeKey releases the memory without running a destructor, which is why MakeKey admits only
    // trivially destructible key types.
    for (keyframe_t* key : keys_)
        FreeKey(key);
}

bool XoTrack::SetKeyTime(int32_t i, int32_t time)
{
    keyframe_t* key = GetKeyNo(i);
    if (!key)
        return false;
    key->time = time;
    // Only the pointers are sorted, so a keyframe_t* held elsewhere still points at its key, but
    // index i may now belong to another one. The sort is not stable: keys of equal time can end up
    // in either order.
    std::sort(keys_.begin(), keys_.end(), [](const keyframe_t* a, const keyframe_t* b) { return a->time < b->time; });
    RangeFromKeys();
    return true;
}

// Looks at the first and last key only, so the result covers all keys only if they are sorted.
void XoTrack::RangeFromKeys()
{
    if (keys_.IsEmpty()) {
        range_ = {kEmptyStart, kEmptyEnd};
        return;
    }
    const int32_t first = keys_[0]->time;
    const int32_t last = keys_[keys_.Count() - 1]->time;
    range_ = first <= last ? DRange<int32_t>{first, last} : DRange<int32_t>{last, first};
}

void XoTrack::WidenRange(int32_t t)
{
    // Start above end marks the empty range, so the first key supplies both ends.
    if (range_.end < range_.start) {
        range_ = {t, t};
        return;
    }
    range_.start = std::min(range_.start, t);
    range_.end = std::max(range_.end, t);
}

// Binary search. With keys at 0, 10, 20, 30 and t = 15, mid goes 2, 1, 2 and the search returns 1.
// If several keys share the time t, it returns whichever one it meets first.
int32_t XoTrack::FindKey(int32_t t) const
{
    const int32_t count = keys_.Count();
    if (count == 0 || t < keys_[0]->time)
        return -1;
    int32_t lo = 0;
    int32_t hi = count - 1;
    for (;;) {
        // Rounding up makes mid equal hi when lo and hi are neighbours; rounding down would give
        // lo again and the loop would not advance.
        const int32_t mid = (lo + hi + 1) >> 1;
        const int32_t at = keys_[mid]->time;
        if (t < at) {
            if (lo >= mid - 1)
                return lo;
            hi = mid;
        } else if (t == at) {
            return mid;
        } else {
            if (mid >= hi)
                return hi;
            lo = mid;
        }
    }
}

// Walks one key at a time from the hint, which is cheap when successive times lie close together.
// With keys at 0, 10, 20, 30 and hint 0, t = 25 steps to index 2, and t = 35 runs on to the last
// index, 3.
int32_t XoTrack::FindKeyFast(int32_t t, int32_t hint) const
{
    const int32_t count = keys_.Count();
    if (count == 0 || t < keys_[0]->time)
        return -1;
    // A single key has no segment, and the clamp below would get an upper bound of -1, less than
    // its lower bound.
    if (count == 1)
        return 0;
    // Any hint is accepted, including the -1 of an earlier miss. The limit count - 2 keeps keys_[i
    // + 1] valid.
    int32_t i = std::clamp(hint, 0, count - 2);
    for (;;) {
        if (t < keys_[i]->time) {
            if (--i < 0)
                return -1;
        } else if (t < keys_[i + 1]->time) {
            return i;
        } else if (++i == count - 1) {
            return count - 1;
        }
    }
}

bool XoTrack::FindKeyTime(int32_t t, int32_t& hint, float& fraction) const
{
    const int32_t count = keys_.Count();
    if (count < 2 || t < keys_[0]->time) {
        hint = 0;
        fraction = 0.0f;
        return false;
    }
    // A hint left over from a longer list is pulled back to the last segment.
    int32_t i = std::clamp(hint, 0, count - 2);
    for (;;) {
        hint = i;
        const int32_t t0 = keys_[i]->time;
        if (t < t0) {
            // Only unsorted keys lead below the first one.
            if (--i < 0) {
                hint = 0;
                fraction = 0.0f;
                return false;
            }
            continue;
        }
        const int32_t t1 = keys_[i + 1]->time;
        if (t < t1) {
            // Here t0 <= t < t1, so the divisor is above zero. The subtraction is done in 64 bits
            // because two int32 times can lie further apart than an int32 holds. Keys at 100 and
            // 300 with t = 150 give 0.25.
            fraction = static_cast<float>(static_cast<double>(static_cast<int64_t>(t) - t0) /
                                          static_cast<double>(static_cast<int64_t>(t1) - t0));
            return true;
        }
        if (++i == count - 1) {
            hint = count - 1;
            fraction = 0.0f;
            return false;
        }
    }
}

// FindKey returns the nearest earlier key when there is no exact match, so the time is checked
// again.
int32_t XoTrack::FindKeyAt(int32_t t) const
{
    const int32_t i = FindKey(t);
    return (i >= 0 && keys_[i]->time == t) ? i : -1;
}

// Applies the out-of-range mode before searching, unlike the GetValue and GetText methods of the
// families, which search with the time as given.
XoTrack::keyframe_t* XoTrack::GetKey(int32_t t) const
{
    const int32_t i = FindKey(GetLocalTime(t));
    return i >= 0 ? keys_[i] : nullptr;
}

// Returns t unchanged if it lies in the range or the range is empty. The arithmetic is 64-bit
// because e - s can exceed an int32.
int32_t XoTrack::GetLocalTime(int32_t t) const
{
    const int64_t s = range_.start;
    const int64_t e = range_.end;
    if (e < s || (s <= t && t <= e))
        return t;
    // A range of one instant has length 0, which the remainder below must not divide by.
    if (e == s)
        return static_cast<int32_t>(s);
    const outofrange_t mode = t < s ? before_ : after_;
    const int64_t length = e - s;
    const int64_t r = (t - s) % length;
    // The remainder is negative for t before the range, so it counts back from the end. In a range
    // of 100 to 300, t = 350 gives 50 and maps to 150; t = 50 gives -50 and maps to 250.
    const int64_t wrapped = r >= 0 ? s + r : e + r;
    switch (mode) {
    case 1:
    case 2:
    case 5:
        return static_cast<int32_t>(wrapped);
    case 3: {
        // An odd leg runs backwards, so the wrapped time is mirrored. In a range of 100 to 300, t
        // = 350 is on leg 1 and its wrapped 150 becomes 250; t = 50 is on leg -1 and its wrapped
        // 250 becomes 150.
        const int64_t leg = t > e ? (t - s) / length : (t - e) / length;
        return static_cast<int32_t>((leg & 1) ? e - wrapped + s : wrapped);
    }
    default:
        return static_cast<int32_t>(t < s ? s : e);
    }
}

int32_t XoTrack::InsertKey(int32_t at, keyframe_t* key)
{
    // Adds an empty slot at the end, then moves the keys from `at` onwards up by one to open the
    // gap.
    keys_.Add(nullptr);
    for (int32_t k = keys_.Count() - 1; k > at; --k)
        keys_[k] = keys_[k - 1];
    keys_[at] = key;
    WidenRange(key->time);
    return at;
}

// Returns the existing key at t, so setting a value twice overwrites it and adds no duplicate. A
// new key has a zeroed value until the caller fills it in.
XoTrack::keyframe_t* XoTrack::SetKey(int32_t t)
{
    const int32_t i = FindKey(t);
    if (i >= 0 && keys_[i]->time == t)
        return keys_[i];
    keyframe_t* key = NewKey(nullptr);
    key->time = t;
    // FindKey gives the key before t, so i + 1 keeps the order; its -1 becomes slot 0, the front.
    InsertKey(i + 1, key);
    return key;
}

int32_t XoTrack::CreateKeyAt(int32_t time)
{
    const int32_t i = FindKey(time);
    if (i >= 0 && keys_[i]->time == time)
        return i;
    // A time before all keys copies the first key; an empty track passes null and gets a zeroed
    // key.
    keyframe_t* source = keys_.IsEmpty() ? nullptr : keys_[i >= 0 ? i : 0];
    keyframe_t* key = NewKey(source);
    key->time = time;
    return InsertKey(i + 1, key);
}

// The new keys all have time 0 and the range is not widened, so the list must not be searched
// until their times are filled in and Precalc has run.
XoTrack::keyframe_t** XoTrack::NewKeys(int32_t n)
{
    if (n < 1)
        return nullptr;
    const int32_t first = keys_.Count();
    keys_.SetCount(first + n);
    for (int32_t i = first; i < first + n; ++i)
        keys_[i] = NewKey(nullptr);
    return keys_.GetData() + first;
}

void XoTrack::DeleteKey(int32_t i)
{
    keyframe_t* key = GetKeyNo(i);
    if (!key)
        return;
    // Has to be worked out before the removal changes the count.
    const bool last = i == keys_.Count() - 1;
    FreeKey(key);
    // The ordered removal keeps the remaining keys sorted.
    keys_.RemoveAtOrdered(i);
    if (keys_.IsEmpty()) {
        range_ = {kEmptyStart, kEmptyEnd};
        return;
    }
    if (i == 0) {
        range_.start = keys_[0]->time;
        if (range_.end < range_.start)
            range_.end = range_.start;
    }
    if (last) {
        range_.end = keys_[keys_.Count() - 1]->time;
        if (range_.start > range_.end)
            range_.start = range_.end;
    }
}

bool XoTrack::DeleteKeyAt(int32_t t)
{
    const int32_t i = FindKeyAt(t);
    if (i < 0)
        return false;
    DeleteKey(i);
    return true;
}

void XoTrack::DeleteAllKeys()
{
    for (keyframe_t* key : keys_)
        FreeKey(key);
    keys_.RemoveAll();
    range_ = {kEmptyStart, kEmptyEnd};
}

void XoTrack::DeleteKeysBefore(int32_t t)
{
    // Both early exits trust range_ instead of the keys, so after a load Precalc must come first.
    if (t < range_.start)
        return;
    if (t > range_.end) {
        DeleteAllKeys();
        return;
    }
    int32_t kept = 0;
    // Compacts in place: kept never passes i, so no unread slot is overwritten. A key exactly at t
    // stays. Keys at 0, 10, 20, 30 with t = 15 leave 20 and 30, and the start becomes 20.
    for (int32_t i = 0; i < keys_.Count(); ++i) {
        if (keys_[i]->time < t)
            FreeKey(keys_[i]);
        else
            keys_[kept++] = keys_[i];
    }
    // The slots cut off hold only pointers that were freed or moved down, so nothing leaks.
    keys_.SetCount(kept);
    if (keys_.IsEmpty())
        range_ = {kEmptyStart, kEmptyEnd};
    else
        range_.start = keys_[0]->time;
}

// Mirror of DeleteKeysBefore with the same need for a current range; a key exactly at t stays here
// too.
void XoTrack::DeleteKeysAfter(int32_t t)
{
    if (t < range_.start) {
        DeleteAllKeys();
        return;
    }
    if (t > range_.end)
        return;
    int32_t kept = 0;
    for (int32_t i = 0; i < keys_.Count(); ++i) {
        if (keys_[i]->time > t)
            FreeKey(keys_[i]);
        else
            keys_[kept++] = keys_[i];
    }
    keys_.SetCount(kept);
    if (keys_.IsEmpty())
        range_ = {kEmptyStart, kEmptyEnd};
    else
        range_.end = keys_[keys_.Count() - 1]->time;
}

void XoTrack::Precalc() { RangeFromKeys(); }

bool XoTrack::Compare(const XoTrack* other) const
{
    // The class ID check is what allows the overrides to cast `other` to their own type once this
    // method has returned true.
    if (!other || other->keys_.Count() != keys_.Count() || other->GetCD()->GetID() != GetCD()->GetID())
        return false;
    for (int32_t i = 0; i < keys_.Count(); ++i)
        if (keys_[i]->time != other->keys_[i]->time)
            return false;
    return true;
}

uint32_t XoTrack::GetSizeEstimate() const
{
    // For an integer track with 3 keys of 8 bytes and room for 16, this adds 3 * 12 + 4 * 16 = 100
    // to the base's estimate.
    return XoStreamed::GetSizeEstimate() + static_cast<uint32_t>(keys_.Count()) * (GetKeySize() + 4u) +
           4u * static_cast<uint32_t>(keys_.Capacity());
}

bool XoTrack::WriteToStream(XoStream* stream, uint32_t flags)
{
    XoStreamed::WriteToStream(stream, flags);
    if (!(flags & 2))
        return true;
    if (!stream->StartChunk(_ID, "Track Info"))
        return false;
    const bool ok = stream->WriteInt(before_) && stream->WriteInt(after_);
    // EndChunk comes first so that the chunk is closed even when a write failed.
    return stream->EndChunk() && ok;
}

bool XoTrack::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoStreamed::ProcessChunk(stream, chunk_id);
    // Same order as in WriteToStream. The values are stored unchecked, since GetLocalTime clamps
    // for any mode it does not know.
    before_ = stream->ReadInt();
    after_ = stream->ReadInt();
    return true;
}

bool XoTrack::StartKeyChunk(XoStream* stream, uint32_t id, const char* description)
{
    return stream->StartChunk(id, description) && stream->WriteInt(keys_.Count());
}

bool XoTrack::EndKeyChunk(XoStream* stream) { return stream->EndChunk(); }

int32_t XoTrack::ReadKeyCount(XoStream* stream)
{
    uint32_t word = 0;
    if (!ReadWords(stream, &word, 1)) {
        zeph_Error("Track key count missing", this);
        return 0;
    }
    // A refused count turns into 0, so ReadKeyChunk reads no key and the track stays empty.
    const int32_t count = IntOf(word);
    // Every key holds at least its 4-byte time.
    return zeph::CountFits(stream, count, 4, "track key", this) ? count : 0;
}

// ReadKeyChunk adds keys in batches of up to 4096 before reading them, so on failure the list ends
// in unread keys of time 0. With 5000 keys announced and a failure at index 10 of the second
// batch, the message says 4106 of 5000.
void XoTrack::KeysCutShort(int32_t read, int32_t count)
{
    // Keys that the data never supplied are not kept, nor a part of the list.
    DeleteAllKeys();
    const std::string text =
        "Track keys cut short (" + std::to_string(read) + " of " + std::to_string(count) + " read)";
    zeph_Error(text.c_str(), this);
}

bool XoTrack::ReadWords(XoStream* stream, uint32_t* words, int32_t n)
{
    unsigned char bytes[256];
    while (n > 0) {
        // The buffer holds 64 words, so 100 words go as 64 and then 36.
        const int32_t now = std::min<int32_t>(n, sizeof bytes / 4);
        // A short block counts as failure; words from earlier rounds are already in the caller's
        // array by then.
        if (stream->ReadBlock(bytes, 4 * now) != 4 * now)
            return false;
        for (int32_t i = 0; i < now; ++i)
            words[i] = zephTypes::GetU32LE(bytes + 4 * i);
        words += now;
        n -= now;
    }
    return true;
}

bool XoTrack::WriteWords(XoStream* stream, const uint32_t* words, int32_t n)
{
    unsigned char bytes[256];
    while (n > 0) {
        const int32_t now = std::min<int32_t>(n, sizeof bytes / 4);
        for (int32_t i = 0; i < now; ++i)
            zephTypes::PutU32LE(bytes + 4 * i, words[i]);
        if (!stream->WriteBlock(bytes, 4 * now))
            return false;
        words += now;
        n -= now;
    }
    return true;
}

// --- XoIntTrack ---

void XoIntTrack::SetValue(int32_t t, int32_t v) { static_cast<key_t*>(SetKey(t))->value = v; }

int32_t XoIntTrack::GetValue(int32_t t) const
{
    // After the last key its value holds, because FindKey keeps returning that key.
    const int32_t i = FindKey(t);
    return i >= 0 ? static_cast<const key_t*>(Key(i))->value : 0;
}

int32_t XoIntTrack::GetValueFast(int32_t t, int32_t& hint) const
{
    // The hint becomes -1 before the first key; the next search clamps it to 0.
    hint = FindKeyFast(t, hint);
    return hint >= 0 ? static_cast<const key_t*>(Key(hint))->value : 0;
}

int32_t* XoIntTrack::GetKeyValue(int32_t i) const
{
    auto* key = static_cast<key_t*>(GetKeyNo(i));
    return key ? &key->value : nullptr;
}

bool XoIntTrack::Compare(const XoTrack* other) const
{
    if (!XoTrack::Compare(other))
        return false;
    // The base comparison has matched the key counts, so GetKeyValue(i) cannot be null here.
    for (int32_t i = 0; i < GetKeyCount(); ++i)
        if (static_cast<const key_t*>(Key(i))->value != static_cast<const XoIntTrack*>(other)->GetKeyValue(i)[0])
            return false;
    return true;
}

bool XoIntTrack::WriteToStream(XoStream* stream, uint32_t flags)
{
    return WriteKeyChunk<key_t>(stream, flags, _ID, "IntTrack Keys", [](XoStream* s, const key_t* key) {
        const uint32_t words[] = {Word(key->time), Word(key->value)};
        return WriteWords(s, words, 2);
    });
}

bool XoIntTrack::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoTrack::ProcessChunk(stream, chunk_id);
    // Reads the two words in the order WriteToStream puts them: time, then value.
    ReadKeyChunk(stream, [](XoStream* s, keyframe_t* k) {
        uint32_t words[2];
        if (!ReadWords(s, words, 2))
            return false;
        auto* key = static_cast<key_t*>(k);
        key->time = IntOf(words[0]);
        key->value = IntOf(words[1]);
        return true;
    });
    return true;
}

// --- XoFloatTrack ---

void XoFloatTrack::SetValue(int32_t t, float v) { static_cast<key_t*>(SetKey(t))->value = v; }

float XoFloatTrack::GetValueFast(int32_t t, int32_t& hint) const
{
    float f = 0.0f;
    if (FindKeyTime(t, hint, f))
        return _Interpolate(hint, f);
    // Outside the segments the hint names the first or last key, so the end values hold on both
    // sides, where an integer track gives 0 before its first key. Only an empty track gets null
    // here.
    const keyframe_t* key = GetKeyNo(hint);
    return key ? static_cast<const key_t*>(key)->value : 0.0f;
}

float* XoFloatTrack::GetKeyValue(int32_t i) const
{
    auto* key = static_cast<key_t*>(GetKeyNo(i));
    return key ? &key->value : nullptr;
}

float XoFloatTrack::_Interpolate(int32_t i, float f) const
{
    const float v0 = static_cast<const key_t*>(Key(i))->value;
    const float v1 = static_cast<const key_t*>(Key(i + 1))->value;
    // Values 2 and 6 at f = 0.25 give 3.
    return v0 + (v1 - v0) * f;
}

float XoFloatTrack::_InterpolateD1(int32_t i, float) const
{
    const auto* k0 = static_cast<const key_t*>(Key(i));
    const auto* k1 = static_cast<const key_t*>(Key(i + 1));
    // Key times are milliseconds and the slope is per second: a rise from 2 to 6 over 500 ms gives
    // 8.
    const double seconds = static_cast<double>(static_cast<int64_t>(k1->time) - k0->time) * 0.001;
    return static_cast<float>((k1->value - k0->value) / seconds);
}

// A straight segment has no curvature.
float XoFloatTrack::_InterpolateD2(int32_t, float) const { return 0.0f; }

bool XoFloatTrack::Compare(const XoTrack* other) const
{
    if (!XoTrack::Compare(other))
        return false;
    const auto* track = static_cast<const XoFloatTrack*>(other);
    for (int32_t i = 0; i < GetKeyCount(); ++i)
        if (!zephTypes::_feqz(static_cast<const key_t*>(Key(i))->value - *track->GetKeyValue(i)))
            return false;
    return true;
}

bool XoFloatTrack::WriteToStream(XoStream* stream, uint32_t flags)
{
    return WriteKeyChunk<key_t>(stream, flags, _ID, "FloatTrack Keys", [](XoStream* s, const key_t* key) {
        return s->WriteInt(key->time) && s->WriteFloat(key->value);
    });
}

bool XoFloatTrack::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoTrack::ProcessChunk(stream, chunk_id);
    ReadKeyChunk(stream, [](XoStream* s, keyframe_t* k) {
        uint32_t words[2];
        if (!ReadWords(s, words, 2))
            return false;
        auto* key = static_cast<key_t*>(k);
        key->time = IntOf(words[0]);
        key->value = FloatOf(words[1]);
        return true;
    });
    return true;
}

// --- XoTextTrack ---

namespace {

void CopyText(char* to, const char* from)
{
    // Stops at 255 characters, leaving room for the terminator in the 256-byte field; a text of
    // 300 is cut to 255. The source need not be terminated within that length.
    const size_t n = from ? strnlen(from, XoTextTrack::kMaxText) : 0;
    if (n)
        std::memcpy(to, from, n);
    to[n] = '\0';
}

} // namespace

void XoTextTrack::SetText(int32_t t, const char* s) { CopyText(static_cast<key_t*>(SetKey(t))->text, s); }

const char* XoTextTrack::GetText(int32_t t) const
{
    const int32_t i = FindKey(t);
    return i >= 0 ? static_cast<const key_t*>(Key(i))->text : nullptr;
}

const char* XoTextTrack::GetTextFast(int32_t t, int32_t& hint) const
{
    hint = FindKeyFast(t, hint);
    return hint >= 0 ? static_cast<const key_t*>(Key(hint))->text : nullptr;
}

const char* XoTextTrack::GetKeyText(int32_t i) const
{
    const auto* key = static_cast<const key_t*>(GetKeyNo(i));
    return key ? key->text : nullptr;
}

bool XoTextTrack::Compare(const XoTrack* other) const
{
    if (!XoTrack::Compare(other))
        return false;
    const auto* track = static_cast<const XoTextTrack*>(other);
    // Compares up to the terminator, so bytes left behind by an earlier, longer text do not count.
    for (int32_t i = 0; i < GetKeyCount(); ++i)
        if (std::strcmp(static_cast<const key_t*>(Key(i))->text, track->GetKeyText(i)) != 0)
            return false;
    return true;
}

bool XoTextTrack::WriteToStream(XoStream* stream, uint32_t flags)
{
    return WriteKeyChunk<key_t>(stream, flags, _ID, "TextTrack Keys", [](XoStream* s, const key_t* key) {
        return s->WriteInt(key->time) && s->WriteString(key->text);
    });
}

bool XoTextTrack::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoTrack::ProcessChunk(stream, chunk_id);
    ReadKeyChunk(stream, [](XoStream* s, keyframe_t* k) {
        // Only the time has a fixed size; the text follows as a string of its own. CopyText cuts
        // it to the field and turns null into an empty text.
        uint32_t time = 0;
        if (!ReadWords(s, &time, 1))
            return false;
        auto* key = static_cast<key_t*>(k);
        key->time = IntOf(time);
        const zephTypes::DynString text = s->ReadString();
        CopyText(key->text, text.get());
        return true;
    });
    return true;
}
