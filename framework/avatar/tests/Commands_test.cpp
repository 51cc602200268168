// The avatar's text commands in one table (text, effect, whether the avatar
// took it), on the model avatar in the sample house: "PUPPET " words, the
// plain words "IDCLIP", "PRINT XYZ" and "WIREFRAME", and the model avatar's
// jumps, body, camera and mode commands; non-finite numbers take the
// defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "framework/HxMessages.h"
#include "framework/avatar/tests/SampleSupport.h"
#include "framework/user/HxUser.h"
#include "plugins/utils/hud/XoMessageHud.h"

using avatartest::SampleSession;
using zephTypes::Vector3;

namespace {

// Only failure messages use this: streamed after an expectation, it shows what was really told
// when a text is not found. Each line gets its own line end, and an empty list gives an empty
// text.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The text may be just a part of a line, as "DEBUG: XYZ=" is for "gt", so a row can check the
// stable part of a message and leave out its numbers.
bool Has(const std::vector<std::string>& lines, const std::string& text) { return avatartest::AnyHas(lines, text); }

} // namespace

// One avatar goes through the whole table, so the rows are not independent: many check a state
// that an earlier row left, or set one up for a later row. Adding, moving or removing a row can
// change what the rows after it find.
TEST(Commands, WhatEachWordDoesAndWhetherItIsTaken)
{
    SampleSession s;
    ASSERT_TRUE(s.Started());
    HxModelPuppet* puppet = s.Puppet();
    ASSERT_NE(puppet, nullptr);
    // A reference, not a copy: the stereo and quality rows have to see the values the commands
    // change in the spectator's own viewport.
    DViewport& viewport = s.User()->GetSpectator()->GetViewport();
    XoCamera* camera = puppet->GetFirstPersonCamera();
    // The body has to be there before the table starts, because the shoulder camera that "parrot"
    // switches on is refused to an avatar without one.
    ASSERT_TRUE(puppet->LoadPuppet("man.tre"));

    struct Case {
        const char* text;
        // What OnInput is to return. False does not mean that nothing happened: "PUPPET
        // STEREOEYEDIST 10" and the GOTO rows return false and still take effect.
        bool consumed;
        // Checks the effect; the info lines, the front end's lines and the
        // error log's since the command.
        std::function<void(const std::vector<std::string>& info, const std::vector<std::string>& lines)> effect;
    };
    // The effects capture by reference and run in the loop below, so each sees the avatar as it is
    // after its own command, not as it was when the table was built.
    const Case cases[] = {
        {"PUPPET SPEED 50%", true,
         [&](auto& info, auto& lines) {
             // A percentage is a share of the default walk speed: 50% of 1.3888888 m/s is
             // 0.6944444 m/s. The info line tells it in km/h, 0.6944444 * 3.6 = 2.5, while the
             // front end gets it in m/s.
             EXPECT_NEAR(puppet->GetWalkSpeed(), 0.6944444f, 1e-6f);
             EXPECT_TRUE(Has(info, "Speed set to |Speed set to 2.5 kmh ")) << Joined(info);
             EXPECT_FALSE(Has(info, "(maximum)"));
             EXPECT_TRUE(Has(lines, "TEXT PUPPET SPEED 0.694444"));
         }},
        {"PUPPET SPEED 5000", true,
         [&](auto& info, auto&) {
             // Without a percent sign the number is taken as m/s: 5000 * 3.6 = 18000 km/h.
             // "(maximum)" is only added to the message, the speed itself is kept as given.
             EXPECT_FLOAT_EQ(puppet->GetWalkSpeed(), 5000.0f) << "not limited to the maximum";
             EXPECT_TRUE(Has(info, "Speed set to 18000.0 kmh (maximum)")) << Joined(info);
         }},
        {"PUPPET SPEED inf", true, [&](auto&, auto&) { EXPECT_NEAR(puppet->GetWalkSpeed(), 1.3888888f, 1e-6f); }},
        {"PUPPET TURNSPEED 50%", true,
         [&](auto& info, auto&) { EXPECT_TRUE(Has(info, "Turn speed |Turn speed -50%")) << Joined(info); }},
        {"PUPPET TURNSPEED 100%", true,
         [&](auto& info, auto&) {
             // 100% is the default of 2.0943952 rad/s. The message tells the difference from the
             // default, so the 50% of the row before reads -50% and no difference reads "default".
             EXPECT_EQ(puppet->GetTurnSpeed(), 2.0943952f);
             EXPECT_TRUE(Has(info, "Turn speed default"));
         }},
        {"PUPPET TURNSPEED 120", true,
         [&](auto& info, auto&) {
             // Without a percent sign the number is in degrees a second: 120 * pi / 180 =
             // 2.0943952, the same as 100%, and so again told as the default.
             EXPECT_EQ(puppet->GetTurnSpeed(), 2.0943952f);
             EXPECT_TRUE(Has(info, "Turn speed default"));
         }},
        {"PUPPET FOV 200", true,
         [&](auto& info, auto&) {
             // The upper limit: 200 is brought down to 179 degrees, and the message tells the
             // limited value, not the one asked for.
             EXPECT_NEAR(camera->GetFOV(), 179.0, 1e-4);
             EXPECT_TRUE(Has(info, "FOV set to |FOV set to 179 deg"));
         }},
        {"PUPPET FOV 0", true,
         [&](auto& info, auto&) {
             // The lower limit is 0.1 degrees, not 0. The message has whole degrees only, so it
             // reads 0.
             EXPECT_NEAR(camera->GetFOV(), 0.1, 1e-6);
             EXPECT_TRUE(Has(info, "FOV set to 0 deg"));
         }},
        {"PUPPET FOV nan", true, [&](auto&, auto&) { EXPECT_NEAR(camera->GetFOV(), 60.0, 1e-6); }},
        {"PUPPET NEARDIST 0", true,
         [&](auto& info, auto&) {
             // Zero is accepted as a near distance. The next row relies on it being stored.
             EXPECT_EQ(camera->GetNearDist(), 0.0);
             EXPECT_TRUE(Has(info, "Camera Neardist set to 0.0 cm"));
         }},
        {"PUPPET NEARDIST -5", true,
         [&](auto& info, auto&) {
             // A negative distance is taken but not applied: the 0 of the row before stays and no
             // info line is sent.
             EXPECT_EQ(camera->GetNearDist(), 0.0) << "unchanged";
             EXPECT_TRUE(info.empty());
         }},
        {"PUPPET FARDIST 250", true,
         [&](auto& info, auto&) {
             EXPECT_NEAR(camera->GetFarDist(), 250.0, 1e-4);
             EXPECT_TRUE(Has(info, "Camera Fardist set to 250 m"));
         }},
        {"PUPPET STEREO", true,
         [&](auto& info, auto&) {
             EXPECT_TRUE(viewport.IsStereo());
             // Turning stereo on without a number gives an eye separation of 0.063 m. The next
             // row's 10 is in centimetres and becomes 0.1 m.
             EXPECT_FLOAT_EQ(viewport.GetStereoEyeSeparation(), 0.063f);
             EXPECT_TRUE(Has(info, "Stereo mode |Stereo mode enabled"));
         }},
        {"PUPPET STEREOEYEDIST 10", false,
         [&](auto&, auto&) { EXPECT_FLOAT_EQ(viewport.GetStereoEyeSeparation(), 0.1f); }},
        {"PUPPET STEREO 0", true,
         [&](auto& info, auto&) {
             EXPECT_FALSE(viewport.IsStereo());
             EXPECT_TRUE(Has(info, "Stereo mode disabled"));
         }},
        {"PUPPET STEREOFOCUSDIST 6", false,
         [&](auto&, auto&) {
             // The focus distance is static, so it is not tied to this avatar. The first-person
             // camera takes it over at once, and the next row replaces the 6 with 4.
             EXPECT_FLOAT_EQ(HxPuppet::GetStereoFocusDist(), 6.0f);
             EXPECT_FLOAT_EQ(camera->GetFocusDist(), 6.0f);
         }},
        {"PUPPET STEREOFOCUSDIST 4", false, [&](auto&, auto&) {}},
        {"PUPPET QUALITY 50", true,
         [&](auto& info, auto&) {
             // Percent become a factor, 50 / 100 = 0.5. The row after leaves the number out and
             // gets the full 1.0.
             EXPECT_FLOAT_EQ(viewport.GetQuality(), 0.5f);
             EXPECT_TRUE(Has(info, "Quality set to 50%"));
         }},
        {"PUPPET QUALITY", true, [&](auto&, auto&) { EXPECT_FLOAT_EQ(viewport.GetQuality(), 1.0f); }},
        {"PUPPET MAXFILMSPEED 50", true,
         [&](auto& info, auto&) {
             EXPECT_FLOAT_EQ(puppet->GetMaxFilmSpeed(), 0.5f);
             EXPECT_TRUE(Has(info, "FilmSpeed set to 50%"));
         }},
        {"PUPPET MAXFILMSPEED", true, [&](auto&, auto&) { EXPECT_FLOAT_EQ(puppet->GetMaxFilmSpeed(), 1.0f); }},
        {"PUPPET WALKCONSTRAINT OFF", true,
         [&](auto& info, auto&) {
             EXPECT_TRUE(puppet->IsFreeWalking());
             EXPECT_TRUE(Has(info, "Walking constraint  |Walking constraint OFF"));
         }},
        {"PUPPET WALKCONSTRAINT on", true,
         [&](auto& info, auto&) {
             // Lower case "on" counts as well. This also undoes the OFF of the row before.
             EXPECT_FALSE(puppet->IsFreeWalking());
             EXPECT_TRUE(Has(info, "Walking constraint ON"));
             EXPECT_TRUE(Has(hxtest::Log(), "Walking constraint  ON"));
         }},
        {"PUPPET WALKCONSTRAINT maybe", true,
         [&](auto& info, auto&) {
             // A word that is neither on nor off leaves the constraint as the row before set it.
             EXPECT_FALSE(puppet->IsFreeWalking());
             EXPECT_TRUE(Has(info, "Walking constraint ON")) << "the state is still told";
         }},
        {"PUPPET WALKMODE WHILERIGHT", true,
         [&](auto&, auto&) { EXPECT_EQ(puppet->GetMovement().GetWalkMode(), DNormalMovement::kWalkWhileRight); }},
        {"PUPPET WALKMODE toggle", true,
         [&](auto&, auto&) { EXPECT_EQ(puppet->GetMovement().GetWalkMode(), DNormalMovement::kWalkToggle); }},
        {"PUPPET ENABLEMOUSEMOVE off", true,
         [&](auto&, auto&) { EXPECT_FALSE(puppet->GetMovement().IsInputEnabled()); }},
        {"PUPPET ENABLEMOUSEMOVE ON", true,
         [&](auto&, auto&) { EXPECT_TRUE(puppet->GetMovement().IsInputEnabled()); }},
        {"PUPPET ROTATEONLY on", true, [&](auto&, auto&) { EXPECT_TRUE(puppet->GetMovement().IsRotateOnly()); }},
        {"PUPPET ROTATEONLY no", true, [&](auto&, auto&) { EXPECT_FALSE(puppet->GetMovement().IsRotateOnly()); }},
        {"PUPPET LOOKYMULTI 2", true, [&](auto&, auto&) { EXPECT_FLOAT_EQ(puppet->GetMovement().GetLookYMulti(), 2.0f); }},
        {"PUPPET LOOKYMULTI", true, [&](auto&, auto&) { EXPECT_FLOAT_EQ(puppet->GetMovement().GetLookYMulti(), -1.0f); }},
        {"PUPPET HUD OFF", true, [&](auto&, auto&) { EXPECT_TRUE(puppet->GetMessageHud()->IsHidden()); }},
        {"PUPPET HUD on", true, [&](auto&, auto&) { EXPECT_FALSE(puppet->GetMessageHud()->IsHidden()); }},
        {"PUPPET NAME  Anna B ", true, [&](auto&, auto&) { EXPECT_STREQ(puppet->GetDisplayName(), "Anna B"); }},
        {"PUPPET CAMHEIGHT 1.2", true, [&](auto&, auto&) { EXPECT_NEAR(puppet->GetEyeHeight(), 1.2f, 1e-5f); }},
        {"PUPPET CAMHEIGHT ", true, [&](auto&, auto&) { EXPECT_NEAR(puppet->GetEyeHeight(), 1.68f, 1e-5f); }},
        {"PUPPET CAMHEIGHT", false, [&](auto&, auto&) {}},
        {"PUPPET CAMABSHEIGHT 1.5", true, [&](auto&, auto&) { EXPECT_NEAR(puppet->GetEyeHeight(), 1.5f, 1e-5f); }},
        {"PUPPET UNKNOWN", false, [&](auto&, auto&) {}},
        {"IDCLIP", false, [&](auto&, auto&) { EXPECT_TRUE(puppet->IsFreeWalking()); }},
        {"idclip", false, [&](auto&, auto&) { EXPECT_FALSE(puppet->IsFreeWalking()); }},
        {"PRINT XYZ", false,
         [&](auto& info, auto& lines) {
             // This is still the starting place, since no row so far has moved the avatar. A jump
             // put in above this row would change the expected text.
             EXPECT_TRUE(Has(lines, "DEBUG: XYZ=\"2.600,0.000,0.500\" DIR=\"0,0,10\"")) << Joined(lines);
             EXPECT_TRUE(Has(info, "XYZ=|XYZ=\"2.600,0.000,0.500\" DIR=\"0,0,10\""));
         }},
        {"gt", false, [&](auto&, auto& lines) { EXPECT_TRUE(Has(lines, "DEBUG: XYZ=")); }},
        {"WIREFRAME", true,
         [&](auto& info, auto&) {
             XoRenderState* state = s.Session().World()->GetRenderState();
             // In a lambda an ASSERT returns from the lambda alone: it keeps the null pointer from
             // being used, and the loop goes on with the next row.
             ASSERT_NE(state, nullptr);
             auto* flags = zeph_cast<XoRenderFlagsProperty>(state->FindRenderProperty(&XoRenderFlagsProperty::_CD));
             ASSERT_NE(flags, nullptr);
             EXPECT_TRUE(flags->GetFlag(RF_WIREFRAME));
             EXPECT_TRUE(Has(info, "Wireframe mode |Wireframe mode enabled"));
         }},
        {"WIREFRAME 0", true,
         [&](auto& info, auto&) {
             XoRenderState* state = s.Session().World()->GetRenderState();
             // Clearing the last flag takes the whole property off the render state. This shows
             // something only because the row before had put it there.
             EXPECT_EQ(state->FindRenderProperty(&XoRenderFlagsProperty::_CD), nullptr) << "removed when empty";
             EXPECT_TRUE(Has(info, "Wireframe mode disabled"));
         }},
        // The model avatar's commands.
        {"GOTO XYZD 1 2 3 90", false,
         [&](auto&, auto&) {
             // The fourth number is the heading in degrees: 90 * pi / 180 = 1.5707964.
             EXPECT_NEAR(puppet->GetAz(), 1.5707964f, 1e-6f);
             // The jump puts the eye height back to the default. It was 1.5 from the CAMABSHEIGHT
             // row.
             EXPECT_NEAR(puppet->GetEyeHeight(), 1.68f, 1e-6f);
             const Vector3 at = puppet->GetWorldPosition();
             EXPECT_NEAR(at.x, 1.0f, 1e-5f);
             EXPECT_NEAR(at.z, 3.0f, 1e-5f);
             // The y given is the eye's: 2 - 1.68 would put the feet at 0.32, but they end on the
             // floor found below the eye, at 1.2.
             EXPECT_NEAR(at.y, 1.2f, 1e-4f) << "on the fourth step, below the eye at 2";
         }},
        {"GOTO XYZDE 2 1.68 6 0 -30", false,
         [&](auto&, auto&) {
             // The fifth number is the elevation in degrees, -30 * pi / 180 = -0.5235988. An eye
             // at 1.68 puts the feet exactly on the floor at 0.
             EXPECT_NEAR(puppet->GetEl(), -0.5235988f, 1e-6f);
             EXPECT_NEAR(puppet->GetWorldPosition().y, 0.0f, 1e-5f);
         }},
        {"GOTO XZD 3 5 45", false,
         [&](auto&, auto&) {
             EXPECT_NEAR(puppet->GetAz(), 0.7853982f, 1e-6f);
             EXPECT_NEAR(puppet->GetWorldPosition().x, 3.0f, 1e-5f);
         }},
        {"PUPPET CAMHEIGHT 1.2", true, [&](auto&, auto&) {}},
        {"GOTO XZ 2 2", false,
         [&](auto&, auto&) { EXPECT_NEAR(puppet->GetEyeHeight(), 1.68f, 1e-6f) << "the default eye height"; }},
        {"PUPPET CAMERAHEIGHT 1.5", false,
         [&](auto&, auto&) { EXPECT_FLOAT_EQ(HxModelPuppet::GetDefaultEyeHeight(), 1.5f); }},
        {"GOTO XZ 2 3", false, [&](auto&, auto&) { EXPECT_NEAR(puppet->GetEyeHeight(), 1.5f, 1e-6f); }},
        {"PUPPET CAMERAHEIGHT 1.68", false, [&](auto&, auto&) {}},
        {"GOTO XZ 10 20", false,
         [&](auto&, auto&) {
             // The 3 is where "GOTO XZ 2 3" left the avatar. The constraint is on here, as the
             // second "idclip" had switched free walking off again.
             EXPECT_NEAR(puppet->GetWorldPosition().z, 3.0f, 1e-5f) << "no floor there: refused";
             EXPECT_TRUE(Has(hxtest::Log(), "Goto can't jump to highest point"));
         }},
        {"PUPPET WALKCONSTRAINT OFF", true, [&](auto&, auto&) {}},
        {"PUPPET CAMHEIGHT 1.3", true, [&](auto&, auto&) {}},
        {"GOTO XZ 10 20", false,
         [&](auto&, auto&) {
             EXPECT_NEAR(puppet->GetWorldPosition().z, 20.0f, 1e-5f) << "walking freely, also where no floor is";
             // Unlike the jumps with the constraint on, which put 1.2 back to the default, a free
             // jump leaves the 1.3 of the row before alone.
             EXPECT_NEAR(puppet->GetEyeHeight(), 1.3f, 1e-6f) << "the eye height kept";
         }},
        // Missing numbers are 0: to (5, 0 - eye, 0), then onto the floor
        // below when there is one.
        {"GOTO XYZ 5", false,
         [&](auto&, auto&) {
             const Vector3 at = puppet->GetWorldPosition();
             EXPECT_NEAR(at.x, 5.0f, 1e-5f);
             EXPECT_NEAR(at.z, 0.0f, 1e-5f);
             // Only an upper bound, so that it holds both for feet left an eye height below 0 and
             // for feet set on a floor at 0.
             EXPECT_LE(at.y, 0.0f);
         }},
        {"PUPPET WALKCONSTRAINT ON", true, [&](auto&, auto&) {}},
        {"GOTO XYZ 2 1.68 3", false, [&](auto&, auto&) { EXPECT_NEAR(puppet->GetWorldPosition().y, 0.0f, 1e-5f); }},
        {"parrot", false,
         [&](auto& info, auto&) {
             // Without a word after it the command toggles. "parrot x" must then change nothing,
             // or the next toggle would switch the camera on instead of off.
             EXPECT_TRUE(puppet->IsShoulderCam());
             EXPECT_TRUE(Has(info, "Parrot cam |Parrot cam ENABLED"));
         }},
        {"parrot x", false, [&](auto&, auto&) { EXPECT_TRUE(puppet->IsShoulderCam()) << "unchanged"; }},
        {"PARROT", false,
         [&](auto& info, auto&) {
             EXPECT_FALSE(puppet->IsShoulderCam());
             EXPECT_TRUE(Has(info, "Parrot cam DISABLED"));
         }},
        {"PUPPETMODE FLYING", false, [&](auto&, auto&) { EXPECT_TRUE(puppet->IsFlyMode()); }},
        {"PUPPETMODE fly", false,
         [&](auto&, auto&) {
             // "fly" is not taken as FLYING: it ends the mode the row before began, and the body's
             // group is back at height 0.
             EXPECT_FALSE(puppet->IsFlyMode());
             EXPECT_EQ(puppet->GetPuppetGroup()->GetPosition().y, 0.0f);
         }},
        {"APERTURE 8", true,
         [&](auto& info, auto&) {
             EXPECT_NEAR(camera->CalcApertureFstops(), 8.0f, 1e-4f);
             // Both cameras must get the same aperture, or the picture would change on switching
             // between them. Without a number the next row tells f/0.
             EXPECT_FLOAT_EQ(puppet->GetShoulderCam().camera->GetApertureDiameter(), camera->GetApertureDiameter());
             EXPECT_TRUE(Has(info, "Aperture |Aperture set to f/8.00000")) << Joined(info);
         }},
        {"APERTURE", true, [&](auto& info, auto&) { EXPECT_TRUE(Has(info, "Aperture set to f/0.00000")); }},
        {"HXCORE PUPPET LINK OFF", true, [&](auto&, auto&) {}},
        {"HXCORE PUPPET LINK off", true, [&](auto&, auto&) {}},
        {"HXCORE PUPPET LINK TO Nobody", true, [&](auto&, auto&) { EXPECT_EQ(puppet->GetLinked(), nullptr); }},
        {"PUPPET ONLOCATIONCHANGED", true, [&](auto&, auto&) {}},
        {"PUPPET TEXTURE blue", false, [&](auto&, auto&) {}},
        {"PUPPET CAMERASHOULDEROFF", false, [&](auto&, auto&) {}},
        {"LOADPUPPET man.tre", false, [&](auto&, auto&) { EXPECT_STREQ(puppet->GetModelName(), "man.tre"); }},
    };
    // The rows run in the order of the table, which they depend on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The results are dropped on purpose: reading the info lines and the transcript, and
        // clearing the log, removes what earlier rows left, so a match below can only come from
        // this row's command.
        s.Info();
        s.Transcript();
        hxtest::Log().clear();
        // Given straight to the avatar, so that its own return value can be compared. The loop
        // asks for no frame before the checks, so an effect has to be there at once.
        const bool consumed = puppet->OnInput(HXMSG_TEXT, c.text);
        // An expectation, not an assertion: a wrong result in one row must not keep the others
        // from running.
        EXPECT_EQ(consumed, c.consumed);
        const std::vector<std::string> lines = s.Transcript();
        // The error log is not passed on. Effects that need it read hxtest::Log() themselves.
        c.effect(s.Info(), lines);
    }
}
