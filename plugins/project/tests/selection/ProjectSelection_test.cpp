// The selection screens as the project plug-in carries them, in the project
// application on the build's sample project: a plain run enters the world
// with the first body; which screens "Modules" leaves to the application;
// the cloak room's choice by a click, after which the avatar wears the body
// and the main model loads; a hand-edited "PuppetModels" with a missing body
// and a "PuppetSelected" out of range.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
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

// The pick that finds the cloak room's buttons needs the OpenGL device.
[[maybe_unused]] ::testing::Environment* const environment = hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

// A project of the test's own: the sample's folders (linked) and its
// settings file with some values changed and those mapped to nothing left
// out, as a person would edit it.
std::vector<std::filesystem::path> g_made;

std::string SampleEditedAs(const std::map<std::string, std::optional<std::string>>& changes)
{
    static int projects = 0;
    const std::filesystem::path sample = projecttest::SampleProject();
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("edited-sample-" + std::to_string(getpid()) + "-" +
                                          std::to_string(projects++));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    g_made.push_back(folder);
    for (const char* sub : {"models", "textures", "sounds"})
        std::filesystem::create_directory_symlink(sample / sub, folder / sub);
    std::ifstream in(sample / "CustomSettings.set");
    std::ofstream out(folder / "CustomSettings.set");
    std::map<std::string, std::optional<std::string>> left = changes;
    for (std::string line; std::getline(in, line);) {
        const std::string key = line.substr(0, line.find('='));
        const auto change = left.find(key);
        if (change == left.end()) {
            out << line << "\n";
            continue;
        }
        if (change->second)
            out << key << "=" << *change->second << "\r\n";
        left.erase(change);
    }
    for (const auto& [key, value] : left)
        if (value)
            out << key << "=" << *value << "\r\n";
    return folder.string();
}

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
    void TearDown() override
    {
        for (const std::filesystem::path& folder : g_made)
            std::filesystem::remove_all(folder);
        g_made.clear();
    }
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

// "Modules" makes what it names when the user joins the scene, before the
// application's Init: a cloak room with a preset choice hands that body
// over at once, one without takes the view, as the first screen does. Init
// then adds the cloak room unless "Modules" names it, and the first screen
// unless "Modules" names it or a screen has the view; the main model loads
// only while the avatar has the view.
TEST_F(ProjectSelection, ModulesDecideWhichScreensTheApplicationAdds)
{
    const struct {
        const char* modules;
        const char* selected; // null: not in the file
        bool room;
        bool first;
        const char* body;
        bool loaded;
    } cases[] = {
        {"HxPuppetSelection2", "1", false, false, "skinman.tre", true},
        {"HxPuppetSelection2", nullptr, true, false, "<none>", false},
        {"HxPuppetSelection", nullptr, false, true, "<none>", false},
        {"", nullptr, true, false, "<none>", false},
        // A preset choice alone: the first screen follows the cloak room,
        // takes the view from the dressed avatar and keeps the world away.
        {"", "0", false, true, "man.tre", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("Modules=") + c.modules + " PuppetSelected=" + (c.selected ? c.selected : "(none)"));
        hxtest::Session session(projecttest::ProjectOptions(
            SampleEditedAs({{"Modules", c.modules}, {"PuppetSelected", c.selected ? std::optional<std::string>(c.selected)
                                                                                   : std::nullopt}})));
        ASSERT_TRUE(session.Begin());
        std::vector<std::string> lines = session.TakeTranscript();
        const std::vector<std::string> later = session.Run("frames 2").transcript;
        lines.insert(lines.end(), later.begin(), later.end());
        EXPECT_EQ(HasScreen(session, "HxPuppetSelection2"), c.room);
        EXPECT_EQ(HasScreen(session, "HxPuppetSelection"), c.first);
        EXPECT_EQ(BodyOf(session), c.body);
        EXPECT_EQ(Count(lines, "TEXT SCENELOADED"), c.loaded ? 1 : 0) << ::testing::PrintToString(lines);
    }
}

TEST_F(ProjectSelection, AClickOnSelectDressesTheAvatarAndLoadsTheMainModel)
{
    hxtest::Session session(
        projecttest::ProjectOptions(SampleEditedAs({{"Modules", std::nullopt}, {"PuppetSelected", std::nullopt}})));
    ASSERT_TRUE(session.Begin());
    EXPECT_EQ(Count(session.TakeTranscript(), "TEXT SCENELOADED"), 0);
    const hxtest::ScriptResult room = session.Run("frames 2\nscreenshot project_cloakroom");
    ASSERT_TRUE(room.ok) << room.Text();
    ASSERT_TRUE(HasScreen(session, "HxPuppetSelection2"));

    const auto next = PointAt(session, "NEXT_KEY");
    const auto select = PointAt(session, "SELECT_KEY");
    ASSERT_TRUE(next && select);
    auto click = [&](std::pair<float, float> at) {
        return session
            .Run("mouse " + std::to_string(at.first) + " " + std::to_string(at.second) + "\nframes 1\nclick 1\nframes 1")
            .transcript;
    };
    click(*next);
    std::vector<std::string> lines = click(*select);
    // The light fades (about 75 frames of 20 ms), then the hand-over.
    const std::vector<std::string> later = session.Run("frames 150").transcript;
    lines.insert(lines.end(), later.begin(), later.end());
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
    hxtest::Session session(
        projecttest::ProjectOptions(SampleEditedAs({{"PuppetModels", "gone.tre;skinman.tre"}, {"PuppetSelected", "7"}})));
    ASSERT_TRUE(session.Begin());
    EXPECT_EQ(Count(session.TakeTranscript(), "TEXT SCENELOADED"), 1);
    session.Run("frames 2");
    EXPECT_EQ(BodyOf(session), "skinman.tre");
    EXPECT_EQ(Count(hxtest::Log(), "PuppetSelected"), 1) << ::testing::PrintToString(hxtest::Log());
}
