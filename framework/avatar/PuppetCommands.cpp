// The text commands every avatar answers: "PUPPET " and a word that tunes
// how the user walks and sees (walking mode and constraint, speeds, camera
// distances, field of view, quality, film speed, stereo, the display name),
// and "IDCLIP", "PRINT XYZ" (or "GT") and "WIREFRAME". Words are matched as
// case-sensitive prefixes in the order of the table in OnText_Puppet; a
// number that cannot be read, or is not finite, takes the word's default.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephFrontEnds.h"
#include "core/render/DViewport.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoRenderProperty.h"
#include "core/render/XoRenderState.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/scene/TagReader.h"
#include "framework/user/HxUser.h"
#include "plugins/utils/hud/XoMessageHud.h"

using zephTypes::String;
using zephTypes::Vector3;

namespace {

// Turns one line of text into a change of the avatar's walking, camera or viewport state, then
// usually shows the outcome with AddInfoLine. OnText handles the commands that stand alone and
// hands what follows "PUPPET " to OnText_Puppet, which tries its words one after another and stops
// at the first match. The helpers below read arguments so that bad input ends in a default or a
// saturated value. Missing targets such as the camera, HUD or viewport are skipped quietly. The
// result is no plain handled flag: several commands take effect and still return false.
constexpr double kDegree = 0.017453292519943295;
// 5 km/h and 120 degrees a second, the 100 % of "SPEED" and "TURNSPEED".
constexpr float kHundredPercentSpeed = 1.3888888f;
// In radians a second. The plain default below, narrowed to float and multiplied by kDegree, ends
// as the same float speed, so a bare "TURNSPEED" and "TURNSPEED 100%" agree.
constexpr double kHundredPercentTurn = 2.094395160675049;
constexpr double kDefaultTurnDegrees = 120.00000333930423;

// The whole part of a number as an int, saturated; 0 for not-a-number.
int WholePart(double v)
{
    // Not-a-number would pass through the clamp, and converting it to int is undefined.
    if (std::isnan(v))
        return 0;
    // The clamp comes before the cast because an out-of-range conversion is undefined too. The
    // cast cuts toward zero: 99.9 gives 99, -2.7 gives -2, and infinity gives the largest int.
    return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

// The argument's first number, or the default.
float Number(const char* argument, float fallback, const char* word)
{
    TagReader reader(argument, word);
    return reader.Number(fallback);
}

// The argument's first word equals the text, without regard to case.
bool WordIs(const char* argument, const char* word)
{
    TagReader reader(argument);
    const std::string_view first = reader.Word();
    // The lengths are compared first, so "ONE" or an empty argument does not match "ON", and the
    // comparison stays inside the view, which need not end in a null character.
    return first.size() == std::strlen(word) && strncasecmp(first.data(), word, first.size()) == 0;
}

// A whole number in halves-to-even rounding.
int RoundEven(float v)
{
    // Ties go to the even neighbour in the default rounding mode: 2.5 gives 2, 3.5 gives 4.
    // Infinity ends as 0 here, where WholePart alone would saturate it.
    const float r = std::nearbyint(v);
    return std::isfinite(r) ? WholePart(r) : 0;
}

} // namespace

// "IDCLIP", "PRINT XYZ" and "GT" must be the whole text but may be in either case; "WIREFRAME" is
// a case-sensitive prefix, so that a number can follow.
bool HxPuppet::OnText(const char* raw)
{
    String text(raw);
    if (text.RemovePrefix("PUPPET "))
        return OnText_Puppet(text);

    if (strcasecmp(text.c_str(), "IDCLIP") == 0) {
        free_walking_ = !free_walking_;
        ReportWalkConstraint();
        return false;
    }
    if (strcasecmp(text.c_str(), "PRINT XYZ") == 0 || strcasecmp(text.c_str(), "GT") == 0) {
        const Vector3 at = GetWorldTransform().GetPosition();
        // The direction is rebuilt from azimuth and elevation with no roll. Its components are
        // printed in tenths as whole numbers, so 0.707 appears as 7.
        zephTypes::DTransform view;
        view.SetEuler(GetAz(), GetEl(), 0.0f);
        const Vector3 dir = view.GetDirection();
        const String line = String::Format(
            "XYZ=\"%.3f,%.3f,%.3f\" DIR=\"%i,%i,%i\"", static_cast<double>(at.x), static_cast<double>(at.y),
            static_cast<double>(at.z), RoundEven(dir.x * 10.0f), RoundEven(dir.y * 10.0f), RoundEven(dir.z * 10.0f));
        AddInfoLine("XYZ=", line.c_str());
        zeph_Debug("%s", line.c_str());
        return false;
    }
    if (std::strncmp(text.c_str(), "WIREFRAME", 9) == 0) {
        XoGroup* own = GetRoot();
        XoGroup* tree = own ? own->GetRoot() : nullptr;
        // An avatar whose root is itself the top of its tree has no surrounding scene to switch,
        // so nothing changes.
        if (!tree || tree == own)
            return false;
        TagReader reader(text.c_str() + 9, "WIREFRAME");
        // A bare "WIREFRAME" counts as 1 and switches the mode on; "WIREFRAME 0" switches it off.
        const uint32_t on = reader.Count(1);
        XoRenderState* state = tree->GetRenderState();
        if (on) {
            if (!state)
                state = tree->CreateRenderState();
            auto* flags = zeph_cast<XoRenderFlagsProperty>(state->CreateRenderProperty(&XoRenderFlagsProperty::_CD));
            if (flags)
                flags->SetFlag(RF_WIREFRAME);
            AddInfoLine("Wireframe mode ", "Wireframe mode enabled");
        } else {
            // Switching off only looks the property up, so that no state or property is created
            // just to clear a flag.
            auto* flags =
                state ? zeph_cast<XoRenderFlagsProperty>(state->FindRenderProperty(&XoRenderFlagsProperty::_CD))
                      : nullptr;
            if (flags) {
                flags->ClearFlag(RF_WIREFRAME);
                // The property may carry other flags or masks, so it is removed only once both are
                // empty.
                if (flags->GetFlags() == 0 && flags->GetMasks() == 0)
                    state->RemoveRenderProperty(&XoRenderFlagsProperty::_CD);
            }
            AddInfoLine("Wireframe mode ", "Wireframe mode disabled");
        }
        return true;
    }
    return false;
}

// Call it after free_walking_ has been set: it reads the member, whose sense is the reverse of the
// message (true means the constraint is off).
void HxPuppet::ReportWalkConstraint()
{
    if (free_walking_) {
        zeph_Info("Walking constraint OFF");
        AddInfoLine("Walking constraint  ", "Walking constraint OFF");
    } else {
        zeph_Info("Walking constraint  ON");
        AddInfoLine("Walking constraint  ", "Walking constraint ON");
    }
}

// The order of the tests matters where one word begins another: "STEREOEYEDIST" and
// "STEREOFOCUSDIST" must stay ahead of "STEREO", which would otherwise swallow them. Words tested
// with a trailing blank need it in the text, while those without one also match bare and then use
// their default.
bool HxPuppet::OnText_Puppet(String& text)
{
    const char* t = text.c_str();
    const auto starts = [&](const char* word, const char*& argument) {
        const size_t n = std::strlen(word);
        if (std::strncmp(t, word, n) != 0)
            return false;
        // The argument points into the text's own buffer, so the text must not be changed while a
        // command is being read.
        argument = t + n;
        return true;
    };
    HxUser* user = GetUser();
    XoBasicSpectator* spectator = user ? user->GetSpectator() : nullptr;
    // Null for an avatar without a user or spectator; the quality and stereo commands then leave
    // the display alone.
    DViewport* viewport = spectator ? &spectator->GetViewport() : nullptr;
    const char* arg = nullptr;

    if (starts("WALKMODE ", arg)) {
        SetWalkMode(String(arg).Trim().c_str());
        return true;
    }
    if (starts("HUD ", arg)) {
        if (XoMessageHud* hud = GetMessageHud()) {
            if (WordIs(arg, "ON"))
                hud->Show();
            else if (WordIs(arg, "OFF"))
                hud->Hide();
        }
        return true;
    }
    if (starts("WALKCONSTRAINT ", arg)) {
        if (WordIs(arg, "ON"))
            free_walking_ = false;
        else if (WordIs(arg, "OFF"))
            free_walking_ = true;
        // Reported even when the word was neither ON nor OFF, which leaves the setting as it was
        // and so serves as a query.
        ReportWalkConstraint();
        return true;
    }
    if (starts("ENABLEMOUSEMOVE ", arg)) {
        // Any word other than ON, a missing one included, switches the input off; "ROTATEONLY"
        // below reads its word the same way.
        movement_.EnableInput(WordIs(arg, "ON"));
        return true;
    }
    if (starts("ROTATEONLY ", arg)) {
        movement_.SetRotateOnly(WordIs(arg, "ON"));
        return true;
    }
    if (starts("LOOKYMULTI", arg)) {
        movement_.SetLookYMulti(Number(arg, -1.0f, "LOOKYMULTI"));
        return true;
    }
    if (starts("NEARDIST ", arg)) {
        // The default of -1 marks an unreadable number, so it is dropped together with negative
        // distances, while 0 is accepted. The argument is in centimetres and the camera gets a
        // hundredth of it: 10 becomes 0.1.
        const float cm = Number(arg, -1.0f, "NEARDIST");
        if (cm >= 0.0f) {
            if (XoCamera* camera = GetCamera())
                camera->SetNearDist(cm * 0.01f);
            AddInfoLine("Camera Neardist set to ",
                        String::Format("Camera Neardist set to %.1f cm", static_cast<double>(cm)).c_str());
        }
        return true;
    }
    if (starts("FARDIST ", arg)) {
        const float m = Number(arg, -1.0f, "FARDIST");
        if (m >= 0.0f) {
            if (XoCamera* camera = GetCamera())
                camera->SetFarDist(m);
            AddInfoLine("Camera Fardist set to ", String::Format("Camera Fardist set to %i m", WholePart(m)).c_str());
        }
        return true;
    }
    if (starts("TURNSPEED", arg)) {
        // A percent sign anywhere in the argument selects the relative form; otherwise the number
        // is degrees a second. "TURNSPEED 50%" and "TURNSPEED 60" both give about 1.047 radians a
        // second.
        const bool percent = std::strchr(arg, '%') != nullptr;
        const double speed = percent ? Number(arg, 100.0f, "TURNSPEED") * 0.01 * kHundredPercentTurn
                                     : Number(arg, static_cast<float>(kDefaultTurnDegrees), "TURNSPEED") * kDegree;
        movement_.SetTurnSpeed(static_cast<float>(speed));
        movement_.AnnounceTurnSpeed();
        return true;
    }
    if (starts("SPEED", arg)) {
        const bool percent = std::strchr(arg, '%') != nullptr;
        // "SPEED 50%" gives about 0.694 metres a second, while "SPEED 2" is taken as 2 metres a
        // second directly.
        const float speed = percent ? Number(arg, 100.0f, "SPEED") * 0.01f * kHundredPercentSpeed
                                    : Number(arg, kHundredPercentSpeed, "SPEED");
        movement_.SetWalkSpeed(speed);
        movement_.AnnounceWalkSpeed();
        return true;
    }
    if (starts("CAMHEIGHT ", arg)) {
        const float height = Number(arg, DNormalMovement::kDefaultEyeHeight, "CAMHEIGHT");
        if (IsActive())
            MoveBy(Vector3(0.0f, height - GetEyeHeight(), 0.0f));
        return true;
    }
    if (starts("CAMABSHEIGHT ", arg)) {
        const float height = Number(arg, DNormalMovement::kDefaultEyeHeight, "CAMABSHEIGHT");
        // The move makes position plus eye height equal the requested height: at y 10 with an eye
        // height of 1.7, a request for 15 moves the avatar up by 3.3.
        if (IsActive())
            MoveBy(Vector3(0.0f, height - GetWorldTransform().GetPosition().y - GetEyeHeight(), 0.0f));
        return true;
    }
    if (starts("QUALITY", arg)) {
        const float percent = Number(arg, 100.0f, "QUALITY");
        if (viewport) {
            viewport->SetQuality(percent * 0.01f);
            AddInfoLine("Quality set to ", String::Format("Quality set to %i%%", WholePart(percent)).c_str());
        }
        return true;
    }
    if (starts("FOV", arg)) {
        // Keeps the angle above 0 and below 180 degrees: 200 becomes 179. The message shows only
        // the whole part, so 0.5 is applied but reported as 0.
        const float degrees = std::clamp(Number(arg, 60.0f, "FOV"), 0.1f, 179.0f);
        if (XoCamera* camera = GetCamera())
            camera->SetFOV(degrees);
        AddInfoLine("FOV set to ", String::Format("FOV set to %i deg", WholePart(degrees)).c_str());
        return true;
    }
    if (starts("MAXFILMSPEED", arg)) {
        max_film_speed_ = Number(arg, 100.0f, "MAXFILMSPEED") * 0.01f;
        AddInfoLine("FilmSpeed set to ",
                    String::Format("FilmSpeed set to %i%%", WholePart(max_film_speed_ * 100.0)).c_str());
        return true;
    }
    if (starts("STEREOEYEDIST", arg)) {
        const float cm = Number(arg, 6.3f, "STEREOEYEDIST");
        if (viewport)
            viewport->SetStereoEyeSeparation(cm * 0.01f);
        return false;
    }
    if (starts("STEREOFOCUSDIST", arg)) {
        // Kept in the member as well as given to the camera, so the value is stored even when
        // there is no camera.
        stereo_focus_dist_ = Number(arg, 0.0f, "STEREOFOCUSDIST");
        if (XoCamera* camera = GetCamera())
            camera->SetFocusDist(stereo_focus_dist_);
        return false;
    }
    if (starts("STEREO", arg)) {
        TagReader reader(arg, "STEREO");
        const bool on = reader.Count(1) != 0;
        if (viewport) {
            const zephTypes::Color32 black(255, 0, 0, 0);
            viewport->SetStereo(on);
            viewport->SetBackgroundColor(black);
            if (on) {
                // Switching stereo on resets the eye separation to 6.3 cm, so a different
                // "STEREOEYEDIST" has to be sent after "STEREO", not before.
                viewport->SetStereoEyeSeparation(0.063f);
                if (DViewport* second = viewport->GetStereoViewport())
                    second->SetBackgroundColor(black);
            }
            AddInfoLine("Stereo mode ", on ? "Stereo mode enabled" : "Stereo mode disabled");
        }
        return true;
    }
    if (starts("NAME ", arg)) {
        // The whole rest of the text is the name, so blanks inside it are kept and only those at
        // the ends go.
        SetDisplayName(String(arg).Trim().c_str());
        return true;
    }
    return false;
}
