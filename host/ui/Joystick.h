// The first system joystick as the arrow keys, Shift and Ctrl: bound when
// the view is activated, its stick's extremes become synthetic arrow-key
// presses in the render window's own queue and its two buttons the 3D
// user's Shift and Ctrl (set on the 3D thread, where the key set lives).
#pragma once

#include "platform/Joystick.h"
#include "platform/MessageQueue.h"

#include <cstdint>
#include <memory>
#include <string>

namespace waymark {

// Where the joystick's keys go.
class JoystickSink {
public:
    virtual ~JoystickSink() = default;
    // A synthetic key press or release for the render window.
    virtual void PostKey(int32_t vk, bool down) = 0;
    // The 3D user's key state only (no event).
    virtual void SetUserKey(int32_t vk, bool down) = 0;
    // Whether the main window is the active window.
    virtual bool IsActive() = 0;
};

// Binds joystick 1 for the capture window and appends its product name to
// the text; true when bound (also when it was bound already).
bool BindJoystick(std::string& text, JoystickSink* sink, zeph::platform::WindowId captureWindow);
void ReleaseJoystick();
// The device the next binding uses instead of /dev/input/js0 (tests feed a
// pipe); null returns to the system's device.
void UseJoystickDevice(std::unique_ptr<zeph::platform::JoystickDevice> device);
// The handler of the three joystick messages; always true.
bool OnJoystickMessage(zeph::platform::WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);

} // namespace waymark
