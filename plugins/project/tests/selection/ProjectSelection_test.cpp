// The selection screens as the project plug-in carries them, in the project
// application on the build's sample project: a plain run enters the world
// with the first body; which screens "Modules" leaves to the application;
// the cloak room's choice by a click, after which the avatar wears the body
// and the main model loads; a hand-edited "PuppetModels" with a missing body
// and a "PuppetSelected" out of range.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/ZephClasses.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

namespace {

[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = false});

using Variables = std::vector<std::pair<std::string, std::string>>;

int Count(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

bool HasScreen(hxtest::Session& session, const char* name)
{
    ClassDesc* cd = projecttest::FindClass(name);
    return cd && session.User()->FindHandler(cd) != nullptr;
}

HxModelPuppet* Avatar(hxtest::Session& session)
{
    return zeph_cast<HxModelPuppet>(session.User()->GetPuppet());
}

std::string BodyOf(hxtest::Session& session)
{
    HxModelPuppet* avatar = Avatar(session);
    return avatar && avatar->IsLoaded() ? avatar->GetModelName() : "<none>";
}

// A point of the view (normalised) where the pick finds the named node.
std::optional<std::pair<float, float>> PointAt(hxtest::Session& session, const char* name)
{
    for (int j = 0; j <= 60; ++j)
        for (int i = 0; i <= 80; ++i) {
            const float x = -1.0f + 2.0f * static_cast<float>(i) / 80.0f;
            const float y = -1.0f + 2.0f * static_cast<float>(j) / 60.0f;
            XoEntity* picked = session.User()->GetPick(x, y);
            if (picked && picked->GetName() && std::string(picked->GetName()) == name)
                return std::make_pair(x, y);
        }
    return std::nullopt;
}

class ProjectSelection : public ::testing::Test {
protected:
    void SetUp() override { hxtest::Log().clear(); }
};

} // namespace

TEST_F(ProjectSelection, APlainRunOfTheSampleEntersWithTheFirstBody)
{
    hxtest::Session session(projecttest::ProjectOptions());
    ASSERT_TRUE(session.Begin());
    const std::vector<std::string> lines = session.TakeTranscript();
    EXPECT_EQ(Count(lines, "TEXT SCENELOADED"), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(BodyOf(session), "man.tre");
    EXPECT_FALSE(HasScreen(session, "HxPuppetSelection2"));
    EXPECT_FALSE(HasScreen(session, "HxPuppetSelection"));
    EXPECT_TRUE(Avatar(session)->IsActive()) << "the avatar's view";
}

// Init adds the cloak room unless "Modules" names it, then the first
// screen unless "Modules" names it (or the cloak room took the view).
// "Modules" also makes what it names when the user starts: the cloak room
// with a preset choice hands that body over at once.
TEST_F(ProjectSelection, ModulesDecideWhichScreensTheApplicationAdds)
{
    const struct {
        const char* modules;
        const char* selected;
        bool room;
        bool first;
        const char* body;
    } cases[] = {
        {"HxPuppetSelection2", "1", false, false, "skinman.tre"},
        {"hxpuppetselection2", "", true, false, "<none>"},
        {"HxPuppetSelection", "", true, false, "<none>"},
        {"", "", true, false, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Modules=") + c.modules + " PuppetSelected=" + c.selected);
        hxtest::Session session(projecttest::ProjectOptions(projecttest::SampleProject(),
                                                            {{"Modules", c.modules}, {"PuppetSelected", c.selected}}));
        ASSERT_TRUE(session.Begin());
        session.Run("frames 2");
        const std::vector<std::string> lines = session.TakeTranscript();
        EXPECT_EQ(HasScreen(session, "HxPuppetSelection2"), c.room);
        EXPECT_EQ(HasScreen(session, "HxPuppetSelection"), c.first);
        EXPECT_EQ(BodyOf(session), c.body);
        EXPECT_EQ(Count(lines, "TEXT SCENELOADED"), c.room ? 0 : 1) << "the main model waits for the choice";
    }
}

TEST_F(ProjectSelection, AClickOnSelectDressesTheAvatarAndLoadsTheMainModel)
{
    hxtest::Session session(
        projecttest::ProjectOptions(projecttest::SampleProject(), {{"Modules", ""}, {"PuppetSelected", ""}}));
    ASSERT_TRUE(session.Begin());
    session.Run("frames 1");
    ASSERT_TRUE(HasScreen(session, "HxPuppetSelection2"));
    EXPECT_EQ(Count(session.TakeTranscript(), "TEXT SCENELOADED"), 0);

    const auto next = PointAt(session, "NEXT_KEY");
    const auto select = PointAt(session, "SELECT_KEY");
    ASSERT_TRUE(next && select);
    auto click = [&](std::pair<float, float> at) {
        session.Run("mouse " + std::to_string(at.first) + " " + std::to_string(at.second) + "\nclick 1\nframes 1");
    };
    click(*next);
    click(*select);
    // The light fades (about 75 frames of 20 ms), then the hand-over.
    session.Run("frames 150");
    const std::vector<std::string> lines = session.TakeTranscript();
    EXPECT_EQ(Count(lines, "TEXT PUPPET SELECTED"), 1) << ::testing::PrintToString(lines);
    EXPECT_FALSE(HasScreen(session, "HxPuppetSelection2"));
    EXPECT_EQ(BodyOf(session), "skinman.tre") << "the second body, chosen by Next";
    EXPECT_EQ(Count(lines, "TEXT SCENELOADED"), 1);
    EXPECT_TRUE(Avatar(session)->IsActive());
}

// Tried as a user would: "PuppetModels" edited by hand to list a missing
// body first, "PuppetSelected" beyond the list. The body that exists is
// handed over with a warning, and the world loads.
TEST_F(ProjectSelection, AHandEditedListStillGivesABodyThatExists)
{
    hxtest::Session session(projecttest::ProjectOptions(
        projecttest::SampleProject(), {{"PuppetModels", "gone.tre;skinman.tre"}, {"PuppetSelected", "7"}}));
    ASSERT_TRUE(session.Begin());
    session.Run("frames 2");
    EXPECT_EQ(BodyOf(session), "skinman.tre");
    EXPECT_EQ(Count(hxtest::Log(), "PuppetSelected"), 1) << ::testing::PrintToString(hxtest::Log());
    EXPECT_EQ(Count(session.TakeTranscript(), "TEXT SCENELOADED"), 1);
}
