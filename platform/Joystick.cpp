/*
 * Turns the records of a Linux joystick device into joystick messages. Open gathers the name and
 * product id and hands the descriptor to Adopt, which resets the state; ReadMessages then drains
 * the descriptor and passes whole records to Translate. Position and buttons persist between calls
 * because a message carries the full state, not just the change.
 */
#include "platform/Joystick.h"

#include "platform/WindowMessages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace zeph::platform {
namespace {

constexpr size_t kEventSize = sizeof(js_event);
static_assert(kEventSize == 8, "the driver's record is 8 bytes");

// The int16 minimum lies one below the driver's range, so it is clamped first: -32768 and -32767
// both give 0, 0 gives 32767 and 32767 gives 65534.
int32_t AxisValue(int16_t value) { return std::clamp<int32_t>(value, -32767, 32767) + 32767; }

// The product id the input layer reports for the device, 0 when unknown.
uint32_t ProductId(const char* path)
{
    const char* name = std::strrchr(path, '/');
    if (!name)
        return 0;
    // For /dev/input/js0 this reads /sys/class/input/js0/device/id/product, whose digits are
    // hexadecimal.
    std::ifstream file(std::string("/sys/class/input/") + (name + 1) + "/device/id/product");
    unsigned int id = 0;
    if (file >> std::hex >> id)
        return id;
    return 0;
}

} // namespace

JoystickDevice::~JoystickDevice() { Close(); }

bool JoystickDevice::Open(const char* path)
{
    Close();
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    char name[128] = {};
    // Asking for one byte less than the buffer keeps the name zero-terminated.
    if (ioctl(fd, JSIOCGNAME(sizeof name - 1), name) < 0)
        std::snprintf(name, sizeof name, "Joystick");
    JoystickCaps caps;
    caps.productName = name;
    caps.productId = ProductId(path);
    Adopt(fd, caps);
    return true;
}

void JoystickDevice::Adopt(int descriptor, const JoystickCaps& caps)
{
    Close();
    fd_ = descriptor;
    // Reads take what is there and never wait.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    caps_ = caps;
    // The middle of both axes, until initial events bring the real position.
    x_ = y_ = 32767;
    buttons_ = 0;
    partial_.clear();
}

void JoystickDevice::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

void JoystickDevice::Translate(const JsEvent& event, std::vector<JoystickMessage>& out)
{
    const bool initial = (event.type & JS_EVENT_INIT) != 0;
    const uint8_t type = event.type & static_cast<uint8_t>(~JS_EVENT_INIT);
    if (type == JS_EVENT_AXIS && event.number <= 1) {
        (event.number == 0 ? x_ : y_) = AxisValue(event.value);
        if (!initial)
            out.push_back({kMmJoy1Move, buttons_, MakeLParam(x_, y_)});
    } else if (type == JS_EVENT_BUTTON && event.number <= 1) {
        // The change bit tells which button moved: pressing button 2 with 1 held sends 0x203,
        // releasing it sends 0x201.
        const uint32_t bit = event.number == 0 ? kJoyButton1 : kJoyButton2;
        const uint32_t change = event.number == 0 ? kJoyButton1Chg : kJoyButton2Chg;
        if (event.value)
            buttons_ |= bit;
        else
            buttons_ &= ~bit;
        if (!initial)
            out.push_back({event.value ? kMmJoy1ButtonDown : kMmJoy1ButtonUp, buttons_ | change, MakeLParam(x_, y_)});
    }
}

std::vector<JoystickMessage> JoystickDevice::ReadMessages()
{
    std::vector<JoystickMessage> out;
    if (fd_ < 0)
        return out;
    unsigned char buffer[64 * kEventSize];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        // Ends at end of file or on an error, which includes having nothing left to read on the
        // non-blocking descriptor.
        if (n <= 0)
            break;
        partial_.insert(partial_.end(), buffer, buffer + n);
    }
    size_t used = 0;
    for (; used + kEventSize <= partial_.size(); used += kEventSize) {
        js_event raw{};
        std::memcpy(&raw, partial_.data() + used, kEventSize);
        Translate(JsEvent{raw.time, raw.value, raw.type, raw.number}, out);
    }
    // A record cut short by the read waits here for its rest: of 20 bytes, 16 are used and 4 stay.
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(used));
    return out;
}

} // namespace zeph::platform
