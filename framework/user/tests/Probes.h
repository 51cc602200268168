// Handlers for the user's tests: each writes what it sees into the session's
// transcript ("A: KEYDOWN 77", "A: frame 0.02") and takes the events its
// rule names. Several classes, since a user holds one handler per class.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "framework/testing/TestApplication.h"
#include "framework/user/HxUserInputHandler.h"

namespace probes {

// Where the probes write; null writes nothing.
void SetJournal(std::function<void(const std::string&)> write);
void Write(const std::string& line);
// "KEYDOWN 77", "TEXT hello", "USER_STARTED" ... or the id in hex.
std::string Describe(int32_t id, const void* data);

// What a probe takes: nothing, events of one id, or everything.
struct Rule {
    int32_t id = 0;
    bool all = false;
    bool Takes(int32_t event) const { return all || (id != 0 && id == event); }
};

class Probe : public HxUserInputHandler {
public:
    // Probes in existence.
    static int32_t alive;
    Probe() { ++alive; }
    ~Probe() override { --alive; }

    Rule rule;
    bool log_frames = false;
    // Runs at the end of the probe's OnFrame (once per frame).
    std::function<void(Probe&)> on_frame;
    // Runs at the end of its OnInput.
    std::function<void(Probe&)> on_input;

    bool OnInput(int32_t id, const void* data) override;
    void OnFrame(float seconds) override;
    // The class name without "Probe".
    std::string Tag() const;
    using HxUserInputHandler::FindHandler;
};

#define PROBE_CLASS(X)                 \
    ZEPH_CLASS_DESC(X)                 \
    class X : public Probe {           \
        ZEPH_DECLARE_CLASS(X)          \
    };
PROBE_CLASS(ProbeA)
PROBE_CLASS(ProbeB)
PROBE_CLASS(ProbeC)
PROBE_CLASS(ProbeD)
PROBE_CLASS(ProbeM)
#undef PROBE_CLASS

// An output handler with a camera and microphone of its own.
ZEPH_CLASS_DESC(ProbeViewer)
class ProbeViewer : public HxUserOutputHandler {
    ZEPH_DECLARE_CLASS(ProbeViewer)

    ProbeViewer();
    ~ProbeViewer() override;
    XoCamera* GetCamera() override;
    XoMicrophone* GetMicrophone() override;
    using HxUserOutputHandler::Activate;
    using HxUserOutputHandler::Deactivate;

    // Answered by GetCamera while set; the own camera otherwise.
    XoCamera* camera_override = nullptr;
    XoGroup* root;
    XoCamera* camera;
    XoMicrophone* microphone;
};

// The test puppet, writing what it sees as "puppet: ...".
ZEPH_CLASS_DESC(ProbePuppet)
class ProbePuppet : public HxTestPuppet {
    ZEPH_DECLARE_CLASS(ProbePuppet)

    Rule rule;
    bool log_frames = false;
    bool OnInput(int32_t id, const void* data) override;
    void OnFrame(float seconds) override;
    using HxUserOutputHandler::Activate;
};

// Makes the probe classes known to the class manager (creation by name).
void RegisterClasses();

} // namespace probes
