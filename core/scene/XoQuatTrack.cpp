/*
 * Evaluates rotation keys at a given time, either by slerp between neighbours or along a squad
 * curve through control quaternions. The lookup methods find a key index and pass it to
 * _Interpolate, which first lets Outside settle the cases that need no blending and otherwise
 * takes the fraction f from it. Precalc prepares the keys: the base pass adjusts the values, and
 * the smooth and TCB passes then derive their controls from the adjusted values, so that order
 * matters.
 */
#include "core/scene/XoQuatTrack.h"

#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"

using zephTypes::Quaternion;
using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoQuatTrack, XoTrack, "Quaternion track", "zeph")
ZEPH_IMPLEMENT_CLASS(XoQuatSmoothTrack, XoQuatTrack, "Rotation smooth track", "zeph")
ZEPH_IMPLEMENT_CLASS(XoQuatTCBTrack, XoQuatTrack, "Rotation TCB track", "zeph")

namespace {

// One step of a component toward zero: the last bit of a float in [1, 2).
float PullToUnit(float c)
{
    constexpr float kStep = 1.1920929e-07f;
    // The step is far smaller than the threshold, so it cannot change a component's sign; anything
    // within 1e-5 of zero becomes exactly 0.
    if (c > 1e-5f)
        return c - kStep;
    if (c < -1e-5f)
        return c + kStep;
    return 0.0f;
}

// The outer weight is 0 at f = 0 and f = 1, so the curve meets q0 and q1 whatever the controls
// are. It peaks at 0.5 in the middle; f = 0.25 gives 0.375.
Quaternion Squad(const Quaternion& q0, const Quaternion& q1, const Quaternion& a0, const Quaternion& a1, float f)
{
    return Quaternion::Slerp(Quaternion::Slerp(q0, q1, f), Quaternion::Slerp(a0, a1, f), 2.0f * f * (1.0f - f));
}

} // namespace

// --- XoQuatTrack ---

Quaternion XoQuatTrack::GetValue(int32_t t) const { return _Interpolate(t, FindKey(t)); }

Quaternion XoQuatTrack::GetValueFast(int32_t t, int32_t& hint) const
{
    // The hint goes in as the start of the search and comes back as the index found.
    hint = FindKeyFast(t, hint);
    return _Interpolate(t, hint);
}

// True means out holds the final value. False means f is set and both key i and key i + 1 exist,
// which the callers rely on.
bool XoQuatTrack::Outside(int32_t t, int32_t i, Quaternion& out, float& f) const
{
    const int32_t count = GetKeyCount();
    if (count == 0) {
        out = Quaternion::I;
        return true;
    }
    if (i < 0) {
        out = static_cast<const key_t*>(Key(0))->value;
        return true;
    }
    // Holds the last value past the end, and also catches a track with a single key.
    if (i >= count - 1) {
        out = static_cast<const key_t*>(Key(count - 1))->value;
        return true;
    }
    const auto* k0 = static_cast<const key_t*>(Key(i));
    if (t == k0->time) {
        out = k0->value;
        return true;
    }
    // The subtraction is done in 64 bits because two 32-bit times can lie further apart than an
    // int32_t holds. Keys at 100 and 300 with t = 150 give 50 / 200 = 0.25.
    const int32_t t1 = Key(i + 1)->time;
    f = static_cast<float>(static_cast<int64_t>(t) - k0->time) /
        static_cast<float>(static_cast<int64_t>(t1) - k0->time);
    return false;
}

Quaternion XoQuatTrack::_Interpolate(int32_t t, int32_t i) const
{
    Quaternion q;
    float f = 0.0f;
    if (Outside(t, i, q, f))
        return q;
    return Quaternion::Slerp(static_cast<const key_t*>(Key(i))->value, static_cast<const key_t*>(Key(i + 1))->value,
                             f);
}

void XoQuatTrack::Precalc()
{
    XoTrack::Precalc();
    const int32_t n = GetKeyCount();
    for (int32_t i = 0; i < n; ++i) {
        Quaternion& q = static_cast<key_t*>(Key(i))->value;
        // This trims rounding excess in a single step and does not normalize: shorter values stay
        // as they are.
        if (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1.0f)
            q = Quaternion(PullToUnit(q.x), PullToUnit(q.y), PullToUnit(q.z), PullToUnit(q.w));
    }
    // A quaternion and its negative are the same rotation, so flipping a key makes the blend take
    // the shorter way. Going upward compares each key with a predecessor whose sign is already
    // settled.
    for (int32_t i = 0; i + 1 < n; ++i) {
        const Quaternion& q0 = static_cast<key_t*>(Key(i))->value;
        Quaternion& q1 = static_cast<key_t*>(Key(i + 1))->value;
        if ((q0 ^ q1) < 0.0f)
            q1 = Quaternion(-q1.x, -q1.y, -q1.z, -q1.w);
    }
}

bool XoQuatTrack::WriteToStream(XoStream* stream, uint32_t flags)
{
    // The smooth family writes and reads these keys too.
    return WriteValueKeys(stream, flags, XoQuatTrack::_ID, "QuatTrack Keys");
}

bool XoQuatTrack::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != XoQuatTrack::_ID)
        return XoTrack::ProcessChunk(stream, chunk_id);
    ReadValueKeys(stream);
    return true;
}

// --- XoQuatSmoothTrack ---

void XoQuatSmoothTrack::Precalc()
{
    XoQuatTrack::Precalc();
    const int32_t n = GetKeyCount();
    // With fewer than two keys Outside answers every request, so the controls are not read.
    if (n < 2)
        return;
    auto at = [this](int32_t i) { return static_cast<key_t*>(Key(i)); };
    for (int32_t k = 0; k < n; ++k) {
        const Quaternion& q = at(k)->value;
        // An end key stands in for its own missing neighbour.
        const Quaternion& prev = k > 0 ? at(k - 1)->value : q;
        const Quaternion& next = k + 1 < n ? at(k + 1)->value : q;
        at(k)->control = Quaternion::SquadControl(q, next, prev);
    }
}

Quaternion XoQuatSmoothTrack::_Interpolate(int32_t t, int32_t i) const
{
    Quaternion q;
    float f = 0.0f;
    if (Outside(t, i, q, f))
        return q;
    const auto* k0 = static_cast<const key_t*>(Key(i));
    const auto* k1 = static_cast<const key_t*>(Key(i + 1));
    return Squad(k0->value, k1->value, k0->control, k1->control, f);
}

// --- XoQuatTCBTrack ---

void XoQuatTCBTrack::SetValue(int32_t t, const Quaternion& q, float tension, float continuity, float bias)
{
    SetTCBValue<key_t>(t, q, tension, continuity, bias);
}

void XoQuatTCBTrack::Precalc()
{
    XoQuatTrack::Precalc();
    const int32_t n = GetKeyCount();
    if (n < 2)
        return;
    auto at = [this](int32_t i) { return static_cast<key_t*>(Key(i)); };
    for (int32_t k = 0; k < n; ++k) {
        key_t* key = at(k);
        const key_t* prev = k > 0 ? at(k - 1) : key;
        const key_t* next = k + 1 < n ? at(k + 1) : key;
        const Quaternion& q = key->value;
        // l1 is the turn from the previous key to this one and l2 the turn to the next, as log
        // vectors that can be scaled and added. At the first key l1 is zero, at the last l2.
        const Vector3 l1 = Quaternion::Log(prev->value.Conjugate() * q);
        const Vector3 l2 = Quaternion::Log(q.Conjugate() * next->value);
        // dp and dn are the shares of the time span before and after the key. Times 0, 100 and 400
        // give 0.25 and 0.75.
        const float d = static_cast<float>(static_cast<int64_t>(next->time) - prev->time);
        const float dp = static_cast<float>(static_cast<int64_t>(key->time) - prev->time) / d;
        const float dn = static_cast<float>(static_cast<int64_t>(next->time) - key->time) / d;
        const float t = 1.0f - key->tension;
        const float c = key->continuity;
        const float b = key->bias;
        // With tension, continuity and bias at 0 and even spacing, t1 and t2 are both (l1 + l2) /
        // 2, so out and in both use the exponent (l1 - l2) / 4. Tension 1 makes both tangents
        // zero.
        const Vector3 t1 = l1 * (t * (1.0f + c) * (1.0f + b) * dp) + l2 * (t * (1.0f - c) * (1.0f - b) * dp);
        const Vector3 t2 = l1 * (t * (1.0f - c) * (1.0f + b) * dn) + l2 * (t * (1.0f + c) * (1.0f - b) * dn);
        key->out = q * Quaternion::Exp((t1 - l2) * 0.5f);
        key->in = q * Quaternion::Exp((l1 - t2) * 0.5f);
    }
}

Quaternion XoQuatTCBTrack::_Interpolate(int32_t t, int32_t i) const
{
    Quaternion q;
    float f = 0.0f;
    if (Outside(t, i, q, f))
        return q;
    const auto* k0 = static_cast<const key_t*>(Key(i));
    const auto* k1 = static_cast<const key_t*>(Key(i + 1));
    // A segment leaves through the left key's out and arrives through the right key's in.
    return Squad(k0->value, k1->value, k0->out, k1->in, f);
}

bool XoQuatTCBTrack::WriteToStream(XoStream* stream, uint32_t flags)
{
    return WriteTCBKeys<key_t>(stream, flags, _ID, "QuatTCBTrack Keys");
}

bool XoQuatTCBTrack::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    // A chunk of plain rotation keys is still accepted, through the base class.
    if (chunk_id != _ID)
        return XoQuatTrack::ProcessChunk(stream, chunk_id);
    ReadTCBKeys<key_t>(stream);
    return true;
}
