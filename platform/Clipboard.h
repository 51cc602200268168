// The platform clipboard: the system's one place for putting a text on the
// clipboard (the snapshot handler's camera position). GTK's clipboard will be
// plugged in through SetClipboardHandler once the host's UI runs, on its UI
// thread; until then there is a clipboard that cannot be opened, and putting
// a text on it fails.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zeph::platform {

// Empties the clipboard and puts the UTF-8 text on it; false when the
// clipboard cannot be opened or filled. Safe to call from any thread.
bool SetClipboardText(const char* text);

// The back end. An empty function restores the default (a clipboard that
// cannot be opened). Returns the previous handler.
using ClipboardHandler = std::function<bool(const std::string& text)>;
ClipboardHandler SetClipboardHandler(ClipboardHandler handler);

// While it lives, the clipboard takes every text and gives `answer`; the
// texts are recorded (also when refused).
class ClipboardCapture {
public:
    explicit ClipboardCapture(bool answer = true);
    ~ClipboardCapture();
    ClipboardCapture(const ClipboardCapture&) = delete;
    ClipboardCapture& operator=(const ClipboardCapture&) = delete;

    std::vector<std::string> Texts() const;

private:
    struct State;
    State* state_;
    ClipboardHandler previous_;
};

} // namespace zeph::platform
