/*
 * Turns what the probes receive into transcript lines and answers events by their rules. OnInput
 * and OnFrame compose a line from the probe's tag and a description, and Write hands it to the one
 * journal all probes share. A test sets that journal before it expects lines and clears it before
 * whatever the callback refers to goes away. RegisterClasses must run before a probe is created by
 * name.
 */
#include "Probes.h"

#include <cstdio>

#include "core/kernel/ZephClasses.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/sound/XoMicrophone.h"
#include "framework/HxMessages.h"

namespace probes {

ZEPH_IMPLEMENT_CLASS(ProbeA, HxUserInputHandler, "Probe A", "HxCore Test")
ZEPH_IMPLEMENT_CLASS(ProbeB, HxUserInputHandler, "Probe B", "HxCore Test")
ZEPH_IMPLEMENT_CLASS(ProbeC, HxUserInputHandler, "Probe C", "HxCore Test")
ZEPH_IMPLEMENT_CLASS(ProbeD, HxUserInputHandler, "Probe D", "HxCore Test")
ZEPH_IMPLEMENT_CLASS(ProbeM, HxUserInputHandler, "Probe M", "HxCore Test")
ZEPH_IMPLEMENT_CLASS(ProbeViewer, HxUserOutputHandler, "Probe viewer", "HxCore Test")
ZEPH_IMPLEMENT_CLASS(ProbePuppet, HxTestPuppet, "Probe puppet", "HxCore Test")

namespace {
// Built on the first call, so it is ready whenever a probe first writes.
std::function<void(const std::string&)>& Journal()
{
    static std::function<void(const std::string&)> journal;
    return journal;
}

std::string Seconds(float seconds)
{
    char text[32];
    // %g drops trailing zeros: 0.02 is written as "0.02", not "0.020000".
    std::snprintf(text, sizeof text, "%g", static_cast<double>(seconds));
    return text;
}
} // namespace

void SetJournal(std::function<void(const std::string&)> write) { Journal() = std::move(write); }

void Write(const std::string& line)
{
    if (Journal())
        Journal()(line);
}

std::string Describe(int32_t id, const void* data)
{
    const long code = static_cast<long>(HxEventCode(data));
    switch (id) {
    case HXEV_KEYDOWN:
        return "KEYDOWN " + std::to_string(code);
    case HXEV_KEYUP:
        return "KEYUP " + std::to_string(code);
    case HXEV_BUTTONDOWN:
        return "BUTTONDOWN " + std::to_string(code);
    case HXEV_BUTTONUP:
        return "BUTTONUP " + std::to_string(code);
    case HXMSG_TEXT:
        return std::string("TEXT ") + (data ? static_cast<const char*>(data) : "null");
    case HXMSG_USER_STARTED:
        return "USER_STARTED";
    case HXMSG_USER_STOPS:
        return "USER_STOPS";
    default: {
        char text[16];
        // Eight digits with leading zeros: 0x1234 becomes "0x00001234", ten characters and the
        // terminator in a buffer of sixteen.
        std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(id));
        return text;
    }
    }
}

int32_t Probe::alive = 0;

std::string Probe::Tag() const
{
    std::string name = GetCD()->GetNameText();
    return name.rfind("Probe", 0) == 0 ? name.substr(5) : name;
}

bool Probe::OnInput(int32_t id, const void* data)
{
    Write(Tag() + ": " + Describe(id, data));
    // Decided before the hook runs, so a hook that changes the rule affects the next event, not
    // this one.
    const bool taken = rule.Takes(id);
    if (on_input)
        on_input(*this);
    return taken;
}

void Probe::OnFrame(float seconds)
{
    if (log_frames)
        Write(Tag() + ": frame " + Seconds(seconds));
    if (on_frame)
        on_frame(*this);
}

// The header declares root ahead of camera and microphone, so it exists when they take it as
// parent.
ProbeViewer::ProbeViewer()
    : root(new XoGroup("viewer")), camera(new XoCamera("viewer camera", root)),
      microphone(new XoMicrophone("viewer microphone", root))
{
    // The viewer's own reference keeps the group alive until the destructor gives it back.
    root->AddRef();
}

ProbeViewer::~ProbeViewer() { root->RemoveRef(); }

XoCamera* ProbeViewer::GetCamera() { return camera_override ? camera_override : camera; }

XoMicrophone* ProbeViewer::GetMicrophone() { return microphone; }

bool ProbePuppet::OnInput(int32_t id, const void* data)
{
    Write("puppet: " + Describe(id, data));
    return rule.Takes(id);
}

void ProbePuppet::OnFrame(float seconds)
{
    if (log_frames)
        Write("puppet: frame " + Seconds(seconds));
}

void RegisterClasses()
{
    // A new probe class must be added here too, or it cannot be created by name.
    for (ClassDesc* cd : {static_cast<ClassDesc*>(&ProbeA::_CD), static_cast<ClassDesc*>(&ProbeB::_CD),
                          static_cast<ClassDesc*>(&ProbeC::_CD), static_cast<ClassDesc*>(&ProbeD::_CD),
                          static_cast<ClassDesc*>(&ProbeM::_CD), static_cast<ClassDesc*>(&ProbeViewer::_CD),
                          static_cast<ClassDesc*>(&ProbePuppet::_CD)})
        zeph_RegisterClass(cd);
}

} // namespace probes
