// The avatar's movement records on fixed 20 ms frames: when the local avatar
// decides to send one (without a session it still keeps its record and
// timers, so a send shows as the record's age back at 0), and how a remote
// copy follows the records it is handed: along the arc, with a short
// correction or a jump, older records dropped.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/scene/XoGroup.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "framework/multiuser/HxPacket.h"
#include "framework/session/SessionPackets.h"

using avatartest::SampleSession;
using zephTypes::Vector3;

namespace {

// Frames until the avatar sends a record (its age back at 0 after the
// frame); -1 when none within the limit.
int NextSend(SampleSession& s, int limit)
{
    for (int i = 1; i <= limit; ++i) {
        s.Frames(1);
        if (s.Puppet()->GetRecordAge() == 0.0f)
            return i;
    }
    return -1;
}

// The frames between sends, for `count` sends.
std::vector<int> Gaps(SampleSession& s, int count, int limit)
{
    std::vector<int> gaps;
    for (int i = 0; i < count; ++i)
        gaps.push_back(NextSend(s, limit));
    return gaps;
}

// A session quiet after its first records: the last send just happened.
void Settle(SampleSession& s)
{
    ASSERT_GT(NextSend(s, 60), 0);
}

} // namespace

TEST(MovementRecords, EyeHeightOverAQuarterMetreSendsAfterTheMinimumInterval)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    Settle(s);
    HxModelPuppet* puppet = s.Puppet();
    // 0.2 higher: only the keep-alive after a second (51 frames of 20 ms).
    puppet->SetEyeHeight(puppet->GetEyeHeight() + 0.2f);
    EXPECT_EQ(NextSend(s, 80), 51);
    // 0.3 higher: the first frame past 200 ms.
    puppet->SetEyeHeight(puppet->GetEyeHeight() + 0.3f);
    EXPECT_EQ(NextSend(s, 80), 11);
    EXPECT_NEAR(puppet->GetRecord().eye_height, puppet->GetEyeHeight(), 1e-6f);
}

TEST(MovementRecords, TurningOnTheSpotSendsOnceAndStoppingOnce)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    Settle(s);
    ASSERT_GE(NextSend(s, 80), 0) << "the keep-alive";
    s.Run("key down " + std::to_string(avatartest::kLeft));
    EXPECT_EQ(NextSend(s, 40), 11);
    EXPECT_NEAR(std::fabs(s.Puppet()->GetRecord().turn_rate), DNormalMovement::kDefaultTurnSpeed, 1e-3f);
    // The steady turn is predicted: the next record is the keep-alive.
    EXPECT_EQ(NextSend(s, 80), 51);
    s.Run("key up " + std::to_string(avatartest::kLeft));
    EXPECT_EQ(NextSend(s, 40), 11);
    EXPECT_EQ(s.Puppet()->GetRecord().turn_rate, 0.0f);
    EXPECT_EQ(NextSend(s, 80), 51);
}

TEST(MovementRecords, AStraightWalkOrASteadyCircleSendsOnlyKeepAlivesFurtherApartEachTime)
{
    struct Case {
        bool circle;
        float speed;
        std::vector<int> gaps;
    } cases[] = {
        // Along the ground floor's hall for 7 s: 1, 2 and 4 s apart (a frame
        // past each).
        {false, 0.6f, {51, 101, 201}},
        // Round and round for a minute: 1, 2, 4, 8, 16, then 32 s apart.
        {true, 1.0f, {51, 101, 201, 401, 801, 1601, 1601}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.circle ? "circle" : "straight");
        SampleSession s;
        ASSERT_TRUE(s.Started());
        HxModelPuppet* puppet = s.Puppet();
        puppet->SetFreeWalking(true); // no walls in the way
        puppet->SetWalkSpeed(c.speed);
        Settle(s);
        s.Run("key down " + std::to_string(avatartest::kUp));
        if (c.circle)
            s.Run("key down " + std::to_string(avatartest::kLeft));
        // Starting to walk (and turn) sends at the first frame allowed.
        EXPECT_EQ(NextSend(s, 40), 11);
        EXPECT_NEAR(puppet->GetRecord().speed, c.speed, 1e-4f);
        EXPECT_EQ(Gaps(s, static_cast<int>(c.gaps.size()), 1700), c.gaps);
    }
}

TEST(MovementRecords, ArcPredictionAndAngleBytes)
{
    // An angle byte: -0.1 rad is 252 and reads back as 6.1850105.
    EXPECT_EQ(hxsession::AngleToByte(-0.1f), 252);
    EXPECT_NEAR(hxsession::ByteToAngle(252), 6.1850105f, 1e-6f);

    const Vector3 p0(1.0f, 2.0f, 3.0f);
    struct Case {
        float v, a, w, t;
        Vector3 expected;
    } cases[] = {
        {2.0f, 0.0f, 0.0f, 1.5f, {1.0f, 2.0f, 6.0f}},           // straight along +z
        {2.0f, 1.5707964f, 0.0f, 1.0f, {3.0f, 2.0f, 3.0f}},     // straight along +x
        {1.0f, 0.0f, 1.0f, 3.1415927f, {3.0f, 2.0f, 3.0f}},     // half a circle of radius 1
        {1.0f, 0.0f, -1.0f, 3.1415927f, {-1.0f, 2.0f, 3.0f}},   // the other way round
        {1.0f, 0.0f, 1.0f, 6.2831853f, {1.0f, 2.0f, 3.0f}},     // a whole circle
        {1.0f, 0.0f, 1e-6f, 1.0f, {1.0f, 2.0f, 4.0f}},          // nearly no turn: a line
        {3.4e38f, 0.3f, 2e-5f, 1e30f, {1.0f, 2.0f, 3.0f}},      // not finite: unchanged
    };
    for (const Case& c : cases) {
        const Vector3 p = HxModelPuppet::Predict(p0, c.v, c.a, c.w, c.t);
        EXPECT_NEAR(p.x, c.expected.x, 1e-4f) << c.v << " " << c.a << " " << c.w << " " << c.t;
        EXPECT_EQ(p.y, 2.0f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-4f) << c.v << " " << c.a << " " << c.w << " " << c.t;
    }
}

namespace {

struct Remote {
    StrongPtr<HxModelPuppet> puppet{new HxModelPuppet};

    bool Record(float x, float z, float clock, uint8_t kind = 2, float speed = 0.0f, float turn = 0.0f)
    {
        hxsession::MovementRecord r;
        r.avatar_id = 7;
        r.kind = kind;
        r.position[0] = x;
        r.position[2] = z;
        r.speed = speed;
        r.turn_rate = turn;
        r.clock = clock;
        r.eye_height = 1.2f;
        const hxsession::PacketBytes bytes = hxsession::BuildPuppetUpdate(r);
        hxpacket_t packet;
        packet.type = hxpacket_t::kPuppetUpdate;
        packet.size = 7;
        packet.data = bytes.data();
        packet.length = static_cast<uint32_t>(bytes.size());
        packet.sender = 7;
        return puppet->OnPacket(7, &packet);
    }
    Vector3 Where() const { return puppet->GetRoot()->GetPosition(); }
};

} // namespace

TEST(RemoteAvatar, StandsStillUntilTheFirstRecordThenJumpsOrWalksOntoTheTrack)
{
    Remote r;
    r.puppet->Extrapolate(0.02f);
    EXPECT_EQ(r.Where().z, 0.0f) << "no record yet";

    // Far away: a jump onto the prediction at the next frame.
    ASSERT_TRUE(r.Record(0.0f, 10.0f, 1.0f));
    EXPECT_FALSE(r.puppet->IsCorrecting());
    r.puppet->Extrapolate(0.02f);
    EXPECT_NEAR(r.Where().z, 10.0f, 1e-5f);

    struct Case {
        float off;
        bool correcting;
        float duration;
    } cases[] = {{1.5f, true, 0.375f}, {2.5f, false, 0.0f}, {0.5f, true, 0.125f}};
    float clock = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        const Vector3 from = r.Where();
        ASSERT_TRUE(r.Record(from.x + c.off, from.z, clock += 1.0f));
        EXPECT_EQ(r.puppet->IsCorrecting(), c.correcting);
        if (c.correcting) {
            EXPECT_NEAR(r.puppet->GetCorrectionDuration(), c.duration, 1e-6f);
            // Half-way through the correction, half-way there; then on it.
            r.puppet->Extrapolate(c.duration / 2);
            EXPECT_NEAR(r.Where().x, from.x + c.off / 2, 1e-4f);
        }
        r.puppet->Extrapolate(c.duration + 0.02f);
        EXPECT_NEAR(r.Where().x, from.x + c.off, 1e-4f);
    }
}

TEST(RemoteAvatar, FollowsTheArcAndDropsOlderOrBrokenRecords)
{
    Remote r;
    // Walking along +z at 1 m/s: the record's time offset (-0.2 s) first.
    ASSERT_TRUE(r.Record(0.0f, 0.0f, 5.0f, 2, 1.0f));
    r.puppet->Extrapolate(1.2f);
    EXPECT_NEAR(r.Where().z, 1.0f, 1e-4f);

    // An equal clock is taken, a smaller one and broken ones are not.
    ASSERT_TRUE(r.Record(3.0f, 0.0f, 5.0f));
    EXPECT_EQ(r.puppet->GetRecord().position[0], 3.0f);
    ASSERT_TRUE(r.Record(4.0f, 0.0f, 4.9f));
    EXPECT_EQ(r.puppet->GetRecord().position[0], 3.0f);
    ASSERT_TRUE(r.Record(NAN, 0.0f, 6.0f));
    ASSERT_TRUE(r.Record(4.0f, 0.0f, 6.0f, 4));
    EXPECT_EQ(r.puppet->GetRecord().position[0], 3.0f);
    EXPECT_EQ(r.puppet->GetRecord().clock, 5.0f);

    // A short record keeps the eye height it had and no body height.
    ASSERT_TRUE(r.Record(3.0f, 0.0f, 7.0f, 1));
    EXPECT_EQ(r.puppet->GetRecord().kind, 1);
    EXPECT_EQ(r.puppet->GetRecord().body_height, 0.0f);
}
