// A front end for tests: one line per event it hears, with the event's text
// or data, in the order they arrive:
//   TEXT <text>                 APP_INITED      APP_QUITS
//   USER_STARTED                USER_STOPS      LOGGED_ON      LOGGING_OFF
//   USER_ADDED <name|null>      USER_REMOVED <name|null>
//   NEW_PUPPET <puppet name>    EXIT_PUPPET <..>               PUPPETNAME_CHANGED <..>
//   PUPPETLOCATION_CHANGED <..> PRIVACY_CHANGED <..>
//   APP_FAILED retry|null       (the sender's retry flag is left as it is)
//   DEBUG: <debug line>
//   Warning: / WARNING: / ERROR: / FATAL: / INTERNAL: <text>  (error log; no
//   information messages)
// A puppet without a name is written "(unnamed)", a null one "null".
#pragma once

#include <string>
#include <vector>

#include "framework/frontend/HxFrontEnd.h"

ZEPH_CLASS_DESC(RecordingFrontEnd)

class RecordingFrontEnd : public HxFrontEnd {
    ZEPH_DECLARE_CLASS(RecordingFrontEnd)

    const std::vector<std::string>& Lines() const { return lines_; }
    // The lines so far; the record starts empty again.
    std::vector<std::string> TakeLines();
    // Also a line of the caller's own (the script runner's echoes).
    void Write(const std::string& line) { lines_.push_back(line); }

    void HxAppInited() override { Write("APP_INITED"); }
    void HxAppQuits() override { Write("APP_QUITS"); }
    void HxUserAdded(const char* name) override { Write(std::string("USER_ADDED ") + Text(name)); }
    void HxUserRemoved(const char* name) override { Write(std::string("USER_REMOVED ") + Text(name)); }
    void HxNewPuppet(HxPuppet* puppet) override { Write("NEW_PUPPET " + Name(puppet)); }
    void HxExitPuppet(HxPuppet* puppet) override { Write("EXIT_PUPPET " + Name(puppet)); }
    void HxLoggedOn() override { Write("LOGGED_ON"); }
    void HxLoggingOff() override { Write("LOGGING_OFF"); }
    void HxUserStarted(HxUser*) override { Write("USER_STARTED"); }
    void HxUserStops(HxUser*) override { Write("USER_STOPS"); }
    void HxText(const char* text) override { Write(std::string("TEXT ") + Text(text)); }
    void HxPuppetNameChanged(HxPuppet* puppet) override { Write("PUPPETNAME_CHANGED " + Name(puppet)); }
    void HxPuppetLocationChanged(HxPuppet* puppet) override { Write("PUPPETLOCATION_CHANGED " + Name(puppet)); }
    void HxPrivacyChanged(HxPuppet* puppet) override { Write("PRIVACY_CHANGED " + Name(puppet)); }
    void HxAppFailed(bool* retry) override { Write(retry ? "APP_FAILED retry" : "APP_FAILED null"); }

protected:
    void DebugString(const char* text) override { Write(std::string("DEBUG: ") + Text(text)); }
    void ErrorManagerMessage(const errorstruct_t* record) override;

private:
    static const char* Text(const char* text) { return text ? text : "null"; }
    static std::string Name(HxPuppet* puppet);

    std::vector<std::string> lines_;
};
