// The avatar tried as a new user would: trial/walk.hxscript (the words of
// tools/hxscript) run in the sample house with the settings a user might
// have edited by hand ("MaximumWalkSpeed=nan"), drawn by the OpenGL device.
// Every line of the script runs, the odd settings and the body whose
// frames do not match each leave one clear line in the log, and the
// session ends cleanly. Pictures: build/screenshots/trial_*.png.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "framework/avatar/tests/SampleSupport.h"

TEST(Trial, AWalkThroughTheSampleHouse)
{
    hxtest::Log().clear();
    avatartest::SampleSession s({.puppet = nullptr,
                                 .model = "house.tre",
                                 .frame_ms = 20,
                                 .variables = {{"MaximumWalkSpeed", "nan"}, {"WalkMode", "sideways"}},
                                 .at_first_camera = true});
    ASSERT_TRUE(s.Started());
    std::ifstream in(std::string(ZEPH_AVATAR_TRIAL_DIR) + "/walk.hxscript");
    std::stringstream script;
    script << in.rdbuf();
    const hxtest::ScriptResult result = s.Session().Run(script.str());
    EXPECT_TRUE(result.ok) << result.Text();
    std::printf("%s", result.Text().c_str());
    for (const char* shot : {"trial_start", "trial_landing", "trial_wall", "trial_beam", "trial_home", "trial_door",
                             "trial_oddman"})
        EXPECT_NE(result.Picture(shot), nullptr) << shot;
    const std::vector<std::string> log = hxtest::Log();
    EXPECT_EQ(avatartest::CountOf(log, "MaximumWalkSpeed \"nan\" is no finite number: the maximum walking speed "
                                       "stays 6175 km/h"),
              1);
    EXPECT_FLOAT_EQ(s.Puppet()->GetMovement().GetMaxWalkSpeed(), DNormalMovement::kDefaultMaxWalkSpeed);
    EXPECT_EQ(avatartest::CountOf(log, "Puppet not suitable for smooth animation: oddman.tre"), 1);
    // Where the walk went: up the stairs to the landing, stopped at the
    // hall's wall (its face at x 3.9) and slid along it northwards.
    EXPECT_TRUE(avatartest::AnyHas(result.transcript, "DEBUG: XYZ=\"0.600,3.000,"));
    EXPECT_TRUE(avatartest::AnyHas(result.transcript, "DEBUG: XYZ=\"3.90"));
    s.Session().End();
}
