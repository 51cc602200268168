// The laser pointer: its data written and read field by field, and a viewer
// (Anna, a scripted session whose client logs on to our session server on
// a loopback port) with Bob and Carol played on raw sockets: Anna's laser
// goes out as golden bytes, Bob's laser comes in onto his avatar, and broken
// or unknown data changes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/kernel/ZephPlugIns.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/multiuser/tests/MultiUserSupport.h"
#include "framework/onscreen/Hx2DInterFace.h"
#include "framework/scene/HxScene.h"
#include "framework/session/SessionPackets.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "framework/user/tests/PickScene.h"
#include "plugins/features/laser/HxLaserPointer.h"

using namespace hxsession;
using namespace mutest;
using hxfeatures::DecodeLaserState;
using hxfeatures::EncodeLaserState;
using hxfeatures::LaserState;
using nettest::Bytes;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

Bytes B(const PacketBytes& packet) { return Bytes(packet.begin(), packet.end()); }

const Bytes kUnset = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Target (1.5, -2, 3.25).
const Bytes kAtPoint = {1, 0, 0, 0, 0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x50, 0x40};

Bytes Of(const std::array<uint8_t, 16>& bytes) { return Bytes(bytes.begin(), bytes.end()); }

// The handler data of the laser's class in a received frame.
std::optional<HandlerData> LaserData(const std::optional<zephnet::Frame>& frame, Bytes& bytes)
{
    if (!frame)
        return std::nullopt;
    auto data = ReadHandlerData({frame->bytes.data(), static_cast<uint32_t>(frame->bytes.size()), frame->member});
    if (data)
        bytes.assign(data->data, data->data + data->size);
    return data;
}

int Lines(const std::vector<std::string>& lines, const std::string& text)
{
    int n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

} // namespace

TEST(LaserData, WrittenAndReadFieldByField)
{
    EXPECT_EQ(Of(EncodeLaserState(false, Vector3(1, 2, 3))), kUnset) << "no target: the unset words";
    EXPECT_EQ(Of(EncodeLaserState(true, Vector3(1.5f, -2.0f, 3.25f))), kAtPoint);

    LaserState state;
    ASSERT_TRUE(DecodeLaserState(kAtPoint.data(), 16, state));
    EXPECT_TRUE(state.target_set);
    EXPECT_EQ(state.target.x, 1.5f);
    EXPECT_EQ(state.target.y, -2.0f);
    EXPECT_EQ(state.target.z, 3.25f);
    ASSERT_TRUE(DecodeLaserState(kUnset.data(), 16, state));
    EXPECT_FALSE(state.target_set);

    // A flag of 1 with a coordinate that is no number counts as unset.
    Bytes broken = kAtPoint;
    const float inf = std::numeric_limits<float>::infinity();
    std::memcpy(&broken[8], &inf, 4);
    ASSERT_TRUE(DecodeLaserState(broken.data(), 16, state));
    EXPECT_FALSE(state.target_set);
    broken = kUnset;
    broken[0] = 1;
    ASSERT_TRUE(DecodeLaserState(broken.data(), 16, state));
    EXPECT_FALSE(state.target_set);
    broken = kAtPoint;
    broken[0] = 0;
    ASSERT_TRUE(DecodeLaserState(broken.data(), 16, state));
    EXPECT_FALSE(state.target_set);

    for (int32_t size : {0, 15, 17})
        EXPECT_FALSE(DecodeLaserState(kAtPoint.data(), size, state)) << size;
}

// Anna with a laser pointer and a wall 10 m ahead of her avatar; Bob, who
// introduces his avatar, and Carol, who does not.
struct LaserSession : ::testing::Test {
    AvatarClasses classes;
    Loopback session{{}, {"HELLO"}};
    RawMember bob{session.Server().Port(), "Bob"};
    RawMember carol{session.Server().Port(), "Carol"};
    HxMultiUser* client = session.Client();
    HxUser* user = nullptr;
    HxLaserPointer* laser = nullptr;
    HxPuppet* bobs = nullptr;
    uint32_t anna = 0;

    void SetUp() override
    {
        ASSERT_NE(zeph_LoadPlugIn("HxFeatures"), nullptr);
        ASSERT_TRUE(session.Logon());
        ASSERT_TRUE(session.FramesUntil([&] { return client->IsLoggedOn(); }));
        anna = client->GetOwnID();
        ASSERT_TRUE(bob.Expect(hxGetInfo));
        user = session.Session().User();
        // The test puppet stands at (0, 0, -10) looking along +z: the wall's
        // face is 10 m ahead, 4 m wide.
        picktest::Square(session.Session().World(), "Wall", 2.0f);
        session.Session().World()->UpdateBoundingVolume(XoProcess::KIND_VISUAL);
        StrongPtr<HxLaserPointer> added = zeph_create<HxLaserPointer>(&HxLaserPointer::_CD);
        user->AddInputHandler(added.get());
        laser = static_cast<HxLaserPointer*>(user->FindHandler(&HxLaserPointer::_CD));
        ASSERT_NE(laser, nullptr);
        bob.Send(anna, B(BuildUserInfo(bob.Id(), HxTestRemotePuppet::_ID, "Bob", "")));
        ASSERT_TRUE(session.FramesUntil([&] { return client->FindClientByID(bob.Id()) != nullptr; }));
        bobs = client->FindClientByID(bob.Id());
        session.Transcript();
    }
    void TearDown() override { client->Logoff(); }

    // Runs the lines and takes the transcript.
    std::vector<std::string> Run(const std::string& script)
    {
        const hxtest::ScriptResult result = session.Session().Run(script);
        EXPECT_TRUE(result.ok) << result.Text();
        return result.transcript;
    }
    void BobSends(int32_t kind, const Bytes& bytes)
    {
        bob.Send(anna, B(BuildHandlerData(HxLaserPointer::_ID, bob.Id(), kind, bytes.data(),
                                          static_cast<int32_t>(bytes.size()))));
    }
};

TEST_F(LaserSession, AnnasLaserGoesOutAsGoldenBytes)
{
    HxPuppet* own = user->GetPuppet();
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(laser->GetButton()->GetClickMessage(), "LASER ON");

    EXPECT_EQ(Lines(Run("LASER ON\nframes 1"), "consumed"), 1);
    Bytes bytes;
    auto sent = LaserData(bob.Expect(hxHandlerData), bytes);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->class_id, HxLaserPointer::_ID);
    EXPECT_EQ(sent->kind, hxfeatures::kLaserStateKind);
    EXPECT_EQ(bytes, kUnset);
    EXPECT_STREQ(laser->GetButton()->GetClickMessage(), "LASER OFF");
    EXPECT_EQ(laser->GetButton()->toolTipText, "Laser off");

    // The beam starts beside and below the eye and ends on the wall ahead.
    const HxLaserPointer::Laser* mine = laser->FindLaser(own);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(mine->group, nullptr);
    const Vector3 origin = mine->group->GetPosition();
    EXPECT_NEAR(origin.x, 0.2f, 1e-4f);
    EXPECT_NEAR(origin.y, own->GetEyeHeight() - 0.75f, 1e-4f);
    EXPECT_NEAR(origin.z, -9.8f, 1e-4f);
    EXPECT_NEAR(mine->length, 9.8f, 1e-3f);
    EXPECT_FALSE(mine->group->IsHidden());

    // Once on, a second "LASER ON" sends nothing.
    Run("LASER ON\nframes 2");
    EXPECT_TRUE(bob.NothingOf(hxHandlerData));

    // A press on nothing starts no hold; a release before 0.5 s places
    // nothing.
    Run("mouse 0.95 0.95\nbutton down 1\nframes 40\nbutton up 1");
    Run("mouse 0 0\nbutton down 1\nframes 20\nbutton up 1\nframes 1");
    EXPECT_FALSE(mine->target_set);
    EXPECT_TRUE(laser->GetSpotFace()->IsHidden());
    // The hold ends with its press: a later press on nothing charges
    // nothing (no spot at the mouse).
    Run("mouse 0 0\nbutton down 1\nframes 10\nbutton up 1\nmouse 0.95 0.95\nbutton down 1\nframes 10");
    EXPECT_TRUE(laser->GetSpotFace()->IsHidden());
    Run("button up 1\nframes 1");
    EXPECT_FALSE(mine->target_set);
    EXPECT_TRUE(bob.NothingOf(hxHandlerData));

    // Held 0.5 s on the wall: the spot charges at the mouse, then the
    // target is the point under the mouse.
    Run("mouse 0 0\nbutton down 1\nframes 10");
    EXPECT_FALSE(laser->GetSpotFace()->IsHidden());
    Run("frames 20\nbutton up 1\nframes 1");
    EXPECT_TRUE(laser->GetSpotFace()->IsHidden());
    ASSERT_TRUE(mine->target_set);
    sent = LaserData(bob.Expect(hxHandlerData), bytes);
    ASSERT_TRUE(sent);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(bytes, Of(EncodeLaserState(true, mine->target)));
    EXPECT_NEAR(mine->target.z, 0.0f, 1e-4f) << "on the wall's face";
    EXPECT_NEAR(mine->target.x, 0.0f, 1e-3f);
    user->GetCamera()->UpdateWorldSpace();
    EXPECT_NEAR(mine->target.y, user->GetCamera()->GetWorldPosition().y, 1e-3f) << "straight ahead of the eye";

    // Off: the empty kind, and the button back to "LASER ON".
    EXPECT_EQ(Lines(Run("LASER OFF"), "consumed"), 1);
    sent = LaserData(bob.Expect(hxHandlerData), bytes);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->kind, hxfeatures::kLaserGoneKind);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(laser->FindLaser(own), nullptr);
    EXPECT_STREQ(laser->GetButton()->GetClickMessage(), "LASER ON");
    EXPECT_EQ(Lines(Run("LASER sideways"), "consumed"), 0);
}

TEST_F(LaserSession, BobsLaserComesInAndBrokenDataChangesNothing)
{
    BobSends(hxfeatures::kLaserStateKind, kAtPoint);
    ASSERT_TRUE(session.FramesUntil([&] { return laser->FindLaser(bobs) != nullptr; }));
    const HxLaserPointer::Laser* his = laser->FindLaser(bobs);
    EXPECT_TRUE(his->target_set);
    EXPECT_EQ(his->target.x, 1.5f);
    EXPECT_EQ(his->target.z, 3.25f);
    session.Transcript();

    // 15 and 17 bytes, and Carol, who has no avatar here: one line each.
    const Bytes unset_target = kUnset;
    BobSends(hxfeatures::kLaserStateKind, Bytes(kUnset.begin(), kUnset.end() - 1));
    Bytes longer = kUnset;
    longer.push_back(0);
    BobSends(hxfeatures::kLaserStateKind, longer);
    carol.Send(anna, B(BuildHandlerData(HxLaserPointer::_ID, carol.Id(), hxfeatures::kLaserStateKind,
                                        kUnset.data(), 16)));
    BobSends(hxfeatures::kLaserGoneKind, {0});
    session.SomeFrames(20);
    const std::vector<std::string> lines = session.Transcript();
    EXPECT_EQ(Lines(lines, "laser data of 15 bytes"), 1);
    EXPECT_EQ(Lines(lines, "laser data of 17 bytes"), 1);
    EXPECT_EQ(Lines(lines, "laser data of 1 bytes"), 1);
    EXPECT_EQ(Lines(lines, "who has no avatar here"), 1);
    ASSERT_EQ(laser->GetLaserCount(), 1);
    EXPECT_TRUE(laser->FindLaser(bobs)->target_set);
    EXPECT_EQ(laser->FindLaser(bobs)->target.x, 1.5f);

    // An unset target keeps the earlier point but draws straight ahead.
    BobSends(hxfeatures::kLaserStateKind, unset_target);
    ASSERT_TRUE(session.FramesUntil([&] { return !laser->FindLaser(bobs)->target_set; }));
    EXPECT_EQ(laser->FindLaser(bobs)->target.x, 1.5f);

    // Gone: the record goes.
    BobSends(hxfeatures::kLaserGoneKind, {});
    ASSERT_TRUE(session.FramesUntil([&] { return laser->FindLaser(bobs) == nullptr; }));

    // Bob leaving takes his laser with him.
    BobSends(hxfeatures::kLaserStateKind, kUnset);
    ASSERT_TRUE(session.FramesUntil([&] { return laser->FindLaser(bobs) != nullptr; }));
    bob.Leave();
    ASSERT_TRUE(session.FramesUntil([&] { return laser->GetLaserCount() == 0; }));
}
