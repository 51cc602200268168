// The platform message box: the one place where the system asks the user a
// question in a dialog (the module assertion box, capability warnings).
// A GTK dialog will be plugged in through SetMessageBoxHandler once the
// host's UI runs; until then the title and text go to stderr and the box
// answers at once with a default answer, so a headless run never blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zeph::platform {

// Style bits, with the values the callers store and pass around.
enum : uint32_t {
    kMbOk = 0x0,
    kMbOkCancel = 0x1,
    kMbAbortRetryIgnore = 0x2,
    kMbYesNoCancel = 0x3,
    kMbYesNo = 0x4,
    kMbRetryCancel = 0x5,
    kMbButtonMask = 0xF,
    kMbIconError = 0x10,
    kMbIconQuestion = 0x20,
    kMbIconWarning = 0x30,
    kMbIconInformation = 0x40,
    kMbDefButton2 = 0x100,
    kMbDefButton3 = 0x200,
    kMbTaskModal = 0x2000,
};

// Answers (the button that closed the box).
enum : int32_t {
    kIdOk = 1,
    kIdCancel = 2,
    kIdAbort = 3,
    kIdRetry = 4,
    kIdIgnore = 5,
    kIdYes = 6,
    kIdNo = 7,
};

// Shows a box with a UTF-8 title and text and the buttons of `style`;
// returns the answer. Safe to call from any thread.
int32_t MessageBox(const char* title, const char* text, uint32_t style);

// The back end that shows the box. An empty function restores the default
// (stderr and the default answer). Returns the previous handler.
using MessageBoxHandler = std::function<int32_t(const char* title, const char* text, uint32_t style)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The answer the default back end gives; 0 means the box's default button
// (the first button unless the style names another). Returns the previous one.
int32_t SetMessageBoxAnswer(int32_t answer);

// The answer of the default button of a style.
int32_t DefaultButton(uint32_t style);

// What a box showed and how it was answered.
struct MessageBoxShown {
    std::string title;
    std::string text;
    uint32_t style = 0;
    int32_t answer = 0;
};

// While it lives, every box is answered with `answer` (0: the box's default
// button) without printing, and recorded.
class MessageBoxCapture {
public:
    explicit MessageBoxCapture(int32_t answer = 0);
    ~MessageBoxCapture();
    MessageBoxCapture(const MessageBoxCapture&) = delete;
    MessageBoxCapture& operator=(const MessageBoxCapture&) = delete;

    std::vector<MessageBoxShown> Shown() const;

private:
    struct State;
    State* state_;
    MessageBoxHandler previous_;
};

// Whether a debugger is tracing this process (an assertion answered with
// Cancel breaks into it).
bool IsDebuggerAttached();
// Stops in the attached debugger.
void BreakIntoDebugger();

} // namespace zeph::platform
