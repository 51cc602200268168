/*
 * Runs avatar tests against the sample project: it points the resource services at the sample's
 * folders, starts a scripted session and stands the avatar at the model's first camera. Tests then
 * drive it with script text, which the key, frame and jump helpers build and pass to Run. Run
 * reports a failed script and keeps the lines it produced, so that Transcript can later hand them
 * out together with what the session gathered outside scripts. The search paths are shared by the
 * whole process, so one session at a time should use them; they are set before the session exists
 * and cleared after it ends.
 */
#include "framework/avatar/tests/SampleSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>

#include "core/kernel/ZephClasses.h"

#include "core/kernel/XoRenderServices.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephResources.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "framework/world/HxColDet.h"
#include "tools/mksample/MeshBuilder.h"

ZEPH_IMPLEMENT_CLASS(RecordingPuppet, HxModelPuppet, "Recording model puppet", "HxCore Test")

void RecordingPuppet::Register()
{
    // Each session's options call this, so the lookup by name keeps a second session from
    // registering the class again.
    if (!zeph_FindClassDescByName("RecordingPuppet"))
        zeph_RegisterClass(&_CD);
}

void RecordingPuppet::AddInfoLine(const char* title, const char* text)
{
    // A null title or text is written as an empty part, so the bar is always there: "Entering "
    // and "the hall" give "Entering |the hall".
    info.push_back(std::string(title ? title : "") + "|" + (text ? text : ""));
    HxModelPuppet::AddInfoLine(title, text);
}

// The exchange leaves the list empty, so the next call returns just the lines added since.
std::vector<std::string> RecordingPuppet::TakeInfo() { return std::exchange(info, {}); }

namespace avatartest {
namespace {

// Called from the initialiser of session_, so the search paths and the avatar's class are in place
// before the session is built. The at_first_camera choice is not passed on; the constructor
// handles it after Begin.
hxtest::SessionOptions Options(const SampleOptions& o)
{
    UseSamplePaths(true);
    hxtest::SessionOptions options;
    options.model = o.model;
    RecordingPuppet::Register();
    options.puppet = o.puppet ? o.puppet : &RecordingPuppet::_CD;
    options.frame_ms = o.frame_ms;
    options.variables = o.variables;
    return options;
}

// Searches depth first, a node before its children and children in index order, so "first" means
// first in the tree. Null when the tree has no camera.
XoCamera* FirstCamera(XoEntity* entity)
{
    if (auto* camera = zeph_cast<XoCamera>(entity))
        return camera;
    if (auto* group = zeph_cast<XoGroup>(entity))
        for (int32_t i = 0; i < group->GetChildCount(); ++i)
            if (XoCamera* found = FirstCamera(group->GetChildNo(i)))
                return found;
    return nullptr;
}

} // namespace

std::string SampleDir() { return ZEPH_SAMPLE_DIR; }

void UseSamplePaths(bool on)
{
    const std::string dir = SampleDir();
    zeph_SetScenePath(on ? (dir + "/models").c_str() : nullptr);
    // A service that cannot be found is passed over, so this also works where no texture or sound
    // manager is present.
    if (auto* textures = zeph_cast<XoTextureManager>(zeph_GetService(&XoTextureManager::_CD)))
        textures->SetTexturePath(on ? (dir + "/textures").c_str() : "");
    if (auto* sounds = zeph_cast<XoSoundManager>(zeph_GetService(&XoSoundManager::_CD)))
        sounds->SetSoundPath(on ? (dir + "/sounds").c_str() : "");
}

SampleSession::SampleSession(SampleOptions options) : session_(Options(options))
{
    started_ = session_.Begin();
    EXPECT_TRUE(started_);
    if (started_ && options.at_first_camera)
        PlaceAtFirstCamera();
    // Start-up and placement lines are dropped, so a test's first Transcript begins with what the
    // test itself did.
    session_.TakeTranscript();
    heard_.clear();
}

SampleSession::~SampleSession()
{
    // The session ends while the sample's paths are still set; they are cleared for the next test
    // afterwards.
    session_.End();
    UseSamplePaths(false);
}

HxModelPuppet* SampleSession::Puppet() const
{
    // Null without a user, and also when the test chose an avatar class that is not a model
    // avatar.
    return zeph_cast<HxModelPuppet>(session_.User() ? session_.User()->GetPuppet() : nullptr);
}

RecordingPuppet* SampleSession::Recorder() const { return zeph_cast<RecordingPuppet>(Puppet()); }

std::vector<std::string> SampleSession::Info()
{
    RecordingPuppet* recorder = Recorder();
    return recorder ? recorder->TakeInfo() : std::vector<std::string>{};
}

void SampleSession::PlaceAtFirstCamera()
{
    HxPuppet* puppet = session_.User()->GetPuppet();
    XoCamera* camera = FirstCamera(session_.World());
    ASSERT_NE(camera, nullptr);
    ASSERT_NE(puppet, nullptr);
    // The world transform is brought up to date before it is read, as the pose below is taken from
    // it.
    camera->UpdateWorldSpace();
    zephTypes::DTransform pose = camera->GetWorldTransform();
    const float eye_at = pose.GetPosition().y;
    auto* coldet = zeph_cast<HxColDet>(session_.Scene()->FindObject(&HxColDet::_CD));
    zephTypes::Vector3 at = pose.GetPosition();
    puppet->SetWorld(session_.World());
    // CheckDown moves the point down to the floor it finds. With the camera at height 1.7 over a
    // floor at 0, the avatar is placed at 0 and its eye height then becomes 1.7 - 0 = 1.7, level
    // with the camera.
    if (coldet && coldet->CheckDown(at)) {
        pose.MoveTo(at);
        puppet->SetEyeHeight(0.2f);
        puppet->SetWorldTransform(pose);
        puppet->SetEyeHeight(eye_at - at.y);
    } else {
        // With no floor below there is nothing to stand on, so a zero eye height puts the avatar
        // itself at the camera's pose.
        puppet->SetEyeHeight(0.0f);
        puppet->SetWorldTransform(pose);
    }
}

hxtest::ScriptResult SampleSession::Run(const std::string& script)
{
    hxtest::ScriptResult result = session_.Run(script);
    EXPECT_TRUE(result.ok) << result.Text();
    // The lines are kept even when the script failed, since the check above does not stop the
    // test.
    heard_.insert(heard_.end(), result.transcript.begin(), result.transcript.end());
    return result;
}

std::vector<std::string> SampleSession::Transcript()
{
    std::vector<std::string> lines = std::exchange(heard_, {});
    const std::vector<std::string> more = session_.TakeTranscript();
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

void SampleSession::Hold(int key, int frames) { Hold(std::vector<int>{key}, frames); }

// Keys go down in the given order, stay down together for the frames and are released in the same
// order. Holding kUp and kShift for 10 frames runs "key down 38", "key down 16", "frames 10", "key
// up 38", "key up 16".
void SampleSession::Hold(const std::vector<int>& keys, int frames)
{
    std::string script;
    for (int key : keys)
        script += "key down " + std::to_string(key) + "\n";
    script += "frames " + std::to_string(frames) + "\n";
    for (int key : keys)
        script += "key up " + std::to_string(key) + "\n";
    Run(script);
}

void SampleSession::Frames(int n) { Run("frames " + std::to_string(n)); }

zephTypes::Vector3 SampleSession::Where()
{
    // Runs on the session directly and not through Run, so the printed position does not turn up
    // in the test's Transcript.
    const std::vector<std::string> lines = session_.Run("PRINT XYZ").transcript;
    // Stays NaN if no line matches, so a comparison with an expected position fails instead of
    // passing by chance on zero.
    zephTypes::Vector3 at(NAN, NAN, NAN);
    for (const std::string& line : lines)
        if (line.rfind("DEBUG: XYZ=\"", 0) == 0)
            std::sscanf(line.c_str(), "DEBUG: XYZ=\"%f,%f,%f\"", &at.x, &at.y, &at.z);
    return at;
}

void SampleSession::GoTo(float x, float z, float y)
{
    char text[96];
    // The command takes x, eye height, z, unlike this method's x, z, y. GoTo(2, 3) runs "GOTO XYZ
    // 2 1.68 3".
    std::snprintf(text, sizeof text, "GOTO XYZ %g %g %g", static_cast<double>(x), static_cast<double>(y + 1.68f),
                  static_cast<double>(z));
    Run(text);
}

// SetAz takes radians: 90 degrees become about 1.5708. The avatar must be a model avatar, as the
// pointer is used unchecked.
void SampleSession::Face(float degrees) { Puppet()->SetAz(degrees * 0.017453292f); }

XoGeometry* MakeFloor(const char* name, XoGroup* parent, const zephTypes::Vector3& centre, float side)
{
    mksample::MeshBuilder mesh;
    const float h = side * 0.5f;
    // Starts at the corner with the lowest x and z; the edges run along z and then x, in that
    // order because z cross x points up. Side 4 around the origin covers -2 to 2 on both axes.
    mesh.AddQuad(zephTypes::Vector3(centre.x - h, centre.y, centre.z - h), zephTypes::Vector3(0, 0, side),
                 zephTypes::Vector3(side, 0, 0));
    auto* floor = new XoGeometry(name, parent);
    floor->Add(mesh.Build());
    floor->SetProperty("HxIsFloor", "");
    return floor;
}

bool AnyHas(const std::vector<std::string>& lines, const std::string& text)
{
    return CountOf(lines, text) > 0;
}

// Counts lines, not occurrences: a line holding the text twice counts once.
int CountOf(const std::vector<std::string>& lines, const std::string& text)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

} // namespace avatartest
