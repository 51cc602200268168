// A scripted session: one application, user and recording front end,
// started as a host starts them, and a script run against them. A test is a
// script and the transcript it must produce. The application is the test
// application unless the options name another class (a project application
// made by class name, as a host makes it); its frames then run on the
// engine's fixed frame length with the test timer moved along.
//
// Script lines (blank lines and lines beginning with "#" are skipped; every
// other line is echoed into the transcript as "> " and the line):
//   frames <n>             n frames of the application (DoFrame)
//   key down <code>        HXEV_KEYDOWN / HXEV_KEYUP with a virtual-key code
//   key up <code>
//   mouse <x> <y>          the user's mouse position (-1 .. 1, y up)
//   click [<button>]       button down and up (1 left by default, 2 right,
//                          4 middle)
//   button down|up [<b>]   one button event (held between the two)
//   dblclick [<button>]    down, up, double click, up
//   choose <action>        the action of the context-menu item chosen, as
//                          the front end sends it back
//   screenshot <name>      the picture of the user's render device, kept as
//                          <screenshots>/<name>.png and handed to the test
//                          (names of letters, digits, "_", "-" and "." only)
//   anything else          a text command (HXMSG_TEXT) to the user, with
//                          the session's origin (SessionOptions::origin,
//                          local unless the test says otherwise)
// An input event that a handler took adds the line "consumed"; a line the
// harness cannot run adds a line beginning with "! ". Everything the front
// end hears in between follows the echo (RecordingFrontEnd's lines).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/object/StrongPtr.h"
#include "core/testing/FixedFrames.h"
#include "core/types/DBitmap.h"
#include "framework/testing/RecordingFrontEnd.h"
#include "framework/testing/TestApplication.h"
#include "framework/user/HxOrigin.h"

class HxScene;
class HxUser;
class XoGroup;

namespace hxtest {

struct SessionOptions {
    // The application's class by name ("Plugin.Class" loads the plug-in);
    // empty for the test application.
    std::string application;
    // The project's name or folder, the application's project path.
    std::string project = "HxTest";
    // The application's variables, in this order.
    std::vector<std::pair<std::string, std::string>> variables;
    // A model loaded under the world (test application only).
    std::string model;
    // The class of the user's puppet (an HxPuppet); null for HxTestPuppet
    // (test application only).
    ClassDesc* puppet = nullptr;
    int32_t frame_ms = 20;
    // The origin the script's text commands carry: local, as the tester's
    // own typing; none sends them as a plain OnInput, which counts as
    // session.
    std::optional<HxOrigin> origin = HxOrigin::Local;
    // The user's front end in place of the recording one (which still hears
    // what every registered front end hears: the log and debug lines).
    HxFrontEnd* front_end = nullptr;
};

struct ScriptResult {
    std::vector<std::string> transcript;
    // The screenshots by name.
    std::map<std::string, std::unique_ptr<zephTypes::DBitmap>> pictures;
    // No line of the script failed ("! " lines).
    bool ok = true;

    const zephTypes::DBitmap* Picture(const std::string& name) const;
    // The transcript, one line each, ended by a line break.
    std::string Text() const;
};

class Session {
public:
    // Registers the recording front end and makes the application (which
    // announces its version to it); Begin does the rest. A named class that
    // is not registered or no application leaves the session without one
    // (Begin answers false), with a line in the transcript.
    explicit Session(SessionOptions options = {});
    // Ends the session as End does.
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // As a host starts: CreateUser below, then Init and the user's Start.
    // False when a step failed.
    bool Begin();
    // The first steps alone (for running Main): variables and project name
    // into the application, CreateUser, the front end linked to the user,
    // ReadSettings. A named application's user hears through the audio
    // device, as the host gives it one.
    bool CreateUser();
    // One frame of the application; its length in seconds.
    float Frame();

    // As a host ends: the user stops, the application service stops (which
    // de-initialises it) and leaves the service manager, so that the next
    // session makes a new one. The front end's lines since the last take.
    std::vector<std::string> End();

    ScriptResult Run(const std::string& script);
    // One script line; for tests that interleave their own checks.
    void RunLine(const std::string& line, ScriptResult& result);

    // The test application, or null when the session runs another class.
    HxTestApplication* App() const { return zeph_cast<HxTestApplication>(app_.get()); }
    HxApplication* Application() const { return app_.get(); }
    HxUser* User() const { return user_.get(); }
    HxScene* Scene() const;
    XoGroup* World() const;
    RecordingFrontEnd* FrontEnd() const { return front_end_.get(); }
    // The front end's lines so far (taken).
    std::vector<std::string> TakeTranscript() { return front_end_->TakeLines(); }

private:
    SessionOptions options_;
    StrongPtr<RecordingFrontEnd> front_end_;
    StrongPtr<HxApplication> app_;
    // For a named application: the engine's frames of the session's length.
    std::optional<zeph::testing::FixedFrames> frames_;
    StrongPtr<HxUser> user_;
    bool started_ = false;
    bool ended_ = false;
};

} // namespace hxtest
