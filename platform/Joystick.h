// The first system joystick through the Linux joystick interface
// (/dev/input/js0): its capabilities and its events turned into the
// multimedia joystick messages a capture window receives. Axes are reported
// from 0 to 65534 (the driver's -32767..32767 moved up), buttons 1 and 2 as
// the state bits 1 and 2 with their change bits 0x100 and 0x200.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeph::platform {

enum : uint32_t {
    kMmJoy1Move = 0x3A0,
    kMmJoy1ButtonDown = 0x3B5,
    kMmJoy1ButtonUp = 0x3B7,
};

enum : uint32_t {
    kJoyButton1 = 0x0001,
    kJoyButton2 = 0x0002,
    kJoyButton1Chg = 0x0100,
    kJoyButton2Chg = 0x0200,
};

struct JoystickCaps {
    uint32_t productId = 0;
    std::string productName;
    int32_t xMin = 0;
    int32_t xMax = 65534;
    int32_t yMin = 0;
    int32_t yMax = 65534;
};

struct JoystickMessage {
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// The record the driver writes for each event.
struct JsEvent {
    uint32_t time = 0;
    int16_t value = 0;
    uint8_t type = 0; // 1 button, 2 axis, 0x80 initial state
    uint8_t number = 0;
};

class JoystickDevice {
public:
    JoystickDevice() = default;
    ~JoystickDevice();
    JoystickDevice(const JoystickDevice&) = delete;
    JoystickDevice& operator=(const JoystickDevice&) = delete;

    // Opens the device of the path (non-blocking) and reads its name and
    // product id; false when it cannot be opened.
    bool Open(const char* path = "/dev/input/js0");
    // Reads events from a descriptor that someone else made (tests feed a
    // pipe), with the capabilities given; the descriptor becomes ours.
    void Adopt(int descriptor, const JoystickCaps& caps);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    const JoystickCaps& Caps() const { return caps_; }

    // The messages of the events waiting now (initial-state events only
    // set the state).
    std::vector<JoystickMessage> ReadMessages();
    // One event, as the reader turns it into messages.
    void Translate(const JsEvent& event, std::vector<JoystickMessage>& out);

private:
    int fd_ = -1;
    JoystickCaps caps_;
    int32_t x_ = 32767;
    int32_t y_ = 32767;
    uint32_t buttons_ = 0;
    std::vector<unsigned char> partial_;
};

} // namespace zeph::platform
