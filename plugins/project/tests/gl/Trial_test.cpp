// The sample project tried as a new user would: the project application
// opens it with a settings value a user might have edited by hand
// ("MaximumWalkSpeed=nan"), and trial/walk.hxscript (the words of
// tools/hxscript) walks up the stairs, into the wall, under the beam,
// shows the body over the shoulder, clicks the door and loads a body whose
// frames do not match. Every line runs, the odd setting and the odd body
// each leave one clear line in the log, and the session ends cleanly.
// Pictures: build/screenshots/trial_*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/scene/XoEntity.h"
#include "core/types/Vector3.h"
#include "framework/avatar/DNormalMovement.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/user/HxUser.h"
#include "plugins/project/avatar/HxProjectPuppet.h"
#include "plugins/project/tests/support/ProjectTestSupport.h"

using zephTypes::Color32;
using zephTypes::DBitmap;
using zephTypes::Vector3;

namespace {

[[maybe_unused]] ::testing::Environment* const environment =
    hxtest::AddEnvironment({.gl = true, .screenshots = ZEPH_SCREENSHOT_DIR});

int CountOf(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != l.npos; }));
}

// The share of pixels whose colours differ by more than a little.
double ShareChanged(const DBitmap& a, const DBitmap& b)
{
    int changed = 0;
    for (int32_t y = 0; y < a.GetHeight(); y += 4)
        for (int32_t x = 0; x < a.GetWidth(); x += 4) {
            const Color32 p = a.GetPixel(x, y), q = b.GetPixel(x, y);
            if (std::abs(p.R() - q.R()) + std::abs(p.G() - q.G()) + std::abs(p.B() - q.B()) > 24)
                ++changed;
        }
    return changed / (a.GetWidth() / 4.0 * (a.GetHeight() / 4.0));
}

// The mean of the channels: a dark picture is an unlit one.
double Brightness(const DBitmap& picture)
{
    double sum = 0;
    int n = 0;
    for (int32_t y = 0; y < picture.GetHeight(); y += 8)
        for (int32_t x = 0; x < picture.GetWidth(); x += 8, ++n) {
            const Color32 c = picture.GetPixel(x, y);
            sum += (c.R() + c.G() + c.B()) / 3.0;
        }
    return sum / n;
}

} // namespace

TEST(Trial, AWalkThroughTheSampleProject)
{
    ASSERT_TRUE(projecttest::LoadProjectPlugIn());
    hxtest::Log().clear();
    hxtest::Session session(projecttest::ProjectOptions(projecttest::SampleProject(), {{"MaximumWalkSpeed", "nan"}}));
    ASSERT_TRUE(session.Begin());
    std::ifstream in(std::string(ZEPH_PROJECT_TRIAL_DIR) + "/walk.hxscript");
    std::stringstream script;
    script << in.rdbuf();
    const hxtest::ScriptResult result = session.Run(script.str());
    EXPECT_TRUE(result.ok) << result.Text();

    const std::vector<std::string> log = hxtest::Log();
    EXPECT_EQ(CountOf(log, "MaximumWalkSpeed \"nan\" is no finite number: the maximum walking speed stays 6175 km/h"),
              1);
    HxPuppet* puppet = session.User()->GetPuppet();
    ASSERT_NE(puppet, nullptr);
    EXPECT_FLOAT_EQ(puppet->GetMovement().GetMaxWalkSpeed(), DNormalMovement::kDefaultMaxWalkSpeed);
    EXPECT_EQ(CountOf(log, "Puppet not suitable for smooth animation: oddman.tre"), 1);

    // Where the walk went (the script's PRINT XYZ lines): up the stairs to
    // the landing; stopped before the hall's wall (its face at x 3.9, its
    // skirting board 0.15 m deep) and slid along it northwards; under the
    // beam.
    std::vector<Vector3> places;
    for (const std::string& line : result.transcript) {
        Vector3 p;
        if (std::sscanf(line.c_str(), "DEBUG: XYZ=\"%f,%f,%f", &p.x, &p.y, &p.z) == 3)
            places.push_back(p);
    }
    ASSERT_EQ(places.size(), 3u) << result.Text();
    EXPECT_NEAR(places[0].x, 0.6f, 1e-3f);
    EXPECT_NEAR(places[0].y, 3.0f, 1e-3f) << "on the landing";
    EXPECT_LT(places[1].x, 3.75f) << "not into the skirting";
    EXPECT_GT(places[1].x, 3.6f) << "up to it";
    EXPECT_GT(places[1].z, 1.3f) << "slid along the wall from z 1.0";
    EXPECT_NEAR(places[2].x, 7.0f, 1e-3f);

    // The door was clicked: the project avatar selected it.
    auto* project_puppet = zeph_cast<HxProjectPuppet>(puppet);
    ASSERT_NE(project_puppet, nullptr);
    ASSERT_EQ(project_puppet->GetSelectedCount(), 1);
    EXPECT_STREQ(project_puppet->GetSelectedNo(0)->GetName(), "Door");

    // The pictures: every one lit, the body over the shoulder after Home,
    // the opened door showing the living room.
    for (const char* shot :
         {"trial_start", "trial_landing", "trial_wall", "trial_beam", "trial_home", "trial_door", "trial_oddman"}) {
        const DBitmap* picture = result.Picture(shot);
        ASSERT_NE(picture, nullptr) << shot;
        EXPECT_GT(Brightness(*picture), 60.0) << shot;
    }
    EXPECT_GT(ShareChanged(*result.Picture("trial_beam"), *result.Picture("trial_home")), 0.05);
    session.End();
}
