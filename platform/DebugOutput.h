// The debugger-output channel. The core writes its consistency messages
// ("zephTypes unit test failed: ...", "ServicePtr<>::Acquire()") here.
// Output goes to stderr when ZEPH_DEBUG_OUTPUT=1; tests install a capture.
#pragma once

#include <functional>
#include <string>

namespace zeph::platform {

// Writes one piece of text, exactly as given (callers add their own "\n").
void DebugOutput(const char* text);

// Whether debug output goes anywhere: ZEPH_DEBUG_OUTPUT=1, or a sink (a
// test's capture) installed.
bool DebugOutputOn();

// Replaces the sink; an empty function restores the default. Returns the
// previous sink so a test can put it back.
using DebugSink = std::function<void(const char*)>;
DebugSink SetDebugSink(DebugSink sink);

// Collects everything written to the debugger output while it lives.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    std::string Text() const;
    void Clear();

private:
    struct State;
    State* state_;
    DebugSink previous_;
};

} // namespace zeph::platform
