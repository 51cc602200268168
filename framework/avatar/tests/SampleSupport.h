// What the avatar's tests share: the bundled sample project (build/sample,
// written by tools/mksample) as the world, a scripted session whose user's
// avatar is a model avatar (or a class of the test's own) standing where
// the project application puts it, at the house's first camera, and small
// helpers to walk it with held keys on the test timer's fixed frames and to
// read where it is ("PRINT XYZ").
#pragma once

#include <string>
#include <vector>

#include "core/object/ClassDesc.h"
#include "core/render/XoGeometry.h"
#include "core/scene/XoGroup.h"
#include "core/types/tests/BitmapTestSupport.h"
#include "core/types/Vector3.h"
#include "framework/avatar/HxModelPuppet.h"
#include "framework/testing/FrameworkTestEnvironment.h"
#include "framework/testing/Session.h"

ZEPH_CLASS_DESC(RecordingPuppet)

// A model avatar that also writes down its message lines ("title|text").
class RecordingPuppet : public HxModelPuppet {
    ZEPH_DECLARE_CLASS(RecordingPuppet)

    // Makes the class known, once.
    static void Register();

    void AddInfoLine(const char* title, const char* text) override;
    std::vector<std::string> TakeInfo();

    std::vector<std::string> info;
};

namespace avatartest {

// Key codes.
constexpr int kShift = 0x10, kCtrl = 0x11, kPageUp = 0x21, kPageDown = 0x22, kHome = 0x24, kLeft = 0x25, kUp = 0x26,
              kRight = 0x27, kDown = 0x28, kSpace = 0x20;

std::string SampleDir();
// The scene cache, texture and sound services search the sample's folders
// (as the project application's ReadSettings sets them), or nothing.
void UseSamplePaths(bool on);

struct SampleOptions {
    // The avatar's class: a recording model avatar unless a test's own.
    ClassDesc* puppet = nullptr;
    std::string model = "house.tre";
    // Frames of this length (the test timer's).
    int32_t frame_ms = 20;
    std::vector<std::pair<std::string, std::string>> variables;
    // Placed at the first camera of the model.
    bool at_first_camera = true;
};

class SampleSession {
public:
    explicit SampleSession(SampleOptions options = {});
    ~SampleSession();
    SampleSession(const SampleSession&) = delete;
    SampleSession& operator=(const SampleSession&) = delete;

    bool Started() const { return started_; }
    hxtest::Session& Session() { return session_; }
    HxModelPuppet* Puppet() const;
    HxUser* User() const { return session_.User(); }
    // The avatar as a recording one (null for a test's own class).
    RecordingPuppet* Recorder() const;
    // Its message lines since the last call.
    std::vector<std::string> Info();
    // As the project application does it: the avatar at the camera, its
    // feet on the floor below, the eye at the camera.
    void PlaceAtFirstCamera();

    // The script run (its lines must all run).
    hxtest::ScriptResult Run(const std::string& script);
    // The key held for n frames, then let go.
    void Hold(int key, int frames);
    void Hold(const std::vector<int>& keys, int frames);
    void Frames(int n);
    // The avatar's position as "PRINT XYZ" tells it.
    zephTypes::Vector3 Where();
    // The front end's lines so far, the scripts' included (taken).
    std::vector<std::string> Transcript();
    // A jump that keeps the heading: "GOTO XYZ x eye z" with the eye 1.68
    // above y (the ground floor by default).
    void GoTo(float x, float z, float y = 0.0f);
    // The heading, in degrees.
    void Face(float degrees);

private:
    hxtest::Session session_;
    bool started_ = false;
    std::vector<std::string> heard_;
};

// A square floor of the side, facing up, centred at the point, tagged
// "HxIsFloor" (a collision node once the scene converter saw it).
XoGeometry* MakeFloor(const char* name, XoGroup* parent, const zephTypes::Vector3& centre, float side);

// Whether a line holds the text / how many do.
bool AnyHas(const std::vector<std::string>& lines, const std::string& text);
int CountOf(const std::vector<std::string>& lines, const std::string& text);

} // namespace avatartest
