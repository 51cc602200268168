// The host's error lines: what its runtime reports when it refuses a request
// (a full chunk table, a block the heap refused). The host's UI thread does
// not run the toolkit's error service, so the lines go to stderr; tests
// capture them.
#pragma once

#include <functional>
#include <string>

namespace waymark {

// Writes one line (the text and a line break) to the error sink.
void HostErrorLine(const std::string& text);

// The sink is a leaf: the pool reports while it holds its lock, so a sink
// must not call back into the host runtime.
using HostErrorSink = std::function<void(const std::string&)>;
// Replaces the sink; an empty function restores stderr. Returns the previous one.
HostErrorSink SetHostErrorSink(HostErrorSink sink);

// Collects the error lines written while it lives.
class HostErrorCapture {
public:
    HostErrorCapture();
    ~HostErrorCapture();
    HostErrorCapture(const HostErrorCapture&) = delete;
    HostErrorCapture& operator=(const HostErrorCapture&) = delete;

    std::string Text() const;

private:
    struct State;
    State* state_;
    HostErrorSink previous_;
};

} // namespace waymark
