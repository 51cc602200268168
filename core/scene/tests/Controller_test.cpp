// Controllers: the timed clock with its range and out-of-range rules, and
// the key-frame, path and look-at controllers moving entities over engine
// frames of a fixed length; collision actions; the stored forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "SceneTestSupport.h"
#include "TrackTestSupport.h"
#include "core/scene/XoController.h"
#include "core/scene/XoKeyFrameController.h"
#include "core/testing/FixedFrames.h"
#include "core/types/DTransform.h"

using scenetest::Near;
using zeph::testing::FixedFrames;
using zephTypes::DTransform;
using zephTypes::Matrix33;
using zephTypes::Quaternion;
using zephTypes::Vector3;

namespace {

// A timed controller that notes every local time it is given.
class Probe : public XoTimedEntityController {
public:
    // Enabling is refused without an entity, as the base class hands over the bound object through
    // GetObject. The clock is started here and stopped in DoDisable, so the two must stay paired.
    bool DoEnable() override
    {
        if (!GetObject())
            return false;
        StartClock(false);
        return true;
    }
    void DoDisable() override { StopClock(); }
    // The time is recorded instead of moving anything, which lets the tests check the clock's
    // arithmetic apart from any track.
    void _UpdateEntity(int32_t t) override { applied.push_back(t); }
    XoEntityController* Copy() const override { return new Probe(*this); }
    using XoTimedEntityController::_GetLocalTime;
    using XoTimedEntityController::SetRange;

    // Local times in the order they were applied; back() is the latest, and an unchanged size
    // proves that no update took place.
    std::vector<int32_t> applied;
};

// A probe bound to an entity under a root. The entity is a plain pointer that lives through its
// parent's reference, so a test that takes it out of the root must hold a reference of its own.
struct Bound {
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoEntity* entity = new XoEntity("moved", root);
    StrongPtr<Probe> probe = new Probe;

    Bound(int32_t start, int32_t end, outofrange_t mode)
    {
        // Range and mode are set before the controller is bound, so it has its final settings when
        // the entity first gets it.
        probe->SetRange(start, end);
        probe->SetOutOfRange(mode);
        entity->SetController(probe);
    }
};

bool NearM(const Matrix33& a, const Matrix33& b, float eps = 1e-4f)
{
    for (int i = 0; i < 3; ++i)
        if (!Near(a.m[i], b.m[i], eps))
            return false;
    return true;
}

TEST(TimedController, FrameStepsWrapPingPongAndClamp)
{
    FixedFrames frames(20);
    ASSERT_TRUE(frames.Ready());
    {
        SCOPED_TRACE("wrap moves by one period of end - start + 1");
        // The range 0 to 999 has a period of 1000, so 1200 becomes 200. Both the applied time and
        // the controller's own time are wrapped, and the clock keeps running.
        Bound b(0, 999, 1);
        ASSERT_TRUE(b.probe->Enable());
        b.probe->UpdateFrame(1200);
        EXPECT_EQ(b.probe->applied.back(), 200);
        EXPECT_EQ(b.probe->GetTime(), 200);
        EXPECT_TRUE(b.probe->IsEnabled());
        b.probe->Disable();
    }
    {
        SCOPED_TRACE("ping-pong reflects and turns the speed");
        Bound b(0, 999, 3);
        // One frame of 20 ms takes 990 to 1010, which is 11 past the end at 999 and reflects to
        // 988. The speed changes sign with it, so the next frame goes down to 968.
        b.probe->SetTime(990);
        ASSERT_TRUE(b.probe->Enable());
        frames.Run();
        EXPECT_EQ(b.probe->applied.back(), 988);
        EXPECT_FLOAT_EQ(b.probe->GetSpeed(), -1.0f);
        frames.Run();
        EXPECT_EQ(b.probe->applied.back(), 968);
        b.probe->Disable();
    }
    {
        SCOPED_TRACE("clamp applies the end and stops the clock");
        Bound b(0, 1000, 0);
        // The step from 990 would reach 1010; the end at 1000 is applied once and the controller
        // disables itself.
        b.probe->SetTime(990);
        ASSERT_TRUE(b.probe->Enable());
        frames.Run();
        EXPECT_EQ(b.probe->applied.back(), 1000);
        EXPECT_EQ(b.probe->GetTime(), 1000);
        EXPECT_FALSE(b.probe->IsEnabled());
        const size_t calls = b.probe->applied.size();
        frames.Run(3);
        EXPECT_EQ(b.probe->applied.size(), calls) << "a stopped clock is not stepped";
    }
    {
        SCOPED_TRACE("backwards past the start");
        Bound b(100, 200, 1);
        // At speed -2 a frame of 20 ms moves the clock by -40, from 110 to 70. That is below the
        // start, so one period of 200 - 100 + 1 = 101 is added.
        b.probe->SetSpeed(-2.0f);
        b.probe->SetTime(110);
        ASSERT_TRUE(b.probe->Enable());
        frames.Run();
        EXPECT_EQ(b.probe->applied.back(), 171) << "70 + 101";
        b.probe->Disable();
    }
}

TEST(TimedController, LocalTimesOutsideTheRange)
{
    // Here the wrap period is end - start, 100, without the extra 1 of the frame step: 130 gives
    // 30 and -30 gives 70. Mode 3 reflects, and 230 is on its second forward leg, so it gives 30.
    // Mode 0 depends on the speed: a time past the end stops when moving on, but gives the end
    // when moving back towards the range. Mode 4 stops, mode 7 gives the nearer end even when
    // moving away, and a time within the range comes back unchanged.
    const struct {
        outofrange_t mode;
        float speed;
        int32_t t;
        int32_t local;
    } cases[] = {
        {1, 1.0f, 130, 30},    {1, 1.0f, -30, 70},    {3, 1.0f, 130, 70},   {3, 1.0f, -30, 30},
        {3, 1.0f, 230, 30},    {0, 1.0f, 130, XoTimedEntityController::TIME_STOP},
        {0, -1.0f, 130, 100},  {0, 1.0f, -30, 0},     {0, -1.0f, -30, XoTimedEntityController::TIME_STOP},
        {4, 1.0f, 130, XoTimedEntityController::TIME_STOP}, {7, 1.0f, 130, 100}, {7, -1.0f, -30, 0},
        {1, 1.0f, 50, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " speed " << c.speed << " t " << c.t);
        Probe probe;
        probe.SetRange(0, 100);
        probe.SetOutOfRange(c.mode);
        probe.SetSpeed(c.speed);
        EXPECT_EQ(probe._GetLocalTime(c.t), c.local);
    }
    Probe flat;
    // A range of a single time has no length to wrap by; a time outside it yields that one time.
    flat.SetRange(40, 40);
    EXPECT_EQ(flat._GetLocalTime(90), 40);
    Probe empty;
    // The order matters: the end of 5 is set below the start of 10, and the start is pulled down
    // to it so that the range does not run backwards.
    empty.SetStartTime(10);
    empty.SetEndTime(5);
    EXPECT_EQ(empty.GetStartTime(), 5) << "the start follows an end set below it";
}

TEST(TimedController, SetTimeShowsTheStateOfADisabledController)
{
    Bound b(0, 1000, 0);
    // The controller is not enabled, yet setting its time applies a state at once. In mode 0 with
    // forward speed, -50 lies before the range and is shown as the start, 0.
    b.probe->SetTime(-50);
    ASSERT_EQ(b.probe->applied.size(), 1u);
    EXPECT_EQ(b.probe->applied.back(), 0);
    b.probe->SetSpeed(-1.0f);
    // With the speed turned round, the same time gives TIME_STOP, so no update may reach the
    // entity and the count stays at 1.
    b.probe->SetTime(-50);
    EXPECT_EQ(b.probe->applied.size(), 1u) << "moving away from the range: nothing to show";

    // SetReversed sets the sign of the speed and does not flip it: -1 stays -1, and 2 becomes -2
    // however often the call is repeated.
    b.probe->SetReversed(true);
    EXPECT_FLOAT_EQ(b.probe->GetSpeed(), -1.0f);
    b.probe->SetSpeed(2.0f);
    b.probe->SetReversed(true);
    b.probe->SetReversed(true);
    EXPECT_FLOAT_EQ(b.probe->GetSpeed(), -2.0f);
}

TEST(EntityControllerTest, CollisionActions)
{
    Bound b(0, 1000, 1);
    b.probe->SetCollisionAction(CA_TOGGLE);
    b.entity->OnCollision(nullptr, nullptr, nullptr);
    EXPECT_TRUE(b.probe->IsEnabled());
    b.entity->OnCollision(nullptr, nullptr, nullptr);
    EXPECT_FALSE(b.probe->IsEnabled()) << "toggled twice: back to the first state";

    // Removal takes the entity out of its parent, which may hold the last reference. Without this
    // one the checks below could read a deleted entity.
    StrongPtr<XoEntity> keep(b.entity);
    b.probe->SetCollisionAction(CA_REMOVE);
    b.entity->OnCollision(nullptr, nullptr, nullptr);
    EXPECT_EQ(b.entity->GetParent(), nullptr);
    EXPECT_EQ(b.root->GetChildCount(), 0);
    b.probe->SetCollisionAction(CA_NONE);
}

// A position track along x and on to z, a quarter turn about y and a scale
// from 1 to 3, all over 0..2000 ms.
struct KeyFrameScene {
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoEntity* entity = new XoEntity("ship", root);
    StrongPtr<XoVectorTrack> position = new XoVectorTrack;
    StrongPtr<XoQuatTrack> rotation = new XoQuatTrack;
    StrongPtr<XoFloatTrack> scaling = new XoFloatTrack;
    StrongPtr<XoKeyFrameController> controller = new XoKeyFrameController;

    // Keys go in first and each track is precalculated after its last key, before the controller
    // takes it. The controller gets no range of its own here; it takes one from the tracks when
    // enabled.
    KeyFrameScene()
    {
        position->SetValue(0, Vector3(0, 0, 0));
        position->SetValue(1000, Vector3(10, 0, 0));
        position->SetValue(2000, Vector3(10, 0, 10));
        position->Precalc();
        rotation->SetValue(0, Quaternion::I);
        rotation->SetValue(2000, Quaternion::RotationY(zephTypes::HALF_PI_F));
        rotation->Precalc();
        scaling->SetValue(0, 1.0f);
        scaling->SetValue(2000, 3.0f);
        scaling->Precalc();
        controller->SetPositionTrack(position);
        controller->SetRotationTrack(rotation);
        controller->SetScalingTrack(scaling);
        entity->SetController(controller);
    }
};

TEST(KeyFrameController, MovesTheEntityAlongItsTracksOverEngineFrames)
{
    KeyFrameScene s;
    FixedFrames frames(250);
    ASSERT_TRUE(s.controller->Enable());
    EXPECT_EQ(s.controller->GetStartTime(), 0);
    EXPECT_EQ(s.controller->GetEndTime(), 2000) << "the range of the tracks";

    // After one frame the clock is at 250 ms, a quarter of the first segment: 10 * 0.25 = 2.5.
    frames.Run();
    EXPECT_TRUE(Near(s.entity->GetPosition(), Vector3(2.5f, 0, 0)));
    // Six frames make 1500 ms. The position is half way along the second segment, z = 5, and the
    // scale is 1 + 2 * 0.75 = 2.5.
    frames.Run(5);
    EXPECT_TRUE(Near(s.entity->GetPosition(), Vector3(10, 0, 5)));
    EXPECT_NEAR(s.entity->GetTransform().GetDeformationMatrix().m[0].x, 2.5f, 1e-5f);
    // Three quarters of the time give three quarters of the quarter turn. Vectors are rows
    // multiplied from the left, so the z axis times the matrix is the expected direction.
    const Quaternion half = Quaternion::RotationY(zephTypes::HALF_PI_F * 0.75f);
    EXPECT_TRUE(Near(s.entity->GetDirection(), Vector3(0, 0, 1) * half.GetMatrix(), 1e-4f));

    frames.Run(3); // 2250: wraps by 2001 to 249
    EXPECT_TRUE(Near(s.entity->GetPosition(), Vector3(2.49f, 0, 0), 1e-4f));
    s.controller->Disable();
}

TEST(KeyFrameController, EnableNeedsAnEntityAndATrack)
{
    // This controller has a track but no entity; the scene below has the entity but loses its
    // tracks. Each lacks one of the two things that Enable needs.
    StrongPtr<XoKeyFrameController> lone = new XoKeyFrameController;
    lone->SetPositionTrack(new XoVectorTrack);
    EXPECT_FALSE(lone->Enable()) << "no entity";

    KeyFrameScene s;
    s.controller->SetPositionTrack(nullptr);
    s.controller->SetRotationTrack(nullptr);
    s.controller->SetScalingTrack(nullptr);
    EXPECT_FALSE(s.controller->Enable()) << "no track";
    StrongPtr<XoTextTrack> text = new XoTextTrack;
    text->SetText(500, "door");
    text->SetText(700, "bell");
    s.controller->SetTextTrack(text);
    // The range follows the text keys, 500 to 700, so a text track counts like the others when the
    // range is worked out.
    ASSERT_TRUE(s.controller->Enable()) << "a text track will do";
    EXPECT_EQ(s.controller->GetStartTime(), 500);
    EXPECT_EQ(s.controller->GetEndTime(), 700);
    s.controller->Disable();
}

TEST(KeyFrameController, StoredFormsOldAndNew)
{
    KeyFrameScene s;
    // The stored range differs from the 0 to 2000 of the tracks, so a reader that worked the range
    // out again would fail. The two modes differ as well, which shows up a swap of before and
    // after.
    s.controller->SetStartTime(100);
    s.controller->SetEndTime(1900);
    s.controller->SetOutOfRangeBefore(3);
    s.controller->SetOutOfRangeAfter(0);
    s.controller->SetSpeed(-1.5f);
    s.controller->SetTime(300);
    StrongPtr<XoTextTrack> text = new XoTextTrack;
    text->SetText(10, "go");
    s.controller->SetTextTrack(text);

    StrongPtr<XoStreamed> back = tracktest::Read(tracktest::Write(s.controller));
    auto* read = zeph_cast<XoKeyFrameController>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetStartTime(), 100);
    EXPECT_EQ(read->GetEndTime(), 1900);
    EXPECT_EQ(read->GetOutOfRangeBefore(), 3);
    EXPECT_EQ(read->GetOutOfRangeAfter(), 0);
    EXPECT_FLOAT_EQ(read->GetSpeed(), -1.5f);
    EXPECT_EQ(read->GetTime(), 300);
    ASSERT_NE(read->GetPositionTrack(), nullptr);
    EXPECT_TRUE(read->GetPositionTrack()->Compare(s.position));
    ASSERT_NE(read->GetRotationTrack(), nullptr);
    EXPECT_TRUE(read->GetRotationTrack()->Compare(s.rotation));
    ASSERT_NE(read->GetScalingTrack(), nullptr);
    EXPECT_TRUE(read->GetScalingTrack()->Compare(s.scaling));
    ASSERT_NE(read->GetTextTrack(), nullptr);
    // The only key is at 10, and asking at 20 still gives its text: a text holds on after its key.
    EXPECT_STREQ(read->GetTextTrack()->GetText(20), "go");

    // The oldest layout: range and modes, speed and text before the tracks.
    struct Legacy : XoKeyFrameController {
        bool WriteToStream(XoStream* stream, uint32_t flags) override
        {
            // Bit 2 of the flags is cleared for the base class, so that it leaves out the data
            // which this layout stores in its own way. Without that bit in the caller's flags
            // there is nothing more to write.
            XoTimedEntityController::WriteToStream(stream, flags & ~2u);
            if (!(flags & 2))
                return true;
            // The track is written as an object before the chunk opens, because the chunk holds
            // only references to its tracks.
            stream->WriteObject(GetPositionTrack());
            stream->StartChunk(kInfoRangeChunk, "old");
            // The end comes before the start: 700 and 200 are read as the range 200 to 700. Then
            // follow the modes before and after, 1 and 3.
            for (int32_t v : {700, 200, 1, 3})
                stream->WriteInt(v);
            stream->WriteFloat(0.5f);
            // Null references keep the place of the absent text and tracks. Leaving one out would
            // shift what follows, and the position track would be read from the wrong place.
            stream->WriteReference(nullptr);
            stream->WriteReference(GetPositionTrack());
            stream->WriteReference(nullptr);
            stream->WriteReference(nullptr);
            stream->WriteByte(0);
            return stream->EndChunk();
        }
    };
    // Only writing is overridden, so reading back goes through the code of XoKeyFrameController
    // itself and tests how it takes the older layout.
    StrongPtr<Legacy> legacy = new Legacy;
    legacy->SetPositionTrack(s.position);
    back = tracktest::Read(tracktest::Write(legacy));
    read = zeph_cast<XoKeyFrameController>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetStartTime(), 200);
    EXPECT_EQ(read->GetEndTime(), 700);
    EXPECT_EQ(read->GetOutOfRangeBefore(), 1);
    EXPECT_EQ(read->GetOutOfRangeAfter(), 3);
    EXPECT_FLOAT_EQ(read->GetSpeed(), 0.5f);
    ASSERT_NE(read->GetPositionTrack(), nullptr);
    EXPECT_EQ(read->GetPositionTrack()->GetKeyCount(), 3);
}

// A path along +x: (0,0,0) at `start`, (10,0,0) at `start` + 1000.
struct PathScene {
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoEntity* entity = new XoEntity("walker", root);
    StrongPtr<XoVectorTrack> path = new XoVectorTrack;
    StrongPtr<XoPathController> controller = new XoPathController;

    explicit PathScene(int32_t start = 0, int32_t length = 1000)
    {
        path->SetValue(start, Vector3(0, 0, 0));
        path->SetValue(start + length, Vector3(10, 0, 0));
        path->Precalc();
        controller->SetPath(path);
        entity->SetController(controller);
    }
    // The track has a single key at time 0. The tests that depend on its value set the time to 0,
    // where the track gives exactly that key.
    void Waypoint(float w)
    {
        StrongPtr<XoFloatTrack> waypoints = new XoFloatTrack;
        waypoints->SetValue(0, w);
        controller->SetWaypoints(waypoints);
    }
};

TEST(PathController, WalksThePathOverEngineFramesFacingAlongIt)
{
    PathScene s;
    FixedFrames frames(100);
    ASSERT_TRUE(s.controller->Enable());
    EXPECT_EQ(s.controller->GetEndTime(), 1000);
    // Three frames of 100 ms reach 300 ms of 1000, so x = 3. The rows of the rotation matrix are
    // the entity's axes, and row 2 is its z axis.
    frames.Run(3);
    EXPECT_TRUE(Near(s.entity->GetPosition(), Vector3(3, 0, 0)));
    EXPECT_TRUE(Near(s.entity->GetTransform().GetRotationMatrix().m[2], Vector3(1, 0, 0)))
        << "the z axis points along the path";
    s.controller->Disable();

    const struct {
        const char* name;
        bool flip;
        XoPathController::axis_t axis;
        int row;
        Vector3 along;
    } cases[] = {
        {"flipped", true, XoPathController::AXIS_Z, 2, Vector3(-1, 0, 0)},
        {"x axis", false, XoPathController::AXIS_X, 0, Vector3(1, 0, 0)},
        {"y axis", false, XoPathController::AXIS_Y, 1, Vector3(1, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PathScene p;
        p.controller->SetFollowFlip(c.flip);
        p.controller->SetFollowAxis(c.axis);
        // Setting the time on a controller that is not enabled poses the entity at once, so no
        // frames are needed here. The path is straight, so any time within it would give the same
        // direction.
        p.controller->SetTime(400);
        EXPECT_TRUE(Near(p.entity->GetTransform().GetRotationMatrix().m[c.row], c.along));
    }
}

TEST(PathController, WaypointsRetimeThePath)
{
    // Only the fraction of a waypoint counts, taken upwards for negative values: 1.25 - 1 and
    // -0.75 + 1 are both 0.25. All three therefore land at 250 ms of 1000, at x = 2.5.
    for (const float w : {0.25f, 1.25f, -0.75f}) {
        SCOPED_TRACE(w);
        PathScene s;
        s.Waypoint(w);
        s.controller->SetTime(0);
        EXPECT_TRUE(Near(s.entity->GetPosition(), Vector3(2.5f, 0, 0)));
    }
    // The waypoint scales the length alone: half of a path that starts at
    // 1000 ms is its time 1000, the start, as stored paths were made.
    PathScene late(1000, 2000);
    // 0.5 * 2000 = 1000 is used as the path time as it is. Adding the start would give 2000 and x
    // = 5 instead.
    late.Waypoint(0.5f);
    late.controller->SetTime(0);
    EXPECT_TRUE(Near(late.entity->GetPosition(), Vector3(0, 0, 0)));
}

TEST(PathController, BankingIsLimitedFromAboveOnly)
{
    // The return value tells whether the amount was changed: 0.00001 is too close to the default
    // to count, while 0.5 does.
    EXPECT_FALSE(XoPathController().SetBankAmount(0.00001f));
    XoPathController bank;
    EXPECT_TRUE(bank.SetBankAmount(0.5f));
    EXPECT_FLOAT_EQ(bank.GetBankAmount(), 0.5f);

    // An S-bend: the sideways acceleration points one way in the first half
    // and the other way in the second.
    StrongPtr<XoGroup> root = new XoGroup("root");
    XoEntity* entity = new XoEntity("car", root);
    StrongPtr<XoVectorBezierTrack> path = new XoVectorBezierTrack;
    path->SetValue(0, Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(60, 0, 10));
    path->SetValue(1000, Vector3(0, 0, 10), Vector3(60, 0, 10), Vector3(0, 0, 0));
    path->Precalc();
    StrongPtr<XoPathController> controller = new XoPathController;
    controller->SetPath(path);
    controller->SetBankAmount(0.5f);
    entity->SetController(controller);

    // These note whether the samples went past 1 and below -1. Without them a gentler path would
    // pass without ever testing the limit.
    bool clamped = false;
    bool below = false;
    for (const int32_t t : {250, 750}) {
        SCOPED_TRACE(t);
        int32_t hint = 0;
        float f = 0.0f;
        // The search yields the key and the fraction within its segment, and both derivatives
        // below are taken at that same point.
        ASSERT_TRUE(path->FindKeyTime(t, hint, f));
        const Vector3 d = path->_InterpolateD1(hint, f);
        DTransform facing;
        // The expected rotation is built apart from the controller: first the facing along the
        // path's tangent, without any roll.
        facing.SetDirection(d);
        const Matrix33 r = facing.GetRotationMatrix();
        // The acceleration along the facing's x axis is the sideways pull, and its sign tells to
        // which side the path bends.
        const float c = path->_InterpolateD2(hint, f) ^ r.m[0];
        clamped = clamped || c > 1.0f;
        below = below || c < -1.0f;
        // The pull is cut at 1 but not at -1, then scaled by the bank amount into an angle in
        // radians. A pull of 3 would roll by 0.5, a pull of -3 by -1.5.
        const Matrix33 m = Quaternion::FromAxisAngle(d.Normalized(), std::min(c, 1.0f) * 0.5f).GetMatrix();
        controller->SetTime(t);
        // With row vectors the left factor acts first: the entity is turned to face along the
        // path, then rolled about that direction. The other order would give a different pose.
        EXPECT_TRUE(NearM(entity->GetTransform().GetRotationMatrix(), r * m));
    }
    EXPECT_TRUE(clamped && below) << "the bend must lean past both limits";
}

TEST(PathController, StoredFormKeepsTracksOptionsAndEnabled)
{
    PathScene s;
    s.Waypoint(0.5f);
    s.controller->SetFollowFlip(true);
    s.controller->SetFollowAxis(XoPathController::AXIS_X);
    s.controller->SetBankAmount(0.25f);
    StrongPtr<XoStreamed> back = tracktest::Read(tracktest::Write(s.controller));
    auto* read = zeph_cast<XoPathController>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->GetFollow());
    EXPECT_TRUE(read->GetFollowFlip());
    EXPECT_EQ(read->GetFollowAxis(), XoPathController::AXIS_X);
    EXPECT_FLOAT_EQ(read->GetBankAmount(), 0.25f);
    ASSERT_NE(read->GetPath(), nullptr);
    EXPECT_TRUE(read->GetPath()->Compare(s.path));
    ASSERT_NE(read->GetWaypoints(), nullptr);
    // Waypoints and scaling are both float tracks, so this makes sure that the stored waypoints do
    // not come back as scaling.
    EXPECT_EQ(read->GetScalingTrack(), nullptr);
}

TEST(LookAtController, TurnsTowardsItsTargetUntilTheTargetGoes)
{
    StrongPtr<XoGroup> root = new XoGroup("root");
    auto* eye = new XoEntity("eye", root);
    auto* target = new XoEntity("target", root);
    target->MoveTo(0, 0, 5);
    StrongPtr<XoLookAtController> look = new XoLookAtController;
    eye->SetController(look);
    EXPECT_FALSE(look->Enable()) << "no target";
    look->SetLookAt(target);
    ASSERT_TRUE(look->Enable());

    FixedFrames frames(16);
    target->MoveTo(5, 0, 0);
    frames.Run();
    EXPECT_TRUE(Near(eye->GetDirection(), Vector3(1, 0, 0)));
    // Moving the root carries the target to (5, 0, -5) in the world. The eye then leaves the root
    // and keeps its local position, now the world origin, so comparing local positions would still
    // give the x direction.
    root->MoveTo(0, 0, -5);
    // The root's reference goes when the eye loses its parent, so this one has to be taken before
    // that.
    StrongPtr<XoEntity> keep(eye);
    eye->SetParent(nullptr);
    frames.Run();
    EXPECT_TRUE(Near(eye->GetDirection(), Vector3(5, 0, -5).Normalized()))
        << "world positions on both sides";

    // Standing on the target gives no direction to turn to.
    const Vector3 facing = eye->GetDirection();
    // The root stands at z = -5, so a local z of 5 puts the target at the world origin, where the
    // eye is. The difference is a zero vector and the last facing must stay.
    target->MoveTo(0, 0, 5);
    keep->MoveTo(0, 0, 0);
    frames.Run();
    EXPECT_TRUE(Near(eye->GetDirection(), facing));

    target->SetParent(nullptr); // deleted: the safe pointer lets go
    EXPECT_EQ(look->GetLookAt(), nullptr);
    // A new direction is set by hand, so that a controller still turning towards the old place
    // would show. The frame must leave it as it is although the controller is still enabled.
    eye->SetDirection(Vector3(0, 1, 0));
    frames.Run();
    EXPECT_TRUE(Near(eye->GetDirection(), Vector3(0, 1, 0))) << "no target, no turn";
    look->Disable();
}

} // namespace
