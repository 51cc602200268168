// The window message numbers the host and its 3D thread exchange, with the
// values the Windows interfaces gave them (they are the vocabulary of the
// handler tables), and the helpers that pack and unpack their arguments.
#pragma once

#include <cstdint>

namespace zeph::platform {

enum : uint32_t {
    kWmCreate = 0x0001,
    kWmDestroy = 0x0002,
    kWmSize = 0x0005,
    kWmActivate = 0x0006,
    kWmSetFocus = 0x0007,
    kWmKillFocus = 0x0008,
    kWmPaint = 0x000F,
    kWmClose = 0x0010,
    kWmQuit = 0x0012,
    kWmEraseBkgnd = 0x0014,
    kWmSetCursor = 0x0020,
    kWmCopyData = 0x004A,
    kWmKeyDown = 0x0100,
    kWmKeyUp = 0x0101,
    kWmChar = 0x0102,
    kWmKeyLast = 0x0108,
    kWmCommand = 0x0111,
    kWmSysCommand = 0x0112,
    kWmMouseMove = 0x0200,
    kWmLButtonDown = 0x0201,
    kWmLButtonUp = 0x0202,
    kWmLButtonDblClk = 0x0203,
    kWmRButtonDown = 0x0204,
    kWmRButtonUp = 0x0205,
    kWmRButtonDblClk = 0x0206,
    kWmMButtonDown = 0x0207,
    kWmMButtonUp = 0x0208,
    kWmMButtonDblClk = 0x0209,
    kWmMouseWheel = 0x020A,
    kWmUser = 0x0400,
};

// Key-state bits of mouse messages (wParam).
enum : uint32_t {
    kMkLButton = 0x0001,
    kMkRButton = 0x0002,
    kMkShift = 0x0004,
    kMkControl = 0x0008,
    kMkMButton = 0x0010,
};

inline constexpr uint32_t kScClose = 0xF060;
inline constexpr uint32_t kWaInactive = 0;
inline constexpr uint32_t kWaActive = 1;

// Virtual-key codes the host itself looks at.
enum : int32_t {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,
    kVkEscape = 0x1B,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
};

// Two signed 16-bit values in one argument, low word first.
inline constexpr intptr_t MakeLParam(int32_t low, int32_t high)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(high & 0xFFFF) << 16) | static_cast<uint32_t>(low & 0xFFFF));
}
inline constexpr int32_t LowWord(uintptr_t value) { return static_cast<int32_t>(value & 0xFFFF); }
inline constexpr int32_t HighWord(uintptr_t value) { return static_cast<int32_t>((value >> 16) & 0xFFFF); }
inline constexpr int32_t SignedLow(intptr_t value) { return static_cast<int16_t>(value & 0xFFFF); }
inline constexpr int32_t SignedHigh(intptr_t value) { return static_cast<int16_t>((value >> 16) & 0xFFFF); }

} // namespace zeph::platform
