// The selection screens drawn by the OpenGL device in an 800 x 600 window
// (under with-xvfb.sh), with the sample project's cloak room and bodies,
// clicked where the pick finds their buttons: the turning body, the next
// body and the wrap, the coat's skins, the progress bar, the choice with
// its fading light and a hand-over that waits for the session's log-on;
// and the first-generation menu: its texts, the gliding row and its limit,
// and the clicks that choose. Pictures land in build/screenshots/.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "core/kernel/XoRenderServices.h"
#include "core/kernel/ZephResources.h"
#include "core/render/XoLight.h"
#include "core/render/XoMaterialProperty.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoGroup.h"
#include "core/types/DBitmap.h"
#include "framework/HxMessages.h"
#include "framework/selection/HxPuppetSelection.h"
#include "framework/selection/HxPuppetSelection2.h"
#include "framework/selection/tests/SelectionTestSupport.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"

using namespace seltest;
using zephTypes::DBitmap;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

const std::filesystem::path kSample = ZEPH_SAMPLE_DIR;

struct Box {
    int32_t left, top, right, bottom;
};

// Pixels of the box that the test accepts.
template <typename Test>
int Count(const DBitmap& picture, Box box, Test test)
{
    int n = 0;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x)
            n += test(picture.GetPixel(x, y)) ? 1 : 0;
    return n;
}

// The coat as the room's lamp lights it: the wallpaper's red is darker,
// the floor's blue far darker.
bool Reddish(zephTypes::Color32 c) { return c.R() > 140 && c.R() > 4 * c.G() && c.R() > 4 * c.B(); }
bool Bluish(zephTypes::Color32 c) { return c.B() > 110 && c.B() > 2 * c.G() && c.B() > 3 * c.R(); }
bool Greenish(zephTypes::Color32 c) { return c.G() > 60 && c.G() > 2 * c.R() && c.G() > c.B() + 30; }
bool Light(zephTypes::Color32 c) { return c.R() > 150 && c.G() > 150 && c.B() > 150; }

double Brightness(const DBitmap& picture)
{
    double sum = 0;
    for (int32_t y = 0; y < picture.GetHeight(); y += 4)
        for (int32_t x = 0; x < picture.GetWidth(); x += 4) {
            const auto c = picture.GetPixel(x, y);
            sum += c.R() + c.G() + c.B();
        }
    return sum / ((picture.GetHeight() / 4) * (picture.GetWidth() / 4) * 3.0);
}

// The picture after the script, named.
const DBitmap* Shot(hxtest::Session& session, const std::string& name, hxtest::ScriptResult& keep,
                    const std::string& before = "frames 2")
{
    keep = session.Run(before + "\nscreenshot " + name);
    EXPECT_TRUE(keep.ok) << keep.Text();
    return keep.Picture(name);
}

// A click where the pick finds the entity; false when it is nowhere. The
// front end's lines meanwhile into `heard`, when given.
bool ClickOn(hxtest::Session& session, const char* name, std::vector<std::string>* heard = nullptr)
{
    const auto point = PointAt(session, name);
    if (!point)
        return false;
    const hxtest::ScriptResult result = session.Run("mouse " + std::to_string(point->first) + " " +
                                                    std::to_string(point->second) + "\nframes 1\nclick\nframes 1");
    if (heard)
        *heard = result.transcript;
    return result.ok;
}

// A models folder with the sample's bodies and no cloak room.
std::string BodiesOnly()
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("gl-bodies-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    for (const char* file : {"man.tre", "skinman.tre"})
        std::filesystem::copy_file(kSample / "models" / file, folder / file,
                                   std::filesystem::copy_options::overwrite_existing);
    return folder.string();
}

} // namespace

TEST(CloakRoomPictures, BodiesSkinsTheBarAndAChoiceThatWaitsForTheLogOn)
{
    hxtest::Session session(Options({{"PuppetModels", "man.tre;skinman.tre"}}));
    ASSERT_TRUE(session.Begin());
    ASSERT_FALSE(hxselection::AddSelectionScreens(session.User(), ""));
    HxPuppetSelection2* room = CloakRoom(session);
    ASSERT_TRUE(room);
    const Box body{330, 300, 470, 490};
    hxtest::ScriptResult a, b, c, d, e, f;

    // The first body turns on its marker.
    const DBitmap* first = Shot(session, "cloakroom_first_body", a);
    const DBitmap* later = Shot(session, "cloakroom_first_body_turned", b, "frames 25");
    ASSERT_TRUE(first && later);
    int changed = 0;
    for (int32_t y = body.top; y < body.bottom; ++y)
        for (int32_t x = body.left; x < body.right; ++x)
            changed += first->GetPixel(x, y).argb != later->GetPixel(x, y).argb;
    EXPECT_GT(changed, 200) << "the body turned";
    EXPECT_LT(Count(*first, body, Reddish), 50) << "no coat on the walking body";

    // Its hover glow, then the next body in its red coat.
    const auto next = PointAt(session, "NEXT_KEY");
    ASSERT_TRUE(next) << "the next button is in view";
    ASSERT_TRUE(ClickOn(session, "NEXT_KEY"));
    EXPECT_EQ(room->GetCurrent(), 1);
    session.Run("frames 2");
    const DBitmap* red = Shot(session, "cloakroom_red_coat", c);
    ASSERT_TRUE(red);
    EXPECT_GT(Count(*red, body, Reddish), 500);
    EXPECT_LT(Count(*red, body, Bluish), 50);

    ASSERT_TRUE(ClickOn(session, "NEXT_SKIN"));
    const DBitmap* blue = Shot(session, "cloakroom_blue_coat", d);
    ASSERT_TRUE(blue);
    EXPECT_GT(Count(*blue, body, Bluish), 500);
    EXPECT_LT(Count(*blue, body, Reddish), 50);

    // Next on the last body wraps to the first; its one look hides the skin
    // buttons, which the pick no longer finds.
    ASSERT_TRUE(ClickOn(session, "NEXT_KEY"));
    EXPECT_EQ(room->GetCurrent(), 0);
    session.Run("frames 1");
    EXPECT_FALSE(PointAt(session, "NEXT_SKIN"));
    EXPECT_FALSE(PointAt(session, "PREV_SKIN"));

    // The bar at 30 %: three segments filled, shown at once.
    const DBitmap* empty_bar = Shot(session, "cloakroom_bar_empty", e);
    ASSERT_TRUE(empty_bar);
    EXPECT_FALSE(room->ProgressBarSet(30));
    auto* bar = zeph_cast<XoGroup>(room->GetRoot()->FindChildByName("PROGRESS_BAR"));
    ASSERT_TRUE(bar);
    for (int i = 1; i <= 10; ++i) {
        XoEntity* segment = bar->FindChildByName(("p" + std::to_string(i)).c_str());
        XoEntity* look = bar->FindChildByName(i <= 3 ? "pb1" : "pb10");
        ASSERT_TRUE(segment && look);
        EXPECT_EQ(segment->GetRenderState(), look->GetRenderState()) << "segment " << i;
    }
    const DBitmap* bar30 = Shot(session, "cloakroom_bar_30", f, "frames 0");
    ASSERT_TRUE(bar30);
    const Box whole{0, 0, 800, 600};
    EXPECT_GT(Count(*bar30, whole, Greenish), Count(*empty_bar, whole, Greenish) + 100);
    EXPECT_TRUE(room->ProgressBarSet(100));

    // A session that has joined but is not logged on holds the hand-over.
    HeldServer server;
    ASSERT_TRUE(server.Join(session));
    ASSERT_TRUE(ClickOn(session, "NEXT_KEY"));
    std::vector<std::string> said;
    ASSERT_TRUE(ClickOn(session, "SELECT_KEY", &said));
    EXPECT_TRUE(room->IsSelected());
    EXPECT_TRUE(std::find(said.begin(), said.end(), "TEXT PUPPET SELECTED") != said.end())
        << ::testing::PrintToString(said);
    hxtest::ScriptResult g;
    const DBitmap* dark = Shot(session, "cloakroom_light_faded", g, "frames 120");
    ASSERT_TRUE(dark);
    EXPECT_LT(room->GetLight()->GetColor().r, 0.01f);
    EXPECT_LT(Brightness(*dark), Brightness(*blue) * 0.6);
    EXPECT_TRUE(Avatar(session)->bodies.empty()) << "waiting for the log-on";
    EXPECT_EQ(CloakRoom(session), room);

    server.Answer();
    ASSERT_TRUE(nettest::Eventually([&] {
        session.App()->DoFrame();
        return !Avatar(session)->bodies.empty();
    }));
    EXPECT_TRUE(session.App()->GetMultiUser()->IsLoggedOn());
    EXPECT_EQ(Avatar(session)->bodies, std::vector<std::string>{"skinman.tre"});
    EXPECT_EQ(CloakRoom(session), nullptr);
    EXPECT_TRUE(Avatar(session)->IsActive());
    EXPECT_EQ(session.World()->FindChildByName("PuppetSel2"), nullptr);
    session.App()->GetMultiUser()->Logoff();
}

TEST(FirstScreenPictures, TheMenuTheGlidingRowAndTheClicksThatChoose)
{
    // The menu's words in the HUD's font, from the sample's textures.
    hxtest::Session session(Options({{"PuppetModels", "skinman.tre;man.tre;skinman.tre"}}));
    const std::string bodies = BodiesOnly();
    if (auto* cache = zeph_cast<XoInterface>(zeph_GetService(&XoSceneCacheManager::_CD)))
        cache->SetProperty("Path", bodies.c_str());
    ASSERT_TRUE(session.Begin());
    session.TakeTranscript();
    ASSERT_FALSE(hxselection::AddSelectionScreens(session.User(), ""));
    HxPuppetSelection* screen = FirstScreen(session);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->GetModelCount(), 3);
    EXPECT_EQ(screen->GetCurrent(), 1) << "the middle one";

    // The row glides, never faster than 30 per second, and the chosen body
    // then steps forward and turns.
    float before = screen->GetRow()->GetPosition().x;
    float fastest = 0.0f;
    for (int i = 0; i < 60 && screen->GetTurning() < 0; ++i) {
        session.Run("frames 1");
        const float at = screen->GetRow()->GetPosition().x;
        fastest = std::max(fastest, std::fabs(at - before) / 0.02f);
        before = at;
    }
    EXPECT_LE(fastest, 30.0f + 1e-3f);
    EXPECT_EQ(screen->GetTurning(), 1);
    hxtest::ScriptResult a;
    const DBitmap* menu = Shot(session, "first_screen_menu", a, "frames 20");
    ASSERT_TRUE(menu);
    // The title's letters across the top, on black at both ends of the line.
    EXPECT_GT(Count(*menu, Box{150, 55, 650, 90}, Light), 400);
    EXPECT_EQ(Count(*menu, Box{0, 55, 120, 90}, Light), 0);

    // Clicks: nothing under the mouse, the menu's words, a body of the row.
    hxtest::Log().clear();
    session.Run("mouse -0.99 -0.99\nclick\nframes 1");
    EXPECT_TRUE(std::find(hxtest::Log().begin(), hxtest::Log().end(), "Select your appearance first") !=
                hxtest::Log().end())
        << ::testing::PrintToString(hxtest::Log());
    const struct {
        const char* word;
        int32_t then;
    } clicks[] = {{"Next >", 2}, {"[ NO ]", 0}, {"< Prev", 2}, {"< Prev", 1}};
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.word);
        ASSERT_TRUE(ClickOn(session, click.word));
        EXPECT_EQ(screen->GetCurrent(), click.then);
        EXPECT_TRUE(Avatar(session)->bodies.empty());
    }
    session.Run("frames 40");
    EXPECT_EQ(screen->GetTurning(), 1);

    // A double click on the turning body takes it.
    const auto body = PointAt(session, "man_L1");
    ASSERT_TRUE(body) << "the turning body is in view";
    session.Run("mouse " + std::to_string(body->first) + " " + std::to_string(body->second) + "\nframes 1");
    EXPECT_TRUE(session.User()->OnInput(HXEV_DBLCLICK, HxEventData(1))) << "consumed";
    EXPECT_EQ(Avatar(session)->bodies, std::vector<std::string>{"man.tre"});
    EXPECT_EQ(FirstScreen(session), nullptr);
    EXPECT_EQ(session.World()->FindChildByName("PuppetsSelection"), nullptr);

    // "[ YES ]" takes the chosen one.
    session.End();
    hxtest::Session again(Options({{"PuppetModels", "man.tre;skinman.tre"}}));
    if (auto* cache = zeph_cast<XoInterface>(zeph_GetService(&XoSceneCacheManager::_CD)))
        cache->SetProperty("Path", bodies.c_str());
    ASSERT_TRUE(again.Begin());
    ASSERT_FALSE(hxselection::AddSelectionScreens(again.User(), ""));
    ASSERT_TRUE(FirstScreen(again));
    again.Run("frames 30");
    ASSERT_TRUE(ClickOn(again, "[ YES ]"));
    EXPECT_EQ(Avatar(again)->bodies, std::vector<std::string>{"skinman.tre"});
    EXPECT_EQ(FirstScreen(again), nullptr);
    std::filesystem::remove_all(bodies);
}
