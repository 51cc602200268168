// The trigger commands, through HxTriggers::Event as the user's
// "HXTRIGGER " and as trigger texts run them: animations (key frames, a
// video texture's player, vertex-frame geometry), the avatar's camera (the
// test puppet), showing and hiding with requesters, loading, sound through
// the recording sound device, floors switched off, the background, files
// written only into the project folder, and the unknown words.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/kernel/ZephClasses.h"
#include "core/render/XoAVTexture.h"
#include "core/render/XoAnimatedGeometry.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoMaterialProperty.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoOnDemand.h"
#include "core/testing/RecordingSoundDevice.h"
#include "framework/ProjectFiles.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/tests/support/WorldTestSupport.h"
#include "framework/user/HxUser.h"
#include "framework/world/XoShowRequestCounter.h"

using worldtest::MakeCube;
using worldtest::Tag;
using zephTypes::Vector3;

// Runs command texts against small scenes and checks the result, the changed entities, the debug
// lines and the transcript. A test usually builds a model, passes it through Load and then looks
// its entities up by name, because the loaded tree and not the built one is in the scene. The
// video case attaches its model directly and so keeps using its own pointers. What the texture
// does to its player is seen through a call list shared by all fake players. The last test needs
// no scene and asks HxProjectFilePath directly.
ZEPH_CLASS_DESC(FakeVideoPlayer)

// A video player that writes down what it is told.
class FakeVideoPlayer : public XoAVPlayer {
    ZEPH_DECLARE_CLASS(FakeVideoPlayer)

    static std::vector<std::string>& Calls()
    {
        // One list for the whole class, because the texture makes the player itself and the test
        // never holds it. It outlives the players, so a test has to clear it before the calls it
        // wants to see.
        static std::vector<std::string> calls;
        return calls;
    }
    // Succeeds without opening anything, so the clip named by the test need not exist.
    bool DoLoad(const char*) override { return true; }
    void SetLoop(bool loop) override { Calls().push_back(loop ? "loop on" : "loop off"); }
    bool IsPlaying() override { return playing; }
    bool ReservedAV1(int32_t) override { return false; }
    bool SetTargetTexture(XoTexture*) override { return true; }
    bool GetVideoSize(int32_t&, int32_t&) override { return false; }
    bool CopyFrame(zephTypes::DBitmap&) override { return false; }
    bool Play() override { return Say("play", true); }
    bool Pause() override { return Say("pause", false); }
    bool Continue() override { return Say("continue", true); }
    bool Stop() override { return Say("stop", false); }
    void ReservedAV2(int32_t) override {}
    void Mute() override {}
    void Unmute() override {}
    float GetVolume() override { return 0.0f; }
    bool SetVolume(float) override { return true; }
    int32_t GetPosition() override { return 0; }
    bool SetPosition(int32_t ms) override
    {
        Calls().push_back("position " + std::to_string(ms));
        return true;
    }
    int32_t GetDuration() override { return 0; }

    // Set by the four calls that go through Say and returned by IsPlaying. It carries over from
    // one command to the next.
    bool playing = false;

private:
    // Notes the word, takes over the new playing state and reports success, so the player never
    // refuses a call.
    bool Say(const char* what, bool now_playing)
    {
        Calls().push_back(what);
        playing = now_playing;
        return true;
    }
};
ZEPH_IMPLEMENT_CLASS(FakeVideoPlayer, XoAVPlayer, "Fake video player", "HxCore Test")

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = false, .screenshots = ZEPH_SCREENSHOT_DIR});

class TriggerCommands : public worldtest::WorldSession {
protected:
    // The entity stands for the one whose trigger fired; null means that the command comes from no
    // entity.
    bool Run(const char* command, XoEntity* entity = nullptr) { return triggers_->Event(entity, command); }
    HxPuppet* Avatar() const { return session_.User()->GetPuppet(); }
    // Null when the name is not found or the entity has no key-frame controller. The callers use
    // the result unchecked, so they must name an animated entity, and one whose name is unique in
    // the scene.
    XoKeyFrameController* Controller(const char* name) const
    {
        XoEntity* e = Find(name);
        return e ? zeph_cast<XoKeyFrameController>(e->GetController()) : nullptr;
    }
};

// A vertex-frame animation of two frames.
XoAnimatedGeometry* MakeMorph(const char* name, XoGroup* parent)
{
    auto* morph = new XoAnimatedGeometry;
    morph->SetName(name);
    // Both frames hold the same triangle, moved from z = 0 to z = 1. Frame 0 is thus the start and
    // frame 1 the end.
    for (float z : {0.0f, 1.0f}) {
        StrongPtr<XoVertexData> frame = new XoVertexData;
        frame->SetVertexCount(3);
        frame->GetVectors()[0] = Vector3(0, 0, z);
        frame->GetVectors()[1] = Vector3(1, 0, z);
        frame->GetVectors()[2] = Vector3(0, 1, z);
        frame->SetGeomType(VD_GEOM_TRIANGLES);
        morph->Add(frame);
    }
    // The parent keeps the geometry from here on; the returned pointer is good only as long as the
    // parent holds it.
    morph->SetParent(parent);
    return morph;
}

} // namespace

TEST_F(TriggerCommands, KeyFramesOnTheNamedEntityOrEverywhere)
{
    StrongPtr<XoGroup> model = new XoGroup("house");
    // Two entities are called "door", one under the hall and one under the attic. The test reaches
    // them through their parents, as a search by name alone could not tell them apart.
    auto* hall = new XoGroup("hall", model);
    worldtest::Animate(MakeCube("door", hall, 1.0f), 1000);
    worldtest::Animate(MakeCube("window", model, 1.0f), 1000);
    auto* attic = new XoGroup("attic", model);
    worldtest::Animate(MakeCube("door", attic, 1.0f), 1000);
    ASSERT_NE(Load(model, "house.tre"), nullptr);
    XoEntity* hall_entity = Find("hall");
    auto* hall_door = zeph_cast<XoKeyFrameController>(hall_entity->FindChildByName("door")->GetController());
    auto* attic_door =
        zeph_cast<XoKeyFrameController>(Find("attic")->FindChildByName("door")->GetController());

    EXPECT_TRUE(Run("startkf door and more", hall_entity)) << "only the first word";
    EXPECT_TRUE(hall_door->IsEnabled()) << "the triggering entity's own door";
    EXPECT_FALSE(attic_door->IsEnabled());
    EXPECT_FALSE(Controller("window")->IsEnabled());

    // The star takes every animated entity of the scene, and no triggering entity is needed.
    EXPECT_TRUE(Run("startkf *"));
    EXPECT_TRUE(attic_door->IsEnabled());
    EXPECT_TRUE(Controller("window")->IsEnabled());

    EXPECT_TRUE(Run("stopkf window"));
    EXPECT_FALSE(Controller("window")->IsEnabled());
    EXPECT_FALSE(Run("startkf nothing"));
    EXPECT_TRUE(record_->Has("DEBUG startkf: no entities named nothing on scene"));
    // The window is not below the hall, so the search goes on over the whole scene. The command
    // still succeeds and only leaves a note.
    EXPECT_TRUE(Run("startkf window", hall_entity));
    EXPECT_TRUE(record_->Has("DEBUG startkf: searching entire scene for window on hall"));
}

TEST_F(TriggerCommands, StartAtTheEndThenToggle)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    XoGeometry* cube = MakeCube("door", model, 1.0f);
    // The animation lasts 200 ms.
    worldtest::Animate(cube, 200);
    // The trigger names no target, which is what the Select at the end of this test relies on.
    Tag(cube, "HxTrigger select togglekf");
    ASSERT_NE(Load(model, "door.tre"), nullptr);
    XoKeyFrameController* door = Controller("door");
    ASSERT_TRUE(Run("startkf door"));
    // A frame is 20 ms, so 20 frames make 400 ms, twice the length of the animation.
    Frames(20);
    EXPECT_FALSE(door->IsEnabled()) << "held at its end";
    EXPECT_EQ(door->GetTime(), 200);
    // The command reports success because it found its target, even though the door stays where it
    // is.
    EXPECT_TRUE(Run("startkf door"));
    EXPECT_FALSE(door->IsEnabled()) << "not restarted at the end";
    EXPECT_TRUE(Run("togglekf door"));
    EXPECT_TRUE(door->IsEnabled());
    EXPECT_TRUE(door->GetReversed()) << "back the way it came";
    Frames(20);
    EXPECT_EQ(door->GetTime(), 0);
    // Now at time 0 and still reversed, the door is turned forwards again. The frames that follow
    // take it back to its end, so the last toggle has to reverse it.
    EXPECT_TRUE(Run("togglekf door"));
    EXPECT_FALSE(door->GetReversed());
    Frames(20);
    // The word alone at the end of a trigger text: the entity itself.
    EXPECT_TRUE(triggers_->Select(Find("door")));
    EXPECT_TRUE(door->IsEnabled());
    EXPECT_TRUE(door->GetReversed());
}

TEST_F(TriggerCommands, TheTenModes)
{
    // Must come before the texture loads its clip, since the texture can only obtain a player
    // class that is registered.
    zeph_RegisterClass(&FakeVideoPlayer::_CD);
    StrongPtr<XoGroup> model = new XoGroup("m");
    XoKeyFrameController* kf = worldtest::Animate(MakeCube("kf", model, 1.0f), 1000);
    XoGeometry* screen = MakeCube("screen", model, 1.0f);
    StrongPtr<XoAVTexture> video = new XoAVTexture;
    ASSERT_TRUE(video->Load("clip.avi")) << "the fake player is obtained";
    StrongPtr<XoTextureProperty> textures = new XoTextureProperty;
    textures->SetMap(0, video);
    screen->CreateRenderState()->SetRenderProperty(textures);
    XoAnimatedGeometry* morph = MakeMorph("morph", model);
    (void)kf;
    // Attached as it is: a video texture is no file content.
    scene_->AttachTree(model);

    // One command with what it should do to three targets: a key-frame controller, a video player
    // and a vertex-frame geometry.
    struct Case {
        const char* command;
        // The key-frame controller after the command (from time 0, then
        // from time 500): enabled, reversed, out-of-range mode.
        bool enabled_at_0, enabled_at_500, reversed;
        // The loop sets the mode to 0 before each command. The looping commands leave 2 and the
        // ping-pong one leaves 3.
        int32_t range;
        // The player's calls in order, joined by blanks; an empty text means that the player was
        // not touched.
        const char* player;
        bool running_at_0;
        bool loop;
    };
    // The rows run in this order on one player, whose playing state is not reset in between. When
    // togglekf comes, resetkf has just paused it, hence "continue". The two reverse commands start
    // nothing at time 0, where there is nothing left to play backwards, but run from 500.
    const Case cases[] = {
        {"startkf", true, false, false, 0, "loop off play", true, false},
        {"reversekf", false, true, true, 0, "", false, false},
        {"reverseloopkf", false, true, true, 2, "", false, true},
        {"pingpongkf", true, true, false, 3, "loop on play", true, true},
        {"loopkf", true, true, false, 2, "loop on play", true, true},
        {"stopkf", false, false, false, 0, "stop", false, false},
        {"pausekf", false, false, false, 0, "pause", false, false},
        {"jumpkf", false, false, false, 0, "", false, false},
        {"resetkf", false, false, false, 0, "pause position 0", false, false},
        {"togglekf", true, true, true, 0, "continue", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (int32_t time : {0, 500}) {
            XoKeyFrameController* controller = Controller("kf");
            // Puts the controller back to a known state, or the direction and mode of the previous
            // command would show in this one.
            controller->Disable();
            controller->SetReversed(false);
            controller->SetOutOfRange(0);
            controller->SetTime(time);
            EXPECT_TRUE(Run((std::string(c.command) + " kf").c_str()));
            EXPECT_EQ(controller->IsEnabled(), time == 0 ? c.enabled_at_0 : c.enabled_at_500) << time;
            // Direction and mode are compared only for the start in the middle, at 500 of 1000 ms.
            if (time == 500) {
                EXPECT_EQ(controller->GetReversed(), c.reversed);
                // For these four commands the range column of the table is never compared.
                if (std::string(c.command) != "jumpkf" && std::string(c.command) != "stopkf" &&
                    std::string(c.command) != "pausekf" && std::string(c.command) != "resetkf") {
                    EXPECT_EQ(controller->GetOutOfRangeAfter(), c.range);
                }
            }
            controller->Disable();
        }

        FakeVideoPlayer::Calls().clear();
        EXPECT_TRUE(Run((std::string(c.command) + " screen").c_str()));
        std::string calls;
        // For resetkf the list holds "pause" and "position 0", which gives "pause position 0".
        for (const std::string& call : FakeVideoPlayer::Calls())
            calls += (calls.empty() ? "" : " ") + call;
        EXPECT_EQ(calls, c.player);

        morph->Stop();
        morph->SetFrame(0.0f);
        // Looping is switched off first, so a true value afterwards can only come from the
        // command.
        morph->SetLoop(false);
        morph->SetReversed(false);
        EXPECT_TRUE(Run((std::string(c.command) + " morph").c_str()));
        EXPECT_EQ(morph->IsRunning(), c.running_at_0);
        EXPECT_EQ(morph->GetLoop(), c.loop);
        morph->Stop();
    }
    // The geometry past its start: backwards and toggling.
    morph->SetFrame(1.0f);
    // From frame 0 the same command left the geometry standing; from frame 1 it has a way back to
    // run.
    EXPECT_TRUE(Run("reversekf morph"));
    EXPECT_TRUE(morph->IsRunning());
    EXPECT_TRUE(morph->GetReversed());
    morph->Stop();
    // Stopping kept the reversed direction, so toggling turns it forwards.
    EXPECT_TRUE(Run("togglekf morph"));
    EXPECT_FALSE(morph->GetReversed()) << "its direction flipped";
    morph->Stop();
    EXPECT_FALSE(Run("startkf", nullptr)) << "no entity, nothing to start";
}

TEST_F(TriggerCommands, TheAvatarsCamera)
{
    HxPuppet* avatar = Avatar();
    ASSERT_NE(avatar, nullptr);
    XoGroup* root = avatar->GetRoot();
    // The height of 1.5 is not 0, so a command that leaves the height alone can be told from one
    // that clears it.
    root->MoveTo(0.0f, 1.5f, -10.0f);
    // The numbers are thousandths of a scene unit, in the order x, z, height: "1000 2000 500"
    // gives x 1, z 2 and height 0.5. A number left out, or one that is nan, keeps the old value.
    // Each row starts from where the row before it ended.
    const struct {
        const char* command;
        Vector3 at;
    } moves[] = {
        {"setcampos 1000 2000", {1.0f, 1.5f, 2.0f}},
        {"setcampos 1000 2000 500", {1.0f, 0.5f, 2.0f}},
        {"setcampos -3000", {-3.0f, 0.5f, 2.0f}},
        {"setcampos nan 4000", {-3.0f, 0.5f, 4.0f}},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(m.command);
        EXPECT_TRUE(Run(m.command));
        EXPECT_FLOAT_EQ(root->GetPosition().x, m.at.x);
        EXPECT_FLOAT_EQ(root->GetPosition().y, m.at.y);
        EXPECT_FLOAT_EQ(root->GetPosition().z, m.at.z);
    }
    avatar->SetEyeHeight(1.7f);
    // Brings the eye height to 0, so the 1.7 found after the next command must have been set by
    // that command.
    EXPECT_TRUE(Run("setcamposfixed 0 0"));
    EXPECT_EQ(avatar->GetEyeHeight(), 0.0f);
    EXPECT_TRUE(Run("setcamoffset ")) << "the default";
    EXPECT_FLOAT_EQ(avatar->GetEyeHeight(), 1.7f);

    XoCamera* camera = avatar->GetCamera();
    // Degrees, held between 0.1 and 179: 500 becomes 179 and 0 becomes 0.1. An infinite value is
    // not held to the upper limit but gives 80.
    const struct {
        const char* command;
        double fov;
    } views[] = {{"camFOV 500", 179.0}, {"camFOV 0", 0.1}, {"camFOV 45", 45.0}, {"camFOV inf", 80.0}};
    for (const auto& v : views) {
        SCOPED_TRACE(v.command);
        EXPECT_TRUE(Run(v.command));
        EXPECT_NEAR(camera->GetFOV(), v.fov, 1e-5);
    }
    // In thousandths as well: 250 gives 0.25.
    EXPECT_TRUE(Run("clipNear 250"));
    EXPECT_NEAR(camera->GetNearDist(), 0.25, 1e-6);
    // Degrees in, radians out: the first number is the azimuth, 90 giving 1.5707964, and the third
    // the elevation, 10 giving 0.17453292. What the middle number does is not checked here.
    EXPECT_TRUE(Run("setcamrot 90 0 10"));
    EXPECT_NEAR(root->GetAz(), 1.5707964f, 1e-5f);
    EXPECT_NEAR(root->GetEl(), 0.17453292f, 1e-5f);
    // Unlike the positions, the speed is taken as it stands, without dividing by 1000.
    EXPECT_TRUE(Run("speed 0.25"));
    EXPECT_FLOAT_EQ(avatar->GetWalkSpeed(), 0.25f);
}

TEST_F(TriggerCommands, ShowRequestsAndFiles)
{
    StrongPtr<XoGroup> model = new XoGroup("m");
    Tag(MakeCube("lamp", model, 1.0f), "HxHide");
    XoGeometry* a = MakeCube("switch a", model, 1.0f);
    XoGeometry* b = MakeCube("switch b", model, 1.0f);
    (void)a;
    (void)b;
    auto* annex = new XoGroup("annex", model);
    Tag(annex, "HxHide");
    ASSERT_NE(Load(model, "lamps.tre"), nullptr);
    // This reference keeps the entity alive when it leaves its parent, so the test decides when it
    // is deleted.
    StrongPtr<XoEntity> first(Find("switch a"));
    XoEntity* second = Find("switch b");
    XoEntity* lamp = Find("lamp");

    EXPECT_TRUE(Run("exshow lamp", first));
    EXPECT_TRUE(Run("exshow lamp", second));
    EXPECT_TRUE(Run("exshow lamp", second)) << "a second request of the same requester counts once";
    EXPECT_FALSE(lamp->IsHidden());
    // Two requesters have asked for the lamp, the second one twice. One exhide takes back the
    // second's request completely, and only the first's is left.
    EXPECT_TRUE(Run("exhide lamp", second));
    EXPECT_FALSE(lamp->IsHidden()) << "the other request holds it";
    // Leaving the parent does not delete the entity yet; dropping the reference on the next line
    // does, and that takes its request away.
    first->SetParent(nullptr);
    first = nullptr;
    EXPECT_TRUE(lamp->IsHidden()) << "the last requester's deletion hides it";

    // An empty group with "exfile" loads that file when it is shown; the
    // scene converts what arrives.
    StrongPtr<XoGroup> wing = new XoGroup("wing");
    // Hidden only if the scene converter handles the tag, so its state shows whether the late file
    // was converted.
    Tag(MakeCube("hidden chair", wing, 1.0f), "HxHide");
    ASSERT_TRUE(worldtest::Save(wing, dir_ / "wing.tre"));
    Find("annex")->SetProperty("exfile", (dir_ / "wing.tre").c_str());
    EXPECT_TRUE(Run("exshow annex"));
    // Looked up without running a frame: the file is loaded within the command itself.
    XoEntity* loaded = Find("annex")->FindChildByName("hidden chair");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsHidden()) << "converted";
    EXPECT_FALSE(Find("annex")->IsHidden());

    EXPECT_TRUE(Run("invisible lamp"));
    // The lamp was just made invisible, so toggling shows it.
    EXPECT_TRUE(Run("togglevisible lamp"));
    EXPECT_FALSE(lamp->IsHidden());
    EXPECT_TRUE(Run("ivinvisible m"));
    EXPECT_FALSE(Find("m")->IsHidden()) << "a named group's passing children change";
}

TEST_F(TriggerCommands, LoadingAndUnloading)
{
    ASSERT_TRUE(worldtest::Save(StrongPtr<XoGroup>(new XoGroup("shed")), dir_ / "shed.tre"));
    EXPECT_TRUE(Run("load shed.tre"));
    // The loaded group is found under the file name, not under "shed", the name of the saved root.
    ASSERT_NE(zeph_cast<XoGroup>(Find("shed.tre")), nullptr);
    const int32_t count = scene_->GetWorld()->GetChildCount();
    EXPECT_TRUE(Run("load shed.tre")) << "present: nothing loaded";
    EXPECT_EQ(scene_->GetWorld()->GetChildCount(), count);
    EXPECT_TRUE(Run("unload shed.tre"));
    EXPECT_EQ(Find("shed.tre"), nullptr);
    EXPECT_FALSE(Run("unload shed.tre"));
    EXPECT_TRUE(Run("toggleload shed.tre"));
    EXPECT_NE(Find("shed.tre"), nullptr);
    // The file name is whatever follows the last blank, here nothing, so the command fails and the
    // loaded shed stays.
    EXPECT_FALSE(Run("load shed.tre ")) << "what is left after the last blank";
    // By the same rule only the last word counts. The shed is present, so toggling unloads it.
    EXPECT_TRUE(Run("toggleload nothing.tre shed.tre"));
    EXPECT_EQ(Find("shed.tre"), nullptr);

    // Spread over 0x1000 ms.
    StrongPtr<XoGroup> house = new XoGroup("house");
    // Enough cubes that the loading can be spread over many frames.
    for (int i = 0; i < 2000; ++i)
        MakeCube(("c" + std::to_string(i)).c_str(), house, 1.0f);
    ASSERT_TRUE(house->SaveTree((dir_ / "house.tre").c_str(), 0x27 | 0x8000));
    EXPECT_TRUE(Run("asyncload house.tre 0x1000"));
    int frames = 0;
    // The limit of 400 frames, or 8000 ms, ends the wait if the file never arrives.
    while (!Find("house.tre") && frames < 400) {
        Frames(1);
        ++frames;
    }
    // 0x1000 is 4096 ms, about 205 frames of 20 ms. The bounds of 3800 and 4140 ms allow 190 to
    // 207 frames.
    EXPECT_GE(frames * 20, 3800);
    EXPECT_LE(frames * 20, 4140);
    EXPECT_TRUE(Run("asyncload house.tre")) << "present";
    EXPECT_EQ(scene_->GetQueuedLoadCount(), 0);
}

TEST_F(TriggerCommands, SoundThroughTheRecordingDevice)
{
    const std::string wave = dir_ / "ring.wav";
    // Makes a mono tone of 0.05 s with the sox command line tool; where sox is not installed the
    // test stops here.
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + wave + "' synth 0.05 sine 440").c_str()), 0);
    StrongPtr<XoGroup> model = new XoGroup("m");
    MakeCube("bell", model, 1.0f);
    ASSERT_NE(Load(model, "bell.tre"), nullptr);
    auto* device = zeph_cast<RecordingSoundDevice>(session_.User()->GetSpectator()->GetAudioDevice());
    ASSERT_NE(device, nullptr);
    // Throws away the calls made so far, so that the list read below holds only those of
    // playaudio.
    device->TakeCalls();

    EXPECT_TRUE(Run(("playaudio bell " + wave + " loop 3").c_str()));
    ASSERT_EQ(triggers_->GetAudioRecordCount(), 1);
    const HxTriggers::AudioRecord& record = triggers_->GetAudioRecordNo(0);
    EXPECT_TRUE(record.buffer.loop) << "the count only decides between once and looping";
    EXPECT_EQ(record.buffer.Get3DEntity(), Find("bell"));
    std::vector<std::string> calls = device->TakeCalls();
    ASSERT_EQ(calls.size(), 1u);
    // Searching backwards from position 0 finds the word only at the very start, so this compares
    // the beginning of the call.
    EXPECT_EQ(calls[0].rfind("PlaySound", 0), 0u);

    EXPECT_TRUE(Run(("playaudio bell " + wave + " once").c_str()));
    // Read again by its number after the second playaudio instead of through the reference taken
    // above.
    EXPECT_FALSE(triggers_->GetAudioRecordNo(0).buffer.loop);
    EXPECT_TRUE(Run(("playaudio NULL " + wave).c_str()));
    // An unknown entity leaves a debug line but the command still succeeds, whereas a sound file
    // that is not found, as at the end of this test, makes it fail.
    EXPECT_TRUE(Run(("playaudio ghost " + wave).c_str()));
    EXPECT_TRUE(record_->Has("DEBUG playaudio: object not found: ghost"));
    EXPECT_TRUE(Run("stopaudio bell"));
    EXPECT_FALSE(Run("stopaudio nobody"));
    EXPECT_TRUE(record_->Has("DEBUG stopaudio: no sound at object: nobody"));
    EXPECT_FALSE(Run("playaudio bell nowhere.wav"));
}

TEST_F(TriggerCommands, FloorsSwitchedOffAndOn)
{
    StrongPtr<XoGroup> model = new XoGroup("Floors");
    Tag(MakeCube("Stair", model, 1.0f), "HxIsFloor");
    ASSERT_NE(Load(model, "floors.tre"), nullptr);
    Vector3 point(0, 5, 0);
    EXPECT_EQ(collision_->CheckDown(point), Find("Stair"));

    // The target is a path of names from group to child; a slash and a blank separate them equally
    // well, as the enable below shows.
    EXPECT_TRUE(Run("disable Floors/Stair"));
    point = Vector3(0, 5, 0);
    EXPECT_EQ(collision_->CheckDown(point), nullptr) << "out of the floor test";
    EXPECT_TRUE(Run("enable Floors Stair"));
    point = Vector3(0, 5, 0);
    EXPECT_EQ(collision_->CheckDown(point), Find("Stair"));
    // With a triggering entity given, the debug line names it as the place where the search began.
    EXPECT_FALSE(Run("disable Floors/Attic", Find("Stair")));
    EXPECT_TRUE(record_->Has("DEBUG enable/disable: object Floors/Attic not found on Stair"));
    // A group passes it down its first children, where the volume is.
    EXPECT_TRUE(Run("disable ", Find("Floors")));
    // Floors was the triggering entity, yet the property is looked for on the cube below it.
    EXPECT_NE(Find("Stair")->FindPropertyPrefix("HxDisable"), nullptr);
}

TEST_F(TriggerCommands, TheBackground)
{
    // The numbers are red, blue and green in that order, while the colour is packed as alpha, red,
    // green, blue; "0 1 0" therefore gives 0xFF0000FF. Each is held between 0 and 1 and nan counts
    // as 0: in "0.5 nan 2" red becomes 0x80, blue 0 and green 0xFF, together 0xFF80FF00.
    const struct {
        const char* command;
        uint32_t argb;
    } cases[] = {
        {"background 1 0 0", 0xFFFF0000u},
        {"background 0 1 0", 0xFF0000FFu},
        {"background 0 0 1", 0xFF00FF00u},
        {"background 0.5 nan 2", 0xFF80FF00u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_TRUE(Run(c.command));
        EXPECT_EQ(session_.User()->GetSpectator()->GetViewport().GetBackgroundColor().argb, c.argb);
    }
}

TEST_F(TriggerCommands, DumpSceneWritesOnlyIntoTheProjectFolder)
{
    // The project folder lies inside the temporary one, so a file written a level or two too high
    // would turn up where the checks below look.
    const std::filesystem::path project = dir_.Path() / "project";
    std::filesystem::create_directories(project / "sub");
    // The group that dumpscene writes; the end of this test renames it and the command then fails.
    StrongPtr<XoGroup> model = new XoGroup("[Basebuild]");
    MakeCube("wall", model, 1.0f);
    XoGroup* tree = Load(model, "base.tre");
    ASSERT_NE(tree, nullptr);

    // Only the last part of the name counts, after either kind of slash and without blanks around
    // it: " sub/y.tre " becomes y.tre. A name such as ".." leaves no file name and is refused.
    // Every written name is used once, so no check can be met by an earlier row's file.
    const struct {
        const char* project_dir;
        const char* command;
        const char* written; // in the project folder, or null
    } cases[] = {
        {"", "dumpscene base.tre", nullptr},
        {"project", "dumpscene ..\\..\\x.tre", "x.tre"},
        {"project", "dumpscene ../../../outside.tre", "outside.tre"},
        {"project", "dumpscene  sub/y.tre ", "y.tre"},
        {"project", "dumpscene ..", nullptr},
        {"c:\\project", "dumpscene z.tre", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The word "project" stands for the real folder; the empty text and the drive path are
        // passed on unchanged and must be refused.
        const std::string dir = std::string(c.project_dir) == "project" ? project.string() : c.project_dir;
        session_.App()->GetVariables().SetVariable("ProjectDir", variant_t(dir.c_str()));
        EXPECT_EQ(Run(c.command), c.written != nullptr);
        if (c.written) {
            EXPECT_TRUE(std::filesystem::exists(project / c.written));
        }
    }
    EXPECT_TRUE(record_->Has("DEBUG project file base.tre refused: no ProjectDir"));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "x.tre"));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path().parent_path() / "outside.tre"));
    EXPECT_FALSE(std::filesystem::exists(project / "sub" / "y.tre"));

    // A link in the folder is never written through, whether it points out
    // of the folder or into it.
    session_.App()->GetVariables().SetVariable("ProjectDir", variant_t(project.string().c_str()));
    // Neither link has an existing target, so a write through one of them would create the target
    // and be noticed.
    std::filesystem::create_symlink(dir_.Path() / "elsewhere.tre", project / "link.tre");
    std::filesystem::create_symlink(project / "inner-target.tre", project / "inner.tre");
    EXPECT_FALSE(Run("dumpscene link.tre"));
    EXPECT_FALSE(Run("dumpscene inner.tre"));
    EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "elsewhere.tre"));
    EXPECT_FALSE(std::filesystem::exists(project / "inner-target.tre"));
    EXPECT_TRUE(record_->Has("DEBUG project file inner.tre refused: a link of that name exists")) << record_->Text();

    // Without the group, nothing.
    tree->FindChildByName("[Basebuild]")->SetName("renamed");
    EXPECT_FALSE(Run("dumpscene q.tre"));
}

TEST_F(TriggerCommands, AModelsDumpsLeaveTheProjectsFilesAlone)
{
    const std::filesystem::path project = dir_.Path() / "project";
    std::filesystem::create_directories(project);
    const std::filesystem::path outside = dir_.Path() / "outside.txt";
    // The stream is a temporary, so the file is closed and complete when the call returns.
    const auto put = [](const std::filesystem::path& file, const char* text) { std::ofstream(file) << text; };
    put(project / "project.db", "DATABASE");
    put(project / "CustomSettings.set", "Plugins=Audex\n");
    put(project / "old.tre", "OLD");
    put(outside, "OUTSIDE");
    // A link inside the project to a file outside it; overwriting "planted.tre" through the link
    // would change that outside file.
    std::filesystem::create_symlink(outside, project / "planted.tre");
    session_.App()->GetVariables().SetVariable("ProjectDir", variant_t(project.string().c_str()));

    StrongPtr<XoGroup> model = new XoGroup("[Basebuild]");
    XoEntity* cube = MakeCube("switch", model, 1.0f);
    // One select runs all six commands. The only one that may write comes last, so its file also
    // shows that the refusals before it did not stop the rest.
    Tag(cube, "HxTrigger1=select dumpscene project.db");
    Tag(cube, "HxTrigger2=select dumpscene CustomSettings.set");
    Tag(cube, "HxTrigger3=select dumpscene planted.tre");
    Tag(cube, "HxTrigger4=select dumpscene old.tre");
    Tag(cube, "HxTrigger5=select dumpscene ../CustomSettings.set");
    Tag(cube, "HxTrigger6=select dumpscene fresh.tre");
    ASSERT_NE(Load(model, "base.tre"), nullptr);
    triggers_->Select(Find("switch"));

    const auto read = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        // A missing file reads as an empty text and so fails the comparisons below, too.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(read(project / "project.db"), "DATABASE");
    EXPECT_EQ(read(project / "CustomSettings.set"), "Plugins=Audex\n");
    EXPECT_EQ(read(project / "old.tre"), "OLD") << "a model never replaces a file";
    EXPECT_EQ(read(outside), "OUTSIDE");
    // The link itself must also survive, not only the file it points to.
    EXPECT_TRUE(std::filesystem::is_symlink(project / "planted.tre"));
    EXPECT_TRUE(std::filesystem::file_size(project / "fresh.tre") > 0) << "a new scene file is written";
    EXPECT_TRUE(record_->Has("DEBUG project file project.db refused: only scene trees (.tre) are written"))
        << record_->Text();
    EXPECT_TRUE(record_->Has("DEBUG project file old.tre refused: a file of that name exists"));

    // Typed by the user, an old scene file may be replaced, a link still not.
    HxUser::OriginScope local(*session_.User(), HxOrigin::Local);
    // The scope object above makes commands count as the user's own until the end of the test, so
    // this and the following commands run under that origin.
    EXPECT_TRUE(Run("dumpscene old.tre"));
    EXPECT_NE(read(project / "old.tre"), "OLD");
    EXPECT_FALSE(Run("dumpscene planted.tre"));
    EXPECT_EQ(read(outside), "OUTSIDE");
    // The rule that only .tre files are written holds for the user as well.
    EXPECT_FALSE(Run("dumpscene project.db"));
    EXPECT_EQ(read(project / "project.db"), "DATABASE");
}

TEST_F(TriggerCommands, UnknownWordsAndTheUsersTexts)
{
    // Command words are matched with their case: "Startkf" and "exshoW" are unknown although
    // startkf and exshow exist. An empty command is reported in the same way.
    const char* unknown[] = {"frobnicate now", "xyz", "", "Startkf door", "exshoW"};
    for (const char* command : unknown) {
        SCOPED_TRACE(command);
        // Without this a line left by an earlier command could satisfy the check.
        record_->lines.clear();
        EXPECT_FALSE(Run(command));
        EXPECT_TRUE(record_->Has(std::string("DEBUG triggers: unhandled event: ") + command));
    }
    // Empties the transcript, so that the lines read below come from the three commands that
    // follow.
    session_.TakeTranscript();
    EXPECT_TRUE(Run("frontend hello there"));
    EXPECT_TRUE(Run("updateText room Kitchen"));
    EXPECT_TRUE(Run("anitexture water 3"));
    const std::vector<std::string> lines = session_.TakeTranscript();
    // Searches for the line instead of comparing the whole transcript, so other lines and their
    // order do not matter.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TEXT hello there"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TEXT PUPPET LOCATION room Kitchen"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "TEXT ANITEXTURE water 3"), lines.end());
    EXPECT_TRUE(Run("soloview 100 25 60 $$SCENE")) << "without a solo viewer handler it does nothing";
}

TEST(ProjectFilePath, OneNameInsideTheFolder)
{
    worldtest::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "Project");
    // The folder on disk is "Project". It is found in spite of the different case, and the
    // resulting path carries the spelling on disk.
    const std::string project = (dir.Path() / "project").string(); // another case
    // Folders in front of the name are dropped, whichever slash is used. A name ending in a slash
    // has nothing after it and is refused like an empty or null one.
    const struct {
        const char* name;
        const char* file; // null: refused
    } cases[] = {
        {"x.tre", "x.tre"},           {"..\\..\\x.tre", "x.tre"}, {"a/b/c.tre", "c.tre"},
        {"..", nullptr},              {".", nullptr},             {"dir/", nullptr},
        {"", nullptr},                {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "null");
        std::string path;
        EXPECT_EQ(HxProjectFilePath(project.c_str(), c.name, path), c.file != nullptr);
        if (c.file) {
            EXPECT_EQ(path, (dir.Path() / "Project" / c.file).string());
        }
    }
    std::string path;
    // The folder has to exist already; a missing or null folder is refused even with a good file
    // name.
    EXPECT_FALSE(HxProjectFilePath((dir.Path() / "missing").c_str(), "x.tre", path));
    EXPECT_FALSE(HxProjectFilePath(nullptr, "x.tre", path));
}
