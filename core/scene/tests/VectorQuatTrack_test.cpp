// The position and rotation track families: linear, Bezier and TCB curves,
// slerp and the two squad families with worked values, Precalc's key
// corrections and the key chunks.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TrackTestSupport.h"
#include "core/scene/XoQuatTrack.h"
#include "core/scene/XoVectorTrack.h"

using zephTypes::Quaternion;
using zephTypes::Vector3;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Degrees become radians in double and narrow to float once, so a test's inputs and its expected
// rotations round the same way.
Quaternion AboutY(double degrees) { return Quaternion::RotationY(static_cast<float>(degrees * kPi / 180.0)); }

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Compares component by component, so q and -q fail here although they are the same rotation.
// Expected values therefore have to lie in the hemisphere the track produces.
void ExpectNear(const Quaternion& a, const Quaternion& b, float tolerance = 2e-6f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_NEAR(a.w, b.w, tolerance);
}

TEST(VectorTrack, LinearValuesAndVelocity)
{
    XoVectorTrack track;
    track.SetValue(0, Vector3(0, 0, 0));
    track.SetValue(1000, Vector3(10, 0, 0));
    // A quarter of the way from 0 to 10 is 2.5. Times outside the keys take the nearer end key:
    // 5000 gives 10 and -1 gives 0. The numbers are exactly representable, which is why exact
    // comparison works.
    const struct {
        int32_t t;
        Vector3 value;
    } cases[] = {{500, {5, 0, 0}}, {250, {2.5f, 0, 0}}, {1000, {10, 0, 0}}, {5000, {10, 0, 0}}, {-1, {0, 0, 0}}};
    for (const auto& c : cases) {
        int32_t hint = 0;
        EXPECT_EQ(track.GetValueFast(c.t, hint), c.value) << c.t;
    }
    // Derivatives are taken over the segment parameter, which runs from 0 to 1, not over time: a
    // change of 10 across 1000 time units gives 10, not 0.01.
    EXPECT_EQ(track._InterpolateD1(0, 0.5f), Vector3(10, 0, 0));
    // Vector3::Z serves as the zero vector in these tests, not as a unit axis; a straight segment
    // has no second derivative.
    EXPECT_EQ(track._InterpolateD2(0, 0.5f), Vector3::Z);
    EXPECT_EQ(*track.GetKeyValue(1), Vector3(10, 0, 0));
    // An index just past the last key yields null, so callers can probe without checking the count
    // first.
    EXPECT_EQ(track.GetKeyValue(2), nullptr);
}

TEST(VectorTrack, BezierSegmentsFollowTheirTangents)
{
    XoVectorBezierTrack flat;
    // With zero tangents the coefficients come from the value difference alone: square is 3 * 10 =
    // 30 and cube is -2 * 10 = -20. Halfway that gives 30 * 0.25 - 20 * 0.125 = 5, and the second
    // derivative at the start is 2 * 30 = 60.
    flat.SetValue(0, Vector3(0, 0, 0), Vector3::Z, Vector3::Z);
    flat.SetValue(1000, Vector3(10, 0, 0), Vector3::Z, Vector3::Z);
    // The square and cube coefficients are derived here, so Precalc has to follow the last
    // SetValue before the curve is evaluated.
    flat.Precalc();
    const auto* k0 = static_cast<const XoVectorBezierTrack::key_t*>(flat.GetKeyNo(0));
    EXPECT_EQ(k0->square, Vector3(30, 0, 0));
    EXPECT_EQ(k0->cube, Vector3(-20, 0, 0));
    EXPECT_EQ(flat._Interpolate(0, 0.5f), Vector3(5, 0, 0));
    EXPECT_EQ(flat._InterpolateD1(0, 0.0f), Vector3::Z);
    EXPECT_EQ(flat._InterpolateD2(0, 0.0f), Vector3(60, 0, 0));
    int32_t hint = 0;
    EXPECT_EQ(flat.GetValueFast(500, hint), Vector3(5, 0, 0));

    // A Hermite segment: it starts at P0 with the outgoing tangent of its
    // first key and ends at P1 with the incoming tangent of its second.
    XoVectorBezierTrack track;
    // The tangents of 9s and 8s set below face away from the segment. They differ from out0 and
    // in1 so that mixing up the incoming and outgoing side would show in the slopes.
    const Vector3 p0(1, 2, 3), p1(-4, 0, 7), out0(3, -1, 2), in1(0, 5, -2);
    track.SetValue(0, p0, Vector3(9, 9, 9), out0);
    track.SetValue(10, p1, in1, Vector3(8, 8, 8));
    track.Precalc();
    ExpectNear(track._Interpolate(0, 0.0f), p0);
    ExpectNear(track._Interpolate(0, 1.0f), p1);
    ExpectNear(track._InterpolateD1(0, 0.0f), out0);
    ExpectNear(track._InterpolateD1(0, 1.0f), in1);
    // The second derivative is the slope of the first.
    const float s = 0.3f, h = 1e-3f;
    // The slope of a cubic is quadratic, so a central difference matches it exactly apart from
    // rounding. Dividing by 2h = 0.002 magnifies that rounding 500 times, hence the looser
    // tolerance.
    ExpectNear(track._InterpolateD2(0, s),
               (track._InterpolateD1(0, s + h) - track._InterpolateD1(0, s - h)) / (2 * h), 1e-2f);
}

TEST(VectorTrack, TCBTangents)
{
    // Middle key of 0, 10, 40 at equal intervals: din 10, dout 30.
    const struct {
        float tension, continuity, bias;
        float in, out;
    } cases[] = {
        {0, 0, 0, 20, 20},  // Catmull-Rom: (N - A) / 2
        {1, 0, 0, 0, 0},    // tension 1: no tangents
        {0, 0, 1, 10, 10},  // bias toward the previous key
        {0, 0, -1, 30, 30}, // and toward the next
        {0, 1, 0, 30, 10},  // continuity 1 swaps the sides
        {0, -1, 0, 10, 30}, // a corner
        {0.5f, 0, 0, 10, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tension) + " " + std::to_string(c.continuity) + " " + std::to_string(c.bias));
        XoVectorTCBTrack track;
        track.SetValue(0, Vector3(0, 0, 0), 0, 0, 0);
        track.SetValue(100, Vector3(10, 0, 0), c.tension, c.continuity, c.bias);
        track.SetValue(200, Vector3(40, 0, 0), 0, 0, 0);
        track.Precalc();
        // GetKeyNo returns a general key pointer, so the cast must name the key type of the
        // track's own class; in and out exist only there.
        const auto* k = static_cast<const XoVectorTCBTrack::key_t*>(track.GetKeyNo(1));
        ExpectNear(k->in, Vector3(c.in, 0, 0));
        ExpectNear(k->out, Vector3(c.out, 0, 0));
        // The curve passes through the keys with those tangents.
        ExpectNear(track._Interpolate(0, 1.0f), Vector3(10, 0, 0));
        ExpectNear(track._Interpolate(1, 0.0f), Vector3(10, 0, 0));
        // Segment 0 arrives with in and segment 1 leaves with out. With continuity 1 the slope
        // jumps from 30 to 10 at the key while the position stays at 10.
        ExpectNear(track._InterpolateD1(0, 1.0f), k->in);
        ExpectNear(track._InterpolateD1(1, 0.0f), k->out);
    }

    // Unequal intervals scale the two sides; end keys mirror their neighbour.
    XoVectorTCBTrack track;
    // The intervals are 100 and 300. The plain tangent (10 + 30) / 2 = 20 is scaled by 2 * 100 /
    // 400 for the incoming side and 2 * 300 / 400 for the outgoing side, giving 10 and 30.
    track.SetValue(0, Vector3(0, 0, 0), 0, 0, 0);
    track.SetValue(100, Vector3(10, 0, 0), 0, 0, 0);
    track.SetValue(400, Vector3(40, 0, 0), 0, 0, 0);
    track.Precalc();
    auto key = [&](int i) { return static_cast<const XoVectorTCBTrack::key_t*>(track.GetKeyNo(i)); };
    ExpectNear(key(1)->in, Vector3(10, 0, 0));
    ExpectNear(key(1)->out, Vector3(30, 0, 0));
    ExpectNear(key(0)->out, Vector3(10, 0, 0));
    ExpectNear(key(2)->in, Vector3(30, 0, 0));

    // A single key has no curve to derive.
    XoVectorTCBTrack one;
    one.SetValue(5, Vector3(1, 1, 1), 0, 0, 0);
    one.Precalc();
    int32_t hint = 0;
    EXPECT_EQ(one.GetValueFast(100, hint), Vector3(1, 1, 1));
}

TEST(QuatTrack, SlerpBetweenKeysAndTheEnds)
{
    XoQuatTrack track;
    track.SetValue(0, Quaternion::I);
    track.SetValue(1000, AboutY(90));
    track.Precalc();
    // The angle grows evenly with time, so 250 gives a quarter of 90, or 22.5 degrees. Times
    // outside the range hold the end keys.
    const struct {
        int32_t t;
        double degrees;
    } cases[] = {{-50, 0}, {0, 0}, {250, 22.5}, {500, 45}, {1000, 90}, {3000, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        ExpectNear(track.GetValue(c.t), AboutY(c.degrees));
        // The hint is only a starting point for the search. Valid key indices are 0 and 1, so -1
        // and 2 check that a stale hint on either side leaves the result unchanged.
        for (int32_t hint = -1; hint <= 2; ++hint) {
            // The lookup may write to its hint, so it gets a copy; otherwise it could disturb the
            // loop counter.
            int32_t h = hint;
            ExpectNear(track.GetValueFast(c.t, h), AboutY(c.degrees));
        }
    }
    // At a key's time the key itself, not a computed value.
    const Quaternion odd(0.1f, 0.2f, 0.3f, 0.9f);
    track.SetValue(400, odd);
    EXPECT_EQ(track.GetValue(400), odd);
    // A track without keys answers with the identity rotation.
    EXPECT_EQ(XoQuatTrack().GetValue(10), Quaternion::I);
}

TEST(QuatTrack, PrecalcCorrectsLengthAndHemisphere)
{
    // The spacing of floats from 1 to 2. The cases expect a component slightly beyond 1 to move a
    // single step toward zero, not to be normalised to 1, and components of 5e-6 beside it to
    // become 0.
    const float step = 1.1920929e-07f;
    const struct {
        Quaternion before, after;
    } cases[] = {
        {{0, 0, 0, 1}, {0, 0, 0, 1}},
        {{0.6f, 0, 0, 0.8f}, {0.6f, 0, 0, 0.8f}},
        {{1.0001f, 0, 0, 0}, {1.0001f - step, 0, 0, 0}},
        {{-1.0001f, 5e-6f, -5e-6f, 0}, {-1.0001f + step, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // One key per track keeps the hemisphere step out of this part, since there is no
        // predecessor to compare with.
        XoQuatTrack track;
        track.SetValue(0, c.before);
        track.Precalc();
        EXPECT_EQ(*track.GetKeyValue(0), c.after) << c.before.x;
    }

    // Each key is turned into its predecessor's hemisphere after that one
    // was turned itself.
    XoQuatTrack track;
    // Key 1 is -q and is flipped to q. Key 2 is then compared with the flipped key and stays.
    // Compared with the original -q it would be flipped itself, and the last segment would join
    // opposite signs.
    const Quaternion q = AboutY(30);
    track.SetValue(0, q);
    track.SetValue(100, Quaternion(-q.x, -q.y, -q.z, -q.w));
    track.SetValue(200, q);
    track.Precalc();
    EXPECT_EQ(*track.GetKeyValue(1), *track.GetKeyValue(0));
    EXPECT_EQ(*track.GetKeyValue(2), *track.GetKeyValue(0));
    for (int32_t t : {0, 37, 150, 199})
        ExpectNear(track.GetValue(t), *track.GetKeyValue(0));
}

TEST(QuatTrack, SquadWorkedValues)
{
    // Rotations about one axis commute, so squad moves along the angle:
    // two keys at 0 and 90 degrees give the controls -22.5 and 112.5, and
    // at a quarter of the segment 22.5 + 0.375 * (11.25 - 22.5) degrees.
    XoQuatSmoothTrack smooth;
    smooth.SetValue(0, AboutY(0));
    smooth.SetValue(1000, AboutY(90));
    smooth.Precalc();
    // A missing neighbour counts as the end key itself, so each end control lies a quarter of the
    // 90 degree step outside the segment: 0 - 22.5 and 90 + 22.5.
    ExpectNear(static_cast<const XoQuatSmoothTrack::key_t*>(smooth.GetKeyNo(0))->control, AboutY(-22.5));
    ExpectNear(static_cast<const XoQuatSmoothTrack::key_t*>(smooth.GetKeyNo(1))->control, AboutY(112.5));
    // The factor 0.375 is 2 * 0.25 * 0.75. The angle between the controls is -22.5 + 0.25 * 135 =
    // 11.25, so the result is 22.5 - 4.21875 = 18.28125.
    ExpectNear(smooth.GetValue(250), AboutY(18.28125));
    // Halfway, the slerp between the keys and the one between the controls both give 45 degrees,
    // so the blend cannot move it.
    ExpectNear(smooth.GetValue(500), AboutY(45));
    ExpectNear(smooth.GetValue(1000), AboutY(90));
    ExpectNear(smooth.GetValue(-10), AboutY(0));

    // The TCB controls of the end keys: out of the first -45 degrees, into
    // the last 135; a quarter in gives 22.5 + 0.375 * (0 - 22.5) degrees.
    XoQuatTCBTrack tcb;
    tcb.SetValue(0, AboutY(0), 0, 0, 0);
    tcb.SetValue(1000, AboutY(90), 0, 0, 0);
    tcb.Precalc();
    ExpectNear(static_cast<const XoQuatTCBTrack::key_t*>(tcb.GetKeyNo(0))->out, AboutY(-45));
    ExpectNear(static_cast<const XoQuatTCBTrack::key_t*>(tcb.GetKeyNo(1))->in, AboutY(135));
    ExpectNear(tcb.GetValue(250), AboutY(14.0625));
    // The hint starts beyond the last key and must come back as 0, the index of the segment that
    // was used. The value at 750 mirrors the one at 250.
    int32_t hint = 5;
    ExpectNear(tcb.GetValueFast(750, hint), AboutY(90 - 14.0625));
    EXPECT_EQ(hint, 0);
}

// --- streams ---

class VectorQuatStream : public ::testing::Test {
protected:
    // The log is shared by all tests in the program, so messages left by an earlier one would
    // spoil the checks for an empty log or a certain message.
    void SetUp() override { tracktest::Log().clear(); }
};

TEST_F(VectorQuatStream, RoundTripsRecomputeTheDerivedFields)
{
    auto* vectors = new XoVectorTrack;
    vectors->SetValue(0, Vector3(1, 2, 3));
    vectors->SetValue(50, Vector3(-1, 0, 4));
    auto* bezier = new XoVectorBezierTrack;
    bezier->SetValue(0, Vector3(1, 2, 3), Vector3(0, 1, 0), Vector3(1, 0, 0));
    bezier->SetValue(70, Vector3(5, 2, 3), Vector3(0, 0, 1), Vector3(2, 0, 0));
    auto* tcb = new XoVectorTCBTrack;
    tcb->SetValue(0, Vector3(0, 0, 0), 0.5f, 0, 0);
    tcb->SetValue(30, Vector3(3, 1, 0), 0, 0.25f, -0.5f);
    tcb->SetValue(90, Vector3(6, 0, 2), 0, 0, 1);
    auto* quats = new XoQuatTrack;
    quats->SetValue(0, AboutY(10));
    quats->SetValue(10, AboutY(80));
    auto* smooth = new XoQuatSmoothTrack;
    smooth->SetValue(0, AboutY(10));
    smooth->SetValue(10, AboutY(80));
    smooth->SetValue(30, Quaternion::RotationX(1.0f));
    auto* qtcb = new XoQuatTCBTrack;
    qtcb->SetValue(0, AboutY(10), 0.25f, 0.5f, -0.25f);
    qtcb->SetValue(20, AboutY(80), 0, 0, 0);
    qtcb->SetValue(30, Quaternion::RotationX(1.0f), 0, 0, 0);
    // The list type is spelled out because the pointers have different classes and no common type
    // could be deduced from them.
    for (XoTrack* track : std::initializer_list<XoTrack*>{vectors, bezier, tcb, quats, smooth, qtcb}) {
        // Takes ownership of the raw pointer for this pass; the track must not be used after the
        // loop body ends.
        StrongPtr<XoTrack> owner(track);
        SCOPED_TRACE(track->GetCD()->GetNameText());
        track->SetOutOfRange(3);
        // Corrections made here go into the stream, and the reader then applies Precalc to them
        // again. Since each pass can shift a component by a float step, the original needs a
        // second pass below to match bit for bit.
        track->Precalc();
        StrongPtr<XoStreamed> copy = tracktest::Read(tracktest::Write(track));
        ASSERT_TRUE(copy);
        auto* read = static_cast<XoTrack*>(copy.get());
        // The class has to match before the keys are compared, because the key size below is
        // chosen from the original's class alone.
        ASSERT_EQ(read->GetCD(), track->GetCD());
        // The copy went through Precalc once more.
        track->Precalc();
        EXPECT_TRUE(track->Compare(read));
        EXPECT_EQ(read->GetOutOfRangeAfter(), 3);
        // These readers run Precalc themselves: the range and the derived
        // fields are back.
        EXPECT_EQ(read->GetStartTime(), track->GetStartTime());
        EXPECT_EQ(read->GetEndTime(), track->GetEndTime());
        for (int32_t i = 0; i < track->GetKeyCount(); ++i) {
            // Bytes per key in memory, derived fields included: time and vector make 16, four more
            // vectors 64, three parameters on top 76. A rotation key has 20, one control makes it
            // 36, and the final 64 is the TCB rotation key with three parameters and two controls.
            // A new key field needs its size updated here.
            const size_t size = track->GetCD() == &XoVectorTrack::_CD       ? 16
                                : track->GetCD() == &XoVectorBezierTrack::_CD ? 64
                                : track->GetCD() == &XoVectorTCBTrack::_CD    ? 76
                                : track->GetCD() == &XoQuatTrack::_CD         ? 20
                                : track->GetCD() == &XoQuatSmoothTrack::_CD   ? 36
                                                                              : 64;
            EXPECT_EQ(std::memcmp(track->GetKeyNo(i), read->GetKeyNo(i), size), 0) << "key " << i;
        }
    }
    EXPECT_TRUE(tracktest::Log().empty()) << ::testing::PrintToString(tracktest::Log());
}

TEST_F(VectorQuatStream, KeyChunksHaveTheirByteLayout)
{
    StrongPtr<XoVectorTrack> vectors(new XoVectorTrack);
    vectors->SetValue(7, Vector3(1, 2, 3));
    StrongPtr<XoVectorBezierTrack> bezier(new XoVectorBezierTrack);
    bezier->SetValue(7, Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
    StrongPtr<XoVectorTCBTrack> tcb(new XoVectorTCBTrack);
    tcb->SetValue(7, Vector3(1, 2, 3), 0.25f, 0.5f, -1);
    StrongPtr<XoQuatTrack> quats(new XoQuatTrack);
    // The components differ so that their order in the stream is visible. Precalc is not called in
    // this test; the keys are written as they were set.
    quats->SetValue(7, Quaternion(1, 2, 3, 4));
    StrongPtr<XoQuatSmoothTrack> smooth(new XoQuatSmoothTrack);
    smooth->SetValue(7, Quaternion(1, 2, 3, 4));
    StrongPtr<XoQuatTCBTrack> qtcb(new XoQuatTCBTrack);
    qtcb->SetValue(7, Quaternion(1, 2, 3, 4), 0.25f, 0.5f, -1);
    // Only what was passed to SetValue is expected in the stream; tangents of TCB keys, curve
    // coefficients and squad controls are left out. The smooth track is looked up under the plain
    // rotation chunk's id.
    const struct {
        XoTrack* track;
        uint32_t chunk;
        std::vector<float> fields; // after the time
    } cases[] = {
        {vectors.get(), XoVectorTrack::_ID, {1, 2, 3}},
        {bezier.get(), XoVectorBezierTrack::_ID, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {tcb.get(), XoVectorTCBTrack::_ID, {1, 2, 3, 0.25f, 0.5f, -1}},
        {quats.get(), XoQuatTrack::_ID, {1, 2, 3, 4}},
        {smooth.get(), XoQuatTrack::_ID, {1, 2, 3, 4}},
        {qtcb.get(), XoQuatTCBTrack::_ID, {1, 2, 3, 4, 0.25f, 0.5f, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track->GetCD()->GetNameText());
        const std::vector<uint8_t> bytes = tracktest::Write(c.track);
        // The class id also occurs earlier, as the object's class tag. Searching from behind the
        // start of the base track chunk finds the key chunk instead of that tag.
        const long at = tracktest::Find(bytes, c.chunk, tracktest::Find(bytes, XoTrack::_ID) + 16);
        ASSERT_GE(at, 0);
        // The length covers the key count and one key, but not the id and length words: a plain
        // vector key gives 4 + 4 * (1 + 3) = 20. The count follows at 8, the key's time at 12 and
        // its fields from 16.
        EXPECT_EQ(tracktest::Get(bytes, at + 4), 4 + 4 * (1 + c.fields.size()));
        EXPECT_EQ(tracktest::Get(bytes, at + 8), 1u);
        EXPECT_EQ(tracktest::Get(bytes, at + 12), 7u);
        for (size_t i = 0; i < c.fields.size(); ++i) {
            const uint32_t word = tracktest::Get(bytes, at + 16 + 4 * i);
            float value;
            // Copies the bits of the word; a cast would convert its integer value instead.
            std::memcpy(&value, &word, 4);
            EXPECT_EQ(value, c.fields[i]) << i;
        }
    }
}

// Writes a track, then reads it back as another class, so that the reader
// sees the first class's key chunk.
StrongPtr<XoStreamed> ReadAs(XoTrack* track, uint32_t class_id)
{
    std::vector<uint8_t> bytes = tracktest::Write(track);
    // The first occurrence of the id is the object's class tag. Only that one is replaced, so the
    // key chunk further on keeps the id of the class that wrote it.
    const long header = tracktest::Find(bytes, track->GetCD()->GetID());
    // ASSERT macros need a function returning void, so this records the failure and returns null,
    // which the callers' ASSERT_TRUE then stops on.
    EXPECT_GE(header, 0);
    if (header < 0)
        return nullptr;
    tracktest::Put(bytes, header, class_id);
    return tracktest::Read(bytes);
}

TEST_F(VectorQuatStream, PlainKeyChunksFeedTheDerivedFamilies)
{
    StrongPtr<XoVectorTrack> vectors(new XoVectorTrack);
    vectors->SetValue(0, Vector3(0, 0, 0));
    vectors->SetValue(1000, Vector3(10, 0, 0));

    // A Bezier track takes plain vector keys with zero tangents.
    StrongPtr<XoStreamed> bezier = ReadAs(vectors.get(), XoVectorBezierTrack::_ID);
    ASSERT_TRUE(bezier);
    ASSERT_EQ(bezier->GetCD(), &XoVectorBezierTrack::_CD);
    auto* b = static_cast<XoVectorBezierTrack*>(bezier.get());
    ASSERT_EQ(b->GetKeyCount(), 2);
    const auto* k0 = static_cast<const XoVectorBezierTrack::key_t*>(b->GetKeyNo(0));
    EXPECT_EQ(k0->in, Vector3::Z);
    EXPECT_EQ(k0->out, Vector3::Z);
    // 3 * 10 with zero tangents: the reader has run Precalc on the plain keys, as this test never
    // calls it.
    EXPECT_EQ(k0->square, Vector3(30, 0, 0));
    EXPECT_EQ(b->GetEndTime(), 1000);

    // A TCB vector track does not: it needs its parameters.
    StrongPtr<XoStreamed> tcb = ReadAs(vectors.get(), XoVectorTCBTrack::_ID);
    ASSERT_TRUE(tcb);
    // The object is still created and returned; only the chunk it does not know is skipped, which
    // leaves it without keys and a message in the log.
    EXPECT_EQ(static_cast<XoTrack*>(tcb.get())->GetKeyCount(), 0);
    EXPECT_TRUE(tracktest::Logged("Unknown chunk")) << ::testing::PrintToString(tracktest::Log());

    // A TCB rotation track takes plain rotation keys with all parameters 0.
    StrongPtr<XoQuatTrack> quats(new XoQuatTrack);
    quats->SetValue(0, AboutY(0));
    quats->SetValue(1000, AboutY(90));
    StrongPtr<XoStreamed> qtcb = ReadAs(quats.get(), XoQuatTCBTrack::_ID);
    ASSERT_TRUE(qtcb);
    auto* q = static_cast<XoQuatTCBTrack*>(qtcb.get());
    ASSERT_EQ(q->GetKeyCount(), 2);
    const auto* key = static_cast<const XoQuatTCBTrack::key_t*>(q->GetKeyNo(0));
    EXPECT_EQ(key->tension, 0.0f);
    EXPECT_EQ(key->continuity, 0.0f);
    EXPECT_EQ(key->bias, 0.0f);
    // The same control as for a 0 to 90 degree track built directly with zero parameters, so it
    // was derived while reading.
    ExpectNear(key->out, AboutY(-45));

    // The smooth track is written as plain rotation keys.
    StrongPtr<XoQuatSmoothTrack> smooth(new XoQuatSmoothTrack);
    smooth->SetValue(0, AboutY(0));
    const std::vector<uint8_t> bytes = tracktest::Write(smooth.get());
    EXPECT_GE(tracktest::Find(bytes, XoQuatTrack::_ID, tracktest::Find(bytes, XoTrack::_ID) + 16), 0);
}

TEST_F(VectorQuatStream, DamagedKeyCountsLeaveAnEmptyTrack)
{
    StrongPtr<XoVectorTCBTrack> tcb(new XoVectorTCBTrack);
    tcb->SetValue(0, Vector3(1, 0, 0), 0, 0, 0);
    tcb->SetValue(10, Vector3(2, 0, 0), 0, 0, 0);
    StrongPtr<XoQuatTrack> quats(new XoQuatTrack);
    quats->SetValue(0, AboutY(0));
    quats->SetValue(10, AboutY(5));
    for (XoTrack* track : std::initializer_list<XoTrack*>{tcb.get(), quats.get()}) {
        // The first count is the largest positive 32-bit integer, the second is -16 when read as
        // signed. Multiplied by the stored key size, 28 or 20 bytes, neither fits in 32 bits.
        for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFF0u}) {
            SCOPED_TRACE(std::string(track->GetCD()->GetNameText()) + " " + std::to_string(count));
            // Cleared for each count, so that a message from the previous pass cannot satisfy the
            // check at the end.
            tracktest::Log().clear();
            std::vector<uint8_t> bytes = tracktest::Write(track);
            const long chunk =
                tracktest::Find(bytes, track->GetCD()->GetID(), tracktest::Find(bytes, XoTrack::_ID) + 16);
            ASSERT_GE(chunk, 0);
            // Overwrites the key count alone; the chunk length in the word before it still
            // describes two keys.
            tracktest::Put(bytes, chunk + 8, count);
            StrongPtr<XoStreamed> copy = tracktest::Read(bytes);
            ASSERT_TRUE(copy);
            auto* read = static_cast<XoTrack*>(copy.get());
            EXPECT_EQ(read->GetKeyCount(), 0);
            // A start time later than the end time marks the range of a track without keys.
            EXPECT_GT(read->GetStartTime(), read->GetEndTime());
            EXPECT_TRUE(tracktest::Logged("Invalid track key count"))
                << ::testing::PrintToString(tracktest::Log());
        }
    }
}

} // namespace
