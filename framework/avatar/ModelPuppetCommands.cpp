// How the rest of the system steers the model avatar by text: jumps to
// coordinates or to another member ("GOTO ..." and "GOTOPUPPET "), riding
// along with another member's view ("HXCORE PUPPET LINK "), the body and its
// textures, the camera's aperture, fly mode, the eye height that jumps use
// and the area-rights check after every change of location; and two kinds
// of keys: Home switches the over-the-shoulder camera, the digits 1 to 5
// store (with Ctrl) and recall viewpoints. Commands are case-sensitive
// prefixes tried from the top; a number that is missing, unreadable or not
// finite counts as 0; angles are degrees.
#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/kernel/Zeph.h"
#include "core/kernel/ZephErrors.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxAreaRights.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/user/HxUser.h"

using zephTypes::DTransform;
using zephTypes::String;
using zephTypes::Vector3;

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr intptr_t kHome = 0x24;
constexpr intptr_t kFirstViewpointKey = 0x31;
constexpr int kViewpoints = 5;
constexpr hxkey_t kCtrl = 0x11;

// Shared by every model avatar for the life of the program.
float default_eye_height = DNormalMovement::kDefaultEyeHeight;
DTransform viewpoints[kViewpoints];
Vector3 last_allowed(std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::quiet_NaN());
bool last_allowed_known = false;

// The blank-separated words of the argument as numbers; a missing,
// unreadable or non-finite one is 0.
std::vector<float> Numbers(const char* argument, size_t count)
{
    std::vector<float> numbers(count, 0.0f);
    std::istringstream words(argument ? argument : "");
    std::string word;
    for (size_t i = 0; i < count && words >> word; ++i) {
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        const float f = static_cast<float>(v);
        if (end != word.c_str() && std::isfinite(f))
            numbers[i] = f;
    }
    return numbers;
}

std::string FirstWord(const char* text)
{
    std::istringstream words(text ? text : "");
    std::string word;
    words >> word;
    return word;
}

HxApplication* RunningApp() { return zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD)); }

HxPuppet* MemberNamed(const char* text)
{
    HxApplication* app = RunningApp();
    const std::string name = FirstWord(text);
    return app && !name.empty() ? app->GetMultiUser()->FindClientByName(name.c_str()) : nullptr;
}

// While a jump command moves the avatar it is put onto the floor below,
// even on floors that keep the height.
class Snapping {
public:
    explicit Snapping(HxPuppet& puppet) : puppet_(puppet) { puppet_.SetFloorSnapping(puppet_.GetFloorSnapping() + 1); }
    ~Snapping() { puppet_.SetFloorSnapping(puppet_.GetFloorSnapping() - 1); }
    Snapping(const Snapping&) = delete;
    Snapping& operator=(const Snapping&) = delete;

private:
    HxPuppet& puppet_;
};

} // namespace

float HxModelPuppet::GetDefaultEyeHeight() { return default_eye_height; }

bool HxModelPuppet::OnInput(int32_t id, const void* data)
{
    if (HxPuppet::OnInput(id, data))
        return true;
    StrongPtr<HxModelPuppet> hold(this);
    if (GetUser() && IsActive() && !linked_)
        movement_.OnInput(id, data);
    if (id == HXMSG_TEXT) {
        bool result = false;
        if (data)
            OnCommand(static_cast<const char*>(data), result);
        return result;
    }
    if (id == HXEV_KEYDOWN)
        OnKey(HxEventCode(data));
    else if (id == HXMSG_USER_STOPS)
        LinkTo(nullptr);
    return false;
}

bool HxModelPuppet::OnCommand(const char* raw, bool& result)
{
    const String text(raw);
    const char* t = text.c_str();
    const char* arg = nullptr;
    const auto starts = [&](const char* word) {
        const size_t n = std::strlen(word);
        if (std::strncmp(t, word, n) != 0)
            return false;
        arg = t + n;
        return true;
    };
    const bool active = IsActive();
    result = false;

    if (starts("HXCORE PUPPET LINK ")) {
        result = true;
        if (std::strcmp(arg, "OFF") == 0)
            LinkTo(nullptr);
        else if (std::strncmp(arg, "TO ", 3) == 0)
            if (HxPuppet* member = MemberNamed(arg + 3))
                LinkTo(member);
        return true;
    }
    if (starts("LOADPUPPET ")) {
        LoadPuppet(arg);
        return true;
    }
    if (strcasecmp(t, "parrot") == 0) {
        SetShoulderCam(!shoulder_on_);
        const char* state = shoulder_on_ ? "Parrot cam ENABLED" : "Parrot cam DISABLED";
        AddInfoLine("Parrot cam ", state);
        zeph_Info(state);
        return true;
    }
    if (starts("GOTOPUPPET ")) {
        if (!active || !RunningApp())
            return true;
        SetEyeHeight(default_eye_height);
        if (HxPuppet* member = MemberNamed(arg)) {
            StrongPtr<HxPuppet> hold(member);
            Snapping snap(*this);
            // The eye where the member's is: the feet an eye height below,
            // so that the floor below the member is found, not one above.
            if (XoCamera* camera = member->GetCamera()) {
                camera->UpdateWorldSpace();
                MoveTo(camera->GetWorldPosition() - Vector3(0.0f, GetEyeHeight(), 0.0f));
            }
            SetAz(member->GetAz());
            SetEl(member->GetEl());
        }
        return true;
    }
    // The eye's position: x, y (its height), z; then azimuth and elevation.
    const auto jump_to_eye = [&](const std::vector<float>& v) {
        SetEyeHeight(default_eye_height);
        Snapping snap(*this);
        MoveTo(Vector3(v[0], v[1] - GetEyeHeight(), v[2]));
    };
    if (starts("GOTO XYZ ")) {
        if (active)
            jump_to_eye(Numbers(arg, 3));
        return true;
    }
    if (starts("GOTO XZ ")) {
        if (active) {
            const std::vector<float> v = Numbers(arg, 2);
            Vector3 target = GetRoot()->GetPosition();
            target.x = v[0];
            target.z = v[1];
            Snapping snap(*this);
            if (!free_walking_)
                SetEyeHeight(default_eye_height);
            MoveTo(target);
        }
        return true;
    }
    if (starts("GOTO XYZD ")) {
        if (active) {
            const std::vector<float> v = Numbers(arg, 4);
            jump_to_eye(v);
            SetAz(static_cast<float>(v[3] * kDegree));
        }
        return true;
    }
    if (starts("GOTO XYZDE ")) {
        if (active) {
            const std::vector<float> v = Numbers(arg, 5);
            jump_to_eye(v);
            SetAz(static_cast<float>(v[3] * kDegree));
            SetEl(static_cast<float>(v[4] * kDegree));
        }
        return true;
    }
    if (starts("GOTO XZD ")) {
        if (active) {
            const std::vector<float> v = Numbers(arg, 3);
            SetEyeHeight(default_eye_height);
            {
                Snapping snap(*this);
                MoveTo(Vector3(v[0], GetRoot()->GetPosition().y, v[1]));
            }
            SetAz(static_cast<float>(v[2] * kDegree));
        }
        return true;
    }
    if (starts("APERTURE")) {
        const float fstops = Numbers(arg, 1)[0];
        camera_->SetApertureFstops(fstops);
        shoulder_.camera->SetApertureFstops(fstops);
        AddInfoLine("Aperture ",
                    String::Format("Aperture set to f/%#g", static_cast<double>(camera_->CalcApertureFstops())).c_str());
        result = true;
        return true;
    }
    if (starts("PUPPETMODE ")) {
        fly_mode_ = std::strncmp(arg, "FLY", 3) == 0;
        puppet_group_->MoveToY(fly_mode_ ? GetEyeHeight() - model_camera_height_ : 0.0f);
        GetRoot()->UpdateBoundingVolume(puppet_group_.get(), 0.1f);
        return true;
    }
    if (starts("PUPPET ONLOCATIONCHANGED")) {
        if (GetUser())
            CheckLocationRights();
        result = true;
        return true;
    }
    if (starts("PUPPET TEXTURE ")) {
        LoadPuppetTexture(arg);
        return true;
    }
    if (starts("PUPPET CAMERAHEIGHT ")) {
        default_eye_height = Numbers(arg, 1)[0];
        return true;
    }
    if (starts("PUPPET CAMERASHOULDEROFF")) {
        if (active && !linked_ && shoulder_on_)
            SetShoulderCam(false);
        return true;
    }
    return false;
}

void HxModelPuppet::OnKey(intptr_t key)
{
    if (!IsActive())
        return;
    if (key == kHome) {
        if (!linked_)
            SetShoulderCam(!shoulder_on_);
        return;
    }
    if (key < kFirstViewpointKey || key >= kFirstViewpointKey + kViewpoints)
        return;
    DTransform& viewpoint = viewpoints[key - kFirstViewpointKey];
    HxUser* user = GetUser();
    if (user && user->GetInput().GetKeyState(kCtrl)) {
        camera_->UpdateWorldSpace();
        viewpoint = camera_->GetWorldTransform();
        return;
    }
    if (!viewpoint.HasPosition())
        return;
    const DTransform pose = viewpoint;
    SetEyeHeight(0.0f);
    SetWorldTransform(pose);
    SetEyeHeight(pose.GetPosition().y - GetRoot()->GetPosition().y);
}

void HxModelPuppet::CheckLocationRights()
{
    HxAreaAuthority* rights = hxavatar::FindAreaAuthority(GetUser());
    if (!rights)
        return;
    const auto value = [this](const char* category) {
        const char* v = GetLocationValue(category);
        return v ? v : "";
    };
    if (!hxavatar::IsAreaDenied(rights, value("Building"), value("Level"), value("Area"))) {
        GetRoot()->UpdateWorldSpace();
        last_allowed = GetRoot()->GetWorldPosition();
        last_allowed_known = true;
        return;
    }
    if (last_allowed_known) {
        MoveTo(last_allowed);
        AddInfoLine("No authority to enter this area", "No authority to enter this area");
    }
}
