/*
 * Evaluates, prepares and stores position curves over keyed values. GetValueFast picks a segment
 * or an end key, then hands the segment to the virtual _Interpolate, so the linear and cubic
 * families share one lookup. The cubic families read only the segment's first key, where Precalc
 * has left the outgoing tangent and both coefficients. Loading a key chunk ends with Precalc;
 * after SetValue the caller has to run it before evaluating.
 */
#include "core/scene/XoVectorTrack.h"

#include "core/stream/XoStream.h"
#include "core/types/Numeric.h"

using zephTypes::Vector3;

ZEPH_IMPLEMENT_CLASS(XoVectorTrack, XoTrack, "Vector track", "zeph")
ZEPH_IMPLEMENT_CLASS(XoVectorBezierTrack, XoVectorTrack, "Vector bezier track", "zeph")
ZEPH_IMPLEMENT_CLASS(XoVectorTCBTrack, XoVectorTrack, "Vector TCB track", "zeph")

namespace {

const uint32_t* GetVector(const uint32_t* w, Vector3& v) { return TrackValue<Vector3>::Read(w, v); }

// A cubic segment from its start point P, outgoing tangent O and the
// coefficients S (square) and K (cube), in the segment parameter s.
Vector3 Cubic(const Vector3& p, const Vector3& o, const Vector3& sq, const Vector3& k, float s)
{
    // Nested form of p + o*s + sq*s^2 + k*s^3. It yields p at s = 0 and the next key's value at s
    // = 1, because o + sq + k equals p1 - p0.
    return ((k * s + sq) * s + o) * s + p;
}
Vector3 CubicD1(const Vector3& o, const Vector3& sq, const Vector3& k, float s)
{
    return o + sq * (2.0f * s) + k * (3.0f * s * s);
}
Vector3 CubicD2(const Vector3& sq, const Vector3& k, float s) { return sq * 2.0f + k * (6.0f * s); }

// Coefficients of the segment from P0 (outgoing tangent O) to P1 (incoming
// tangent I).
void Coefficients(const Vector3& p0, const Vector3& p1, const Vector3& o, const Vector3& i, Vector3& square,
                  Vector3& cube)
{
    // These solve for a curve that meets both points with slope o at the start and i at the end.
    // With p0 = 0, p1 = 10 and zero tangents, square is 30 and cube is -20, so Cubic gives 5 at s
    // = 0.5.
    const Vector3 d = p1 - p0;
    square = d * 3.0f - (o * 2.0f + i);
    cube = (o + i) - d * 2.0f;
}

} // namespace

// --- XoVectorTrack ---

Vector3 XoVectorTrack::GetValueFast(int32_t t, int32_t& hint) const
{
    float f = 0.0f;
    // On success hint is the segment's first key and f the fraction within it. Otherwise hint
    // selects the end key whose value holds, and a track with no such key answers Vector3::Z.
    if (FindKeyTime(t, hint, f))
        return _Interpolate(hint, f);
    const keyframe_t* key = GetKeyNo(hint);
    return key ? static_cast<const key_t*>(key)->value : Vector3::Z;
}

Vector3 XoVectorTrack::_Interpolate(int32_t i, float f) const
{
    const Vector3& p0 = static_cast<const key_t*>(Key(i))->value;
    const Vector3& p1 = static_cast<const key_t*>(Key(i + 1))->value;
    return p0 + (p1 - p0) * f;
}

Vector3 XoVectorTrack::_InterpolateD1(int32_t i, float) const
{
    const auto* k0 = static_cast<const key_t*>(Key(i));
    const auto* k1 = static_cast<const key_t*>(Key(i + 1));
    // Key times are milliseconds. They are widened before subtracting so that distant times cannot
    // overflow 32 bits. Keys at 1000 and 3000 give 2 seconds, so a change of 10 becomes 5 per
    // second.
    const double seconds = static_cast<double>(static_cast<int64_t>(k1->time) - k0->time) * 0.001;
    const Vector3 d = k1->value - k0->value;
    return Vector3(static_cast<float>(d.x / seconds), static_cast<float>(d.y / seconds),
                   static_cast<float>(d.z / seconds));
}

Vector3 XoVectorTrack::_InterpolateD2(int32_t, float) const { return Vector3::Z; }

bool XoVectorTrack::WriteToStream(XoStream* stream, uint32_t flags)
{
    return WriteValueKeys(stream, flags, _ID, "VectorTrack Keys");
}

bool XoVectorTrack::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    if (chunk_id != _ID)
        return XoTrack::ProcessChunk(stream, chunk_id);
    ReadValueKeys(stream);
    return true;
}

// --- XoVectorBezierTrack ---

void XoVectorBezierTrack::SetValue(int32_t t, const Vector3& value, const Vector3& in, const Vector3& out)
{
    // Everything is stored after SetKey returns, so square and cube do not reflect the new values
    // until Precalc runs. The cast relies on NewKey making this family's larger key.
    auto* key = static_cast<key_t*>(SetKey(t));
    key->value = value;
    key->in = in;
    key->out = out;
}

Vector3 XoVectorBezierTrack::_Interpolate(int32_t i, float s) const
{
    const auto* k = static_cast<const key_t*>(Key(i));
    return Cubic(k->value, k->out, k->square, k->cube, s);
}

Vector3 XoVectorBezierTrack::_InterpolateD1(int32_t i, float s) const
{
    const auto* k = static_cast<const key_t*>(Key(i));
    return CubicD1(k->out, k->square, k->cube, s);
}

Vector3 XoVectorBezierTrack::_InterpolateD2(int32_t i, float s) const
{
    const auto* k = static_cast<const key_t*>(Key(i));
    return CubicD2(k->square, k->cube, s);
}

void XoVectorBezierTrack::Precalc()
{
    XoTrack::Precalc();
    // A segment's coefficients live in its first key. The last key starts no segment, so its
    // square and cube are left untouched, and a track of one key has nothing to derive.
    for (int32_t i = 0; i + 1 < GetKeyCount(); ++i) {
        auto* k0 = static_cast<key_t*>(Key(i));
        const auto* k1 = static_cast<const key_t*>(Key(i + 1));
        Coefficients(k0->value, k1->value, k0->out, k1->in, k0->square, k0->cube);
    }
}

bool XoVectorBezierTrack::WriteToStream(XoStream* stream, uint32_t flags)
{
    // Only the edited fields are stored, in the order ProcessChunk reads them; square and cube are
    // derived again on loading.
    return WriteKeyChunk<key_t>(stream, flags, _ID, "VectorBezierTrack Keys", [](XoStream* s, const key_t* key) {
        return s->WriteInt(key->time) && s->WriteVector(key->value) && s->WriteVector(key->in) &&
               s->WriteVector(key->out);
    });
}

bool XoVectorBezierTrack::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    // The parent also accepts a plain vector chunk. That fills only time and value, and its
    // closing Precalc call is virtual, so the coefficients are still derived here.
    if (chunk_id != _ID)
        return XoVectorTrack::ProcessChunk(stream, chunk_id);
    ReadKeyChunk(stream, [](XoStream* s, keyframe_t* k) {
        // One time word plus three vectors of three words each.
        uint32_t words[10];
        if (!ReadWords(s, words, 10))
            return false;
        auto* key = static_cast<key_t*>(k);
        key->time = static_cast<int32_t>(words[0]);
        // Each call returns the position behind the vector it read, so the innermost runs first:
        // value from word 1, in from word 4, out from word 7.
        GetVector(GetVector(GetVector(words + 1, key->value), key->in), key->out);
        return true;
    });
    Precalc();
    return true;
}

// --- XoVectorTCBTrack ---

void XoVectorTCBTrack::SetValue(int32_t t, const Vector3& value, float tension, float continuity, float bias)
{
    SetTCBValue<key_t>(t, value, tension, continuity, bias);
}

Vector3 XoVectorTCBTrack::_Interpolate(int32_t i, float s) const
{
    // The body matches the Bezier one, but key_t is a different struct here, with the parameters
    // ahead of the tangents, so a key of one family must not be cast to the other's.
    const auto* k = static_cast<const key_t*>(Key(i));
    return Cubic(k->value, k->out, k->square, k->cube, s);
}

Vector3 XoVectorTCBTrack::_InterpolateD1(int32_t i, float s) const
{
    const auto* k = static_cast<const key_t*>(Key(i));
    return CubicD1(k->out, k->square, k->cube, s);
}

Vector3 XoVectorTCBTrack::_InterpolateD2(int32_t i, float s) const
{
    const auto* k = static_cast<const key_t*>(Key(i));
    return CubicD2(k->square, k->cube, s);
}

void XoVectorTCBTrack::Precalc()
{
    XoTrack::Precalc();
    const int32_t n = GetKeyCount();
    // A tangent needs a neighbour, and at(1) below would not exist.
    if (n < 2)
        return;
    auto at = [this](int32_t i) { return static_cast<key_t*>(Key(i)); };
    for (int32_t k = 0; k < n; ++k) {
        key_t* key = at(k);
        const Vector3& p = key->value;
        Vector3 a, next;
        // The end keys reflect their only neighbour and count unit intervals.
        float dp = 1.0f, dn = 1.0f;
        if (k == 0) {
            next = at(1)->value;
            a = p * 2.0f - next;
        } else if (k == n - 1) {
            a = at(n - 2)->value;
            next = p * 2.0f - a;
        } else {
            a = at(k - 1)->value;
            next = at(k + 1)->value;
            // Uneven spacing is balanced by the interval lengths. With 1000 before the key and
            // 3000 after it, in is scaled by 0.5 and out by 1.5, which keeps the speed in time
            // matched across the key when continuity is 0.
            dp = static_cast<float>(static_cast<int64_t>(key->time) - at(k - 1)->time);
            dn = static_cast<float>(static_cast<int64_t>(at(k + 1)->time) - key->time);
        }
        const Vector3 din = p - a;
        const Vector3 dout = next - p;
        // Tension 1 makes both tangents zero. With all three parameters 0, each tangent is the
        // mean of din and dout before the interval scaling.
        const float t = 1.0f - key->tension;
        const float c = key->continuity;
        const float b = key->bias;
        const float sum = dp + dn;
        key->in = (din * (t * (1.0f - c) * (1.0f + b) / 2.0f) + dout * (t * (1.0f + c) * (1.0f - b) / 2.0f)) *
                  (2.0f * dp / sum);
        key->out = (din * (t * (1.0f + c) * (1.0f + b) / 2.0f) + dout * (t * (1.0f - c) * (1.0f - b) / 2.0f)) *
                   (2.0f * dn / sum);
    }
    // A second pass is needed because each segment uses the in tangent of the following key, which
    // the first loop computes later.
    for (int32_t i = 0; i + 1 < n; ++i)
        Coefficients(at(i)->value, at(i + 1)->value, at(i)->out, at(i + 1)->in, at(i)->square, at(i)->cube);
}

bool XoVectorTCBTrack::WriteToStream(XoStream* stream, uint32_t flags)
{
    return WriteTCBKeys<key_t>(stream, flags, _ID, "VectorTCBTrack Keys");
}

bool XoVectorTCBTrack::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    // Only its own keys: a plain vector chunk does not carry the parameters.
    if (chunk_id != _ID)
        return XoTrack::ProcessChunk(stream, chunk_id);
    ReadTCBKeys<key_t>(stream);
    return true;
}
