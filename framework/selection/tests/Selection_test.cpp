// The selection screens without pictures: bodies handed over at once (one
// model, a preset choice, models that do not load), the sample project's
// own settings, which screens a project's "Modules" leaves to be added, the
// cloak room's bodies and skins, and the glide of the first screen's row.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "core/kernel/XoRenderServices.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoGeometry.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoRenderState.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/selection/HxPuppetSelection.h"
#include "framework/selection/HxPuppetSelection2.h"
#include "framework/selection/MotionProfile.h"
#include "framework/selection/tests/SelectionTestSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"

using namespace seltest;

namespace {

// Set by a namespace-scope initialiser, so the environment is added before the tests run; nothing
// reads the pointer afterwards.
[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

const std::filesystem::path kSample = ZEPH_SAMPLE_DIR;

// Matches part of a line, so a short text also hits longer ones: "DEBUG: PupSel" would be found in
// "DEBUG: PupSel2".
bool Has(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(
        lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A models folder holding the sample's two bodies and no cloak room.
std::string BodiesOnly()
{
    // The process id keeps test processes that run side by side out of each other's folder. Two
    // tests of one process share it, which is why existing files are overwritten.
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("bodies-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const char* file : {"man.tre", "skinman.tre"})
        std::filesystem::copy_file(kSample / "models" / file, folder / file,
                                   std::filesystem::copy_options::overwrite_existing);
    return folder.string();
}

// Replaces the whole path, the sample's folder included. Options sets that path again, so call
// this after the session's options are made.
void UseModels(const std::string& folder)
{
    if (auto* cache = zeph_cast<XoInterface>(zeph_GetService(&XoSceneCacheManager::_CD)))
        cache->SetProperty("Path", folder.c_str());
}

// The texture file of the first stage-0 texture below the entity.
std::string FirstTextureFile(XoEntity* entity)
{
    // Depth-first search with its own stack. For each entity the states of its material parts come
    // before its own state, and the first texture met ends the search.
    std::vector<XoEntity*> todo{entity};
    while (!todo.empty()) {
        XoEntity* e = todo.back();
        todo.pop_back();
        std::vector<XoRenderState*> states;
        if (auto* parts = zeph_cast<XoMultiMtlGeometry>(e))
            for (int32_t i = 0; i < parts->GetRenderStateCount(); ++i)
                states.push_back(parts->GetRenderStateNo(i));
        states.push_back(e->GetRenderState());
        for (XoRenderState* state : states) {
            auto* textures = state ? static_cast<XoTextureProperty*>(state->FindRenderProperty(&XoTextureProperty::_CD))
                                   : nullptr;
            // A state may lack a texture property, a stage-0 map or a loaded texture; the search
            // then goes on instead of failing.
            if (textures && textures->GetMap(0) && textures->GetMap(0)->GetTexture())
                return textures->GetMap(0)->GetTexture()->GetFilename();
        }
        // Pushed last to first, so that the first child is popped first and "first texture"
        // follows the order of the children.
        if (auto* group = zeph_cast<XoGroup>(e))
            for (int32_t i = group->GetChildCount(); i-- > 0;)
                todo.push_back(group->GetChildNo(i));
    }
    return {};
}

// The user's Generate makes the handlers "Modules" names again once a
// screen that hands over at once has left: the same body may come twice.
void ExpectHanded(const std::vector<std::string>& bodies, const std::vector<std::string>& expected)
{
    // An empty expectation means that no body at all may have come. Otherwise at least one must
    // have, and each is compared with the first expected name only.
    if (expected.empty()) {
        EXPECT_TRUE(bodies.empty()) << ::testing::PrintToString(bodies);
        return;
    }
    // A failed ASSERT leaves just this helper; the calling test goes on with its next check.
    ASSERT_FALSE(bodies.empty());
    for (const std::string& body : bodies)
        EXPECT_EQ(body, expected.front());
}

} // namespace

// "Modules" names the cloak room, so Begin itself makes the screen, which hands over and leaves
// before Begin returns. The checks therefore look at what it left behind: transcript, log and the
// avatar's bodies.
TEST(CloakRoom, PresetChoicesSingleBodiesAndMissingFilesHandOverAtOnce)
{
    // PuppetSelected counts from 0 among the bodies that loaded, not those listed. With
    // "man.tre;missing.tre;skinman.tre" two load, at 0 and 1, so "2" is out of range: the first
    // body comes instead, with a warning that quotes the value.
    const struct {
        const char* what;
        const char* models;
        const char* selected; // null: unset
        std::vector<std::string> handed;
        const char* warning;
    } cases[] = {
        {"one body", "man.tre", nullptr, {"man.tre"}, nullptr},
        {"one of two loads: its file, not the list", "missing.tre; skinman.tre", nullptr, {"skinman.tre"}, nullptr},
        {"the second of three, without the room", "man.tre;skinman.tre,man.tre", "1", {"skinman.tre"}, nullptr},
        {"a choice past the loaded bodies", "man.tre;skinman.tre;man.tre", "7", {"man.tre"}, "PuppetSelected \"7\""},
        {"a choice that is no number", "man.tre;skinman.tre", "first", {"man.tre"}, "PuppetSelected \"first\""},
        {"the third listed, the second loaded", "man.tre;missing.tre;skinman.tre", "2", {"man.tre"},
         "PuppetSelected \"2\""},
        {"nothing loads", "missing.tre", nullptr, {}, nullptr},
        {"no models", "", nullptr, {}, nullptr},
    };
    const std::string bodies = BodiesOnly();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> variables = {{"PuppetModels", c.models}};
        if (c.selected)
            variables.emplace_back("PuppetSelected", c.selected);
        variables.emplace_back("Modules", "HxPuppetSelection2");
        hxtest::Session session(Options(variables));
        // With a preset choice the room is not needed: it is not on the
        // path, so that a screen that needed it would end without a body.
        if (c.selected)
            UseModels(bodies);
        // The warnings looked for below are written during Begin, so lines of earlier cases must
        // be gone by now.
        hxtest::Log().clear();
        ASSERT_TRUE(session.Begin());
        const std::vector<std::string> transcript = session.TakeTranscript();
        // Shows that the screen was made. Without this line the null handler below would also fit
        // a run that never had one.
        EXPECT_TRUE(Has(transcript, "DEBUG: PupSel2"));
        ExpectHanded(Avatar(session)->bodies, c.handed);
        EXPECT_EQ(CloakRoom(session), nullptr) << "gone";
        EXPECT_TRUE(Avatar(session)->IsActive()) << "the view stays with the avatar";
        if (c.warning)
            EXPECT_TRUE(Has(hxtest::Log(), c.warning)) << ::testing::PrintToString(hxtest::Log());
        else
            EXPECT_FALSE(Has(hxtest::Log(), "PuppetSelected"));
    }
}

TEST(CloakRoom, APlainRunOfTheSampleHandsOverItsFirstBody)
{
    // The sample project's settings as its file has them.
    std::vector<std::pair<std::string, std::string>> variables;
    std::ifstream settings(kSample / "CustomSettings.set");
    ASSERT_TRUE(settings);
    std::string line;
    while (std::getline(settings, line)) {
        // getline cuts only the line feed; a carriage return left over from a CRLF file would
        // become part of the value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        // Skips comments, section headings and lines without a value. The test for an empty line
        // stands before line[0] is read.
        if (line.empty() || line[0] == ';' || line[0] == '[' || equals == std::string::npos)
            continue;
        // Splits at the first equals sign, so a value may hold more of them: "a=b=c" gives "a" and
        // "b=c".
        variables.emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    hxtest::Session session(Options(variables));
    ASSERT_TRUE(session.Begin());
    ExpectHanded(Avatar(session)->bodies, {"man.tre"});
    EXPECT_EQ(CloakRoom(session), nullptr);
    EXPECT_TRUE(Avatar(session)->IsActive()) << "the main model may load";
    // A project's own adding of screens leaves both out.
    EXPECT_TRUE(hxselection::AddSelectionScreens(session.User(), "HxPuppetSelection2"));
}

TEST(SelectionScreens, ModulesDecideWhichScreensAProjectAdds)
{
    const std::string bodies = BodiesOnly();
    // A screen named in the list is left to the project, and case does not matter. Without its
    // room file the cloak room is still made but does not stay, and the first screen takes over
    // unless the list names it. Naming the cloak room leaves out both screens.
    const struct {
        const char* modules;
        bool room;
        bool cloak_room_made, first_made;
        const char* showing; // the screen on top, or null: the avatar
    } cases[] = {
        {"", true, true, false, "HxPuppetSelection2"},
        {"", false, true, true, "HxPuppetSelection"},
        {"HxPuppetSelection", false, true, false, nullptr},
        {"Other hxpuppetselection", true, true, false, "HxPuppetSelection2"},
        {"HxPuppetSelection2", false, false, false, nullptr},
        {"Other HXPUPPETSELECTION2", true, false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.modules) + (c.room ? ", with the room" : ", without the room"));
        hxtest::Session session(Options({{"PuppetModels", "man.tre;skinman.tre"}}));
        if (!c.room)
            UseModels(bodies);
        ASSERT_TRUE(session.Begin());
        // Drops the lines written by Begin, so that the counts below cover AddSelectionScreens
        // alone.
        session.TakeTranscript();
        const bool load_now = hxselection::AddSelectionScreens(session.User(), c.modules);
        const std::vector<std::string> transcript = session.TakeTranscript();
        // Counts whole lines instead of using Has, since "DEBUG: PupSel" is the start of "DEBUG:
        // PupSel2" and a partial match could not tell the screens apart.
        EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "DEBUG: PupSel2") > 0, c.cloak_room_made);
        EXPECT_EQ(std::count(transcript.begin(), transcript.end(), "DEBUG: PupSel") > 0, c.first_made);
        // True means that no screen is left showing, so the avatar is on top and its own model may
        // load at once.
        EXPECT_EQ(load_now, c.showing == nullptr);
        HxUser* user = session.User();
        HxUserOutputHandler* top = user->GetOutputNo(user->GetOutputCount() - 1);
        ASSERT_TRUE(top);
        EXPECT_STREQ(top->GetCD()->GetNameText(), c.showing ? c.showing : "HxBodyPuppet");
        // Two bodies load and none is preset, so nothing may be handed over before a choice,
        // whichever screen is showing.
        EXPECT_TRUE(Avatar(session)->bodies.empty());
    }
}

TEST(CloakRoom, BodiesAndSkins)
{
    hxtest::Session session(Options({{"PuppetModels", "man.tre;skinman.tre;missing.tre"}}));
    hxtest::Log().clear();
    ASSERT_TRUE(session.Begin());
    ASSERT_FALSE(hxselection::AddSelectionScreens(session.User(), ""));
    HxPuppetSelection2* room = CloakRoom(session);
    ASSERT_TRUE(room);
    session.Run("frames 1");
    EXPECT_TRUE(room->IsActive());
    EXPECT_EQ(session.User()->GetCamera(), room->GetCamera()) << "the room's camera makes the picture";
    // Three files are listed but the missing one takes no place, so the indexes run over the two
    // loaded bodies.
    ASSERT_EQ(room->GetModelCount(), 2);
    EXPECT_EQ(room->GetModelFile(1), "skinman.tre");
    EXPECT_EQ(room->GetRoot()->GetParent(), session.World());

    XoEntity* next_skin = room->GetRoot()->FindChildByName("NEXT_SKIN");
    XoEntity* prev_skin = room->GetRoot()->FindChildByName("PREV_SKIN");
    ASSERT_TRUE(next_skin && prev_skin);
    XoGroup* models = room->GetModelGroup();
    // Collects the indexes of all visible bodies, so a check fails both when none is shown and
    // when two are shown at once.
    auto shown = [&] {
        std::vector<int32_t> visible;
        for (int32_t i = 0; i < models->GetChildCount(); ++i)
            if (!models->GetChildNo(i)->IsHidden())
                visible.push_back(i);
        return visible;
    };

    // The walk-cycle body has one look: no skin buttons.
    EXPECT_EQ(shown(), std::vector<int32_t>{0});
    EXPECT_TRUE(room->GetSkins().empty());
    EXPECT_TRUE(next_skin->IsHidden() && prev_skin->IsHidden());

    room->NextPuppet();
    EXPECT_EQ(shown(), std::vector<int32_t>{1});
    EXPECT_EQ(room->GetSkins(), (std::vector<std::string>{"red", "blue"}));
    EXPECT_FALSE(next_skin->IsHidden() || prev_skin->IsHidden());
    XoEntity* body = models->GetChildNo(1);
    EXPECT_EQ(FirstTextureFile(body), "red-coat.tga");

    room->NextSkin();
    EXPECT_EQ(room->GetSkinIndex(), 1);
    EXPECT_EQ(FirstTextureFile(body), "blue-coat.tga");
    // With two skins the index wraps both ways: next goes from 0 to 1 and back to 0, and previous
    // from 0 goes to 1 again.
    room->NextSkin();
    EXPECT_EQ(room->GetSkinIndex(), 0);
    EXPECT_EQ(FirstTextureFile(body), "red-coat.tga");
    room->PrevSkin();
    EXPECT_EQ(FirstTextureFile(body), "blue-coat.tga");

    // A skin whose texture does not load changes nothing.
    StrongPtr<XoRenderState> state = new XoRenderState;
    StrongPtr<XoTextureProperty> textures = new XoTextureProperty;
    textures->SetMap(0, zeph_LoadTexture("red-coat.tga"));
    state->Push(textures.get());
    // Null stands for the texture that did not load. The state below, which has no skin to
    // exchange, comes back itself instead.
    EXPECT_EQ(room->Convert_State(state, "green"), nullptr);
    StrongPtr<XoRenderState> plain = new XoRenderState;
    StrongPtr<XoTextureProperty> plain_textures = new XoTextureProperty;
    plain_textures->SetMap(0, zeph_LoadTexture("wallpaper.bmp"));
    plain->Push(plain_textures.get());
    EXPECT_EQ(room->Convert_State(plain, "blue"), plain.get()) << "no skin in its name";

    // The bar shows at once: two frames run, except inside a frame, where
    // the next frame shows it.
    auto* bar = zeph_cast<XoGroup>(room->GetRoot()->FindChildByName("PROGRESS_BAR"));
    ASSERT_TRUE(bar);
    // Counts the segments p1 to p10 that share the very render state of "pb1", the look of a
    // filled one. The pointers are compared, not the colours.
    auto filled = [&] {
        int n = 0;
        for (int i = 1; i <= 10; ++i)
            n += bar->FindChildByName(("p" + std::to_string(i)).c_str())->GetRenderState() ==
                 bar->FindChildByName("pb1")->GetRenderState();
        return n;
    };
    // Taken before the call, so that the two frames run by ProgressBarSet itself can be told from
    // earlier ones.
    const int32_t frames = session.App()->GetFrameCount();
    EXPECT_FALSE(room->ProgressBarSet(50));
    EXPECT_EQ(filled(), 5);
    EXPECT_EQ(session.App()->GetFrameCount(), frames + 2);
    // 59 fills five segments just as 50 did, so the call returns true and runs no frame; a changed
    // bar returns false.
    EXPECT_TRUE(room->ProgressBarSet(59)) << "the same tenth";
    EXPECT_EQ(session.App()->GetFrameCount(), frames + 2);
    {
        // While this object lives the application counts as being inside a frame. The bar must
        // still take its seven segments, but without starting a frame within the frame.
        hxselection::ApplicationFrame inside;
        EXPECT_FALSE(room->ProgressBarSet(70));
    }
    EXPECT_EQ(filled(), 7);
    EXPECT_EQ(session.App()->GetFrameCount(), frames + 2) << "no frame inside a frame";

    // Next on the last body wraps to the first; back again.
    room->NextPuppet();
    EXPECT_EQ(room->GetCurrent(), 0);
    EXPECT_EQ(shown(), std::vector<int32_t>{0});
    room->PrevPuppet();
    EXPECT_EQ(room->GetCurrent(), 1);
    // PrevSkin above left this body at skin 1, and showing the other body in between must not
    // reset that.
    EXPECT_EQ(room->GetSkinIndex(), 1) << "each body keeps its skin";
}

TEST(CloakRoom, ARoomWithoutItsCameraEndsTheScreen)
{
    // The sample's room without "Camera01", first on the path.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("broken-room-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    {
        // This session serves only to load the room and save the changed copy; the block ends it
        // before the session under test begins.
        hxtest::Session maker(Options({}));
        ASSERT_TRUE(maker.Begin());
        StrongPtr<XoGroup> room = new XoGroup("CloakRoom file");
        ASSERT_TRUE(zeph_LoadSceneFile(room, (kSample / "models" / "CloakRoom.tre").c_str(), 1.0f, false));
        XoEntity* camera = room->FindChildByName("Camera01");
        ASSERT_TRUE(camera);
        // Detaching the camera from its parent takes it out of the tree that SaveTree writes.
        camera->SetParent(nullptr);
        // The file's own root hangs below the group made here, so the first child is saved and not
        // this wrapper.
        XoGroup* saved = zeph_cast<XoGroup>(room->GetChildNo(0));
        ASSERT_TRUE(saved && saved->SaveTree((folder / "CloakRoom.tre").c_str(), 0x27));
    }
    hxtest::Session session(Options({{"PuppetModels", "man.tre;skinman.tre"}}));
    // Has to follow Options, which sets the path to the sample alone. The broken room is now found
    // first, while the bodies still come from the sample's folder behind it.
    UseSampleFolders(folder.string());
    ASSERT_TRUE(session.Begin());
    session.TakeTranscript();
    // Naming the first screen keeps it from stepping in when the cloak room ends, so no screen
    // remains and the result is true.
    EXPECT_TRUE(hxselection::AddSelectionScreens(session.User(), "HxPuppetSelection"));
    EXPECT_TRUE(Has(session.TakeTranscript(), "DEBUG: File's Camera01 is missing. Model changed."));
    EXPECT_EQ(CloakRoom(session), nullptr);
    EXPECT_TRUE(Avatar(session)->IsActive());
    EXPECT_TRUE(Avatar(session)->bodies.empty()) << "the avatar keeps its own";
    EXPECT_EQ(session.World()->FindChildByName("PuppetSel2"), nullptr) << "the room left the world";
    // Runs on with the room gone, so that anything still reaching for it would show here.
    session.Run("frames 3");
    std::filesystem::remove_all(folder);
}

TEST(MotionProfile, GlidesToItsTargetNeverFasterThanThirty)
{
    // At an acceleration of 20, getting up to 30 and braking again takes 30 * 30 / 20 = 45 units.
    // The move of 200 has room for that and the move of 8 does not; the last move has no length at
    // all.
    const struct {
        float from, target, acceleration;
    } moves[] = {{0.0f, -8.0f, 20.0f}, {0.0f, -200.0f, 20.0f}, {-1.0f, 0.0f, 40.0f}, {5.0f, 5.0f, 40.0f}};
    for (const auto& m : moves) {
        SCOPED_TRACE(std::to_string(m.from) + " to " + std::to_string(m.target));
        MotionProfile profile(m.from);
        profile.Plan(0.0f, m.target, m.acceleration);
        float previous = m.from;
        float fastest = 0.0f;
        // Goes half a second past the end, so that a jump or an overshoot at the target counts as
        // speed too.
        for (float t = 0.01f; t < profile.EndTime() + 0.5f; t += 0.01f) {
            const float p = profile.Position(t);
            // Speed is measured from the positions, not asked of Velocity, so the limit holds for
            // the movement itself: at 30 per second a step of 0.01 may cover 0.3.
            fastest = std::max(fastest, std::fabs(p - previous) / 0.01f);
            previous = p;
        }
        EXPECT_LE(fastest, MotionProfile::kMaxSpeed + 0.01f);
        EXPECT_NEAR(profile.Position(profile.EndTime()), m.target, 1e-3f);
        // Compared exactly: past its end the profile gives the target itself, with no rounding
        // left over.
        EXPECT_EQ(profile.Position(profile.EndTime() + 10.0f), m.target);
        EXPECT_EQ(profile.Velocity(profile.EndTime() + 1.0f), 0.0f);
    }

    // A long glide reaches the limit and holds it.
    MotionProfile long_glide(0.0f);
    long_glide.Plan(0.0f, 200.0f, 20.0f);
    // Speeding up to 30 takes 1.5 s and 22.5 units, and braking takes the same. The other 155
    // units last about 5.2 s, so the middle of the glide, near 4.1 s, lies well inside the steady
    // stretch.
    EXPECT_NEAR(long_glide.Velocity(long_glide.EndTime() * 0.5f), 30.0f, 1e-3f);

    // A new plan starts from where the old one is, with its speed; before
    // its start it goes on with that speed.
    MotionProfile row(0.0f);
    row.Plan(0.0f, -10.0f, 20.0f);
    // Half a second at an acceleration of 20 gives a speed of -10 and a position of -2.5, still on
    // the way to -10 and not yet braking.
    const float p = row.Position(0.5f);
    const float v = row.Velocity(0.5f);
    ASSERT_LT(v, 0.0f);
    row.Plan(0.5f, 10.0f, 20.0f);
    EXPECT_NEAR(row.Position(0.5f), p, 1e-4f);
    EXPECT_NEAR(row.Velocity(0.5f), v, 1e-4f);
    // Before the new plan's start the position follows a straight line backwards: -2.5 - 0.1 * -10
    // = -1.5. The old plan itself was at -1.6 then, so it is no longer consulted.
    EXPECT_NEAR(row.Position(0.4f), p - 0.1f * v, 1e-4f);
    // The new target lies the other way, but the speed of -10 has to be braked first: 0.1 s later
    // the row is near -3.4, below the -2.5 where the plan changed.
    EXPECT_LT(row.Position(0.6f), p) << "it keeps going the old way while it brakes";
    EXPECT_NEAR(row.Position(row.EndTime()), 10.0f, 1e-3f);
}
