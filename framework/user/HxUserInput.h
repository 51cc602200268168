// HxUserInput: the key and mouse state of a user, a plain record embedded in
// HxUser and kept up to date by its input chain before any handler sees an
// event. Keys are Windows virtual-key codes 0 to 255 (hxkey_t; the mouse
// buttons use 1 left, 2 right, 4 middle; Shift 16, Control 17), one bit each;
// the mouse position is normalised to -1 (left, bottom) .. 1 (right, top).
#pragma once

#include <cstdint>

#include "framework/HxExport.h"

using hxkey_t = int32_t;

// How the mouse is used; read and set only through the accessors.
enum hxmousemode_t : int32_t {
    HXMOUSE_DEFAULT = 0,
};

class HXCORE_EXPORT HxUserInput {
public:
    static constexpr hxkey_t kKeyCount = 256;

    HxUserInput() { Reset(); }

    // Mouse at 0, 0, every key up, mouse mode 0.
    void Reset();

    // A code outside 0 to 255 is never down and changes no bit.
    bool GetKeyState(hxkey_t key) const { return IsKey(key) && (keys_[key / 32] & _bit(key)) != 0; }
    void SetKeyDown(hxkey_t key)
    {
        if (IsKey(key))
            _long(key) |= _bit(key);
    }
    void SetKeyUp(hxkey_t key)
    {
        if (IsKey(key))
            _long(key) &= ~_bit(key);
    }
    // The state the key had before; the bit changes only when it differs.
    bool SetKeyState(hxkey_t key, bool down);

    void SetMousePos(float x, float y)
    {
        mouse_x_ = x;
        mouse_y_ = y;
    }
    void GetMousePos(float& x, float& y) const
    {
        x = mouse_x_;
        y = mouse_y_;
    }
    float GetMouseX() const { return mouse_x_; }
    float GetMouseY() const { return mouse_y_; }
    void SetMouseMode(hxmousemode_t mode) { mouse_mode_ = mode; }
    hxmousemode_t GetMouseMode() const { return mouse_mode_; }

    static bool IsKey(hxkey_t key) { return key >= 0 && key < kKeyCount; }

protected:
    // The word and the bit of a key; only for codes that IsKey accepts.
    uint32_t& _long(hxkey_t key) { return keys_[key / 32]; }
    static uint32_t _bit(hxkey_t key) { return 1u << (key % 32); }

private:
    float mouse_x_ = 0.0f;
    float mouse_y_ = 0.0f;
    uint32_t keys_[8] = {};
    hxmousemode_t mouse_mode_ = HXMOUSE_DEFAULT;
};
