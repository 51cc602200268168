// A scripted session: one application, user and recording front end,
// started as a host starts them, and a script run against them. A test is a
// script and the transcript it must produce.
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
#include "core/types/DBitmap.h"
#include "framework/testing/RecordingFrontEnd.h"
#include "framework/testing/TestApplication.h"
#include "framework/user/HxOrigin.h"

class HxScene;
class HxUser;
class XoGroup;

namespace hxtest {

struct SessionOptions {
    std::string project = "HxTest";
    // The application's variables, in this order.
    std::vector<std::pair<std::string, std::string>> variables;
    // A model loaded under the world.
    std::string model;
    // The class of the user's puppet (an HxPuppet); null for HxTestPuppet.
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
    // announces its version to it); Begin does the rest.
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
    // ReadSettings.
    bool CreateUser();

    // As a host ends: the user stops, the application service stops (which
    // de-initialises it) and leaves the service manager, so that the next
    // session makes a new one. The front end's lines since the last take.
    std::vector<std::string> End();

    ScriptResult Run(const std::string& script);
    // One script line; for tests that interleave their own checks.
    void RunLine(const std::string& line, ScriptResult& result);

    HxTestApplication* App() const { return app_.get(); }
    HxUser* User() const { return user_.get(); }
    HxScene* Scene() const;
    XoGroup* World() const;
    RecordingFrontEnd* FrontEnd() const { return front_end_.get(); }
    // The front end's lines so far (taken).
    std::vector<std::string> TakeTranscript() { return front_end_->TakeLines(); }

private:
    SessionOptions options_;
    StrongPtr<RecordingFrontEnd> front_end_;
    StrongPtr<HxTestApplication> app_;
    StrongPtr<HxUser> user_;
    bool started_ = false;
    bool ended_ = false;
};

} // namespace hxtest
