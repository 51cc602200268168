/*
 * Clears the input record and switches single keys, reporting their earlier state.
 */
#include "framework/user/HxUserInput.h"

void HxUserInput::Reset()
{
    mouse_x_ = 0.0f;
    mouse_y_ = 0.0f;
    for (uint32_t& word : keys_)
        word = 0;
    mouse_mode_ = HXMOUSE_DEFAULT;
}

bool HxUserInput::SetKeyState(hxkey_t key, bool down)
{
    // Read before any write, so a repeated key-down returns true and changes nothing.
    const bool before = GetKeyState(key);
    if (before != down) {
        if (down)
            SetKeyDown(key);
        else
            SetKeyUp(key);
    }
    return before;
}
