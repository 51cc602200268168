/*
 * Turns the messages of one joystick into arrow keys, Shift and Ctrl for a sink the caller
 * supplies. A watch on the device's descriptor reads its messages and posts them to the capture
 * window; OnJoystickMessage later takes them from there and compares the stick with the device's
 * limits. A shared binding keeps the device, the sink and the direction now held on each axis, so
 * that a key is posted only when that direction changes. BindJoystick has to succeed first, and
 * the sink must live until ReleaseJoystick.
 */
#include "host/ui/Joystick.h"

#include "platform/WindowMessages.h"
#include "platform/gtk/GtkUi.h"

namespace waymark {

namespace pf = zeph::platform;

namespace {

struct Binding {
    std::unique_ptr<pf::JoystickDevice> device;
    // Set by UseJoystickDevice and moved out by the next BindJoystick, so one offer serves one
    // binding attempt.
    std::unique_ptr<pf::JoystickDevice> offered;
    pf::WindowId capture = 0;
    JoystickSink* sink = nullptr;
    int watch = 0;
    // The held directions are the memory between move messages: repeated extremes post nothing
    // new, and a release knows which key to let go.
    int32_t horizontal = 0; // -1 left held, 1 right held
    int32_t vertical = 0;   // -1 up held, 1 down held
};

Binding& B()
{
    static auto* binding = new Binding;
    return *binding;
}

void Press(int32_t vk) { B().sink->PostKey(vk, true); }
void Release(int32_t vk) { B().sink->PostKey(vk, false); }

// The capture window gets the device's messages, as the system's capture
// would post them.
void ReadDevice()
{
    Binding& b = B();
    if (!b.device)
        return;
    for (const pf::JoystickMessage& m : b.device->ReadMessages())
        pf::PostMessage(b.capture, m.message, m.wParam, m.lParam);
}

} // namespace

void UseJoystickDevice(std::unique_ptr<pf::JoystickDevice> device) { B().offered = std::move(device); }

bool BindJoystick(std::string& text, JoystickSink* sink, pf::WindowId captureWindow)
{
    Binding& b = B();
    // Taking the offered device leaves the slot null, so a later call opens the system's device
    // again.
    std::unique_ptr<pf::JoystickDevice> device = std::move(b.offered);
    if (!device) {
        device = std::make_unique<pf::JoystickDevice>();
        if (!device->Open()) {
            // A device that no longer opens also ends the binding that was there before.
            ReleaseJoystick();
            return false;
        }
    }
    // The same product is already bound: the new device is dropped, the old sink and capture
    // window stay, and the text gets no name.
    if (b.device && b.device->Caps().productId == device->Caps().productId &&
        b.device->Caps().productName == device->Caps().productName)
        return true;
    ReleaseJoystick();
    b.device = std::move(device);
    b.capture = captureWindow;
    b.sink = sink;
    b.horizontal = b.vertical = 0;
    // Without the started UI there is no descriptor watch, so ReadDevice is not called from here
    // and the watch stays 0.
    if (pf::ui::IsStarted())
        b.watch = pf::ui::WatchDescriptor(b.device->Descriptor(), ReadDevice);
    text += b.device->Caps().productName;
    return true;
}

void ReleaseJoystick()
{
    Binding& b = B();
    if (b.watch)
        pf::ui::RemoveWatch(b.watch);
    b.watch = 0;
    b.device.reset();
    b.capture = 0;
    b.sink = nullptr;
    b.horizontal = b.vertical = 0;
}

bool OnJoystickMessage(pf::WindowId, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    Binding& b = B();
    // Input without a binding or an active window is dropped but still counts as handled; the held
    // directions stay as they were.
    if (!b.device || !b.sink || !b.sink->IsActive())
        return true;
    const pf::JoystickCaps& caps = b.device->Caps();
    switch (message) {
    case pf::kMmJoy1Move: {
        const int32_t x = pf::LowWord(static_cast<uintptr_t>(lParam));
        const int32_t y = pf::HighWord(static_cast<uintptr_t>(lParam));
        // Only the exact limit counts as pressed. With limits 0 and 65535, a jump from 65535 to 0
        // releases Right before pressing Left, while a second 0 posts nothing.
        if (x == caps.xMin) {
            if (b.horizontal == 1) {
                Release(pf::kVkRight);
                Press(pf::kVkLeft);
            } else if (b.horizontal == 0) {
                Press(pf::kVkLeft);
            }
            b.horizontal = -1;
        } else if (x == caps.xMax) {
            if (b.horizontal == -1) {
                Release(pf::kVkLeft);
                Press(pf::kVkRight);
            } else if (b.horizontal == 0) {
                Press(pf::kVkRight);
            }
            b.horizontal = 1;
        } else {
            // Back between the limits, the held key is released and also cleared in the 3D user's
            // key state.
            if (b.horizontal == 1) {
                Release(pf::kVkRight);
                b.sink->SetUserKey(pf::kVkRight, false);
            } else if (b.horizontal == -1) {
                Release(pf::kVkLeft);
                b.sink->SetUserKey(pf::kVkLeft, false);
            }
            b.horizontal = 0;
        }
        if (y == caps.yMin) {
            if (b.vertical == 1) {
                Release(pf::kVkDown);
                Press(pf::kVkUp);
            } else if (b.vertical == 0) {
                Press(pf::kVkUp);
            }
            b.vertical = -1;
        } else if (y == caps.yMax) {
            if (b.vertical == -1) {
                Release(pf::kVkUp);
                Press(pf::kVkDown);
            } else if (b.vertical == 0) {
                Press(pf::kVkDown);
            }
            b.vertical = 1;
        } else {
            if (b.vertical == 1)
                Release(pf::kVkDown);
            else if (b.vertical == -1)
                Release(pf::kVkUp);
            b.vertical = 0;
        }
        break;
    }
    case pf::kMmJoy1ButtonDown:
        if (wParam & pf::kJoyButton1)
            b.sink->SetUserKey(pf::kVkShift, true);
        else if (wParam & pf::kJoyButton2)
            b.sink->SetUserKey(pf::kVkControl, true);
        break;
    case pf::kMmJoy1ButtonUp:
        if (wParam & pf::kJoyButton1Chg)
            b.sink->SetUserKey(pf::kVkShift, false);
        else if (wParam & pf::kJoyButton2Chg)
            b.sink->SetUserKey(pf::kVkControl, false);
        break;
    default:
        break;
    }
    return true;
}

} // namespace waymark
