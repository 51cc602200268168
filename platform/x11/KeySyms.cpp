/*
 * Translates a key symbol in two stages: contiguous ranges (letters, digits, function keys) are
 * computed by arithmetic, and the scattered rest is looked up in a constant table. There is no
 * state, so the result depends on the symbol alone.
 */
#include "platform/x11/KeySyms.h"

#include <X11/keysym.h>

namespace zeph::platform {
namespace {

struct KeyPair {
    uint32_t keysym;
    int32_t vk;
};

// Different symbols may share a number, since X11 gives the shifted character and the keypad
// variant symbols of their own: XK_semicolon and XK_colon both map to 0xBA, XK_Return and
// XK_KP_Enter both to 0x0D.
constexpr KeyPair kTable[] = {
    {XK_BackSpace, 0x08}, {XK_Tab, 0x09}, {XK_ISO_Left_Tab, 0x09}, {XK_Clear, 0x0C}, {XK_Return, 0x0D},
    {XK_KP_Enter, 0x0D}, {XK_Shift_L, 0x10}, {XK_Shift_R, 0x10}, {XK_Control_L, 0x11}, {XK_Control_R, 0x11},
    {XK_Alt_L, 0x12}, {XK_Alt_R, 0x12}, {XK_Pause, 0x13}, {XK_Caps_Lock, 0x14}, {XK_Escape, 0x1B},
    {XK_space, 0x20}, {XK_Prior, 0x21}, {XK_Next, 0x22}, {XK_End, 0x23}, {XK_Home, 0x24}, {XK_Left, 0x25},
    {XK_Up, 0x26}, {XK_Right, 0x27}, {XK_Down, 0x28}, {XK_Select, 0x29}, {XK_Print, 0x2C}, {XK_Insert, 0x2D},
    {XK_Delete, 0x2E}, {XK_Help, 0x2F}, {XK_Super_L, 0x5B}, {XK_Super_R, 0x5C}, {XK_Menu, 0x5D},
    {XK_KP_0, 0x60}, {XK_KP_1, 0x61}, {XK_KP_2, 0x62}, {XK_KP_3, 0x63}, {XK_KP_4, 0x64}, {XK_KP_5, 0x65},
    {XK_KP_6, 0x66}, {XK_KP_7, 0x67}, {XK_KP_8, 0x68}, {XK_KP_9, 0x69}, {XK_KP_Multiply, 0x6A},
    {XK_KP_Add, 0x6B}, {XK_KP_Separator, 0x6C}, {XK_KP_Subtract, 0x6D}, {XK_KP_Decimal, 0x6E},
    {XK_KP_Divide, 0x6F}, {XK_KP_Home, 0x24}, {XK_KP_Left, 0x25}, {XK_KP_Up, 0x26}, {XK_KP_Right, 0x27},
    {XK_KP_Down, 0x28}, {XK_KP_Prior, 0x21}, {XK_KP_Next, 0x22}, {XK_KP_End, 0x23}, {XK_KP_Insert, 0x2D},
    {XK_KP_Delete, 0x2E}, {XK_Num_Lock, 0x90}, {XK_Scroll_Lock, 0x91},
    {XK_semicolon, 0xBA}, {XK_colon, 0xBA}, {XK_equal, 0xBB}, {XK_plus, 0xBB}, {XK_comma, 0xBC},
    {XK_less, 0xBC}, {XK_minus, 0xBD}, {XK_underscore, 0xBD}, {XK_period, 0xBE}, {XK_greater, 0xBE},
    {XK_slash, 0xBF}, {XK_question, 0xBF}, {XK_grave, 0xC0}, {XK_asciitilde, 0xC0}, {XK_bracketleft, 0xDB},
    {XK_braceleft, 0xDB}, {XK_backslash, 0xDC}, {XK_bar, 0xDC}, {XK_bracketright, 0xDD},
    {XK_braceright, 0xDD}, {XK_apostrophe, 0xDE}, {XK_quotedbl, 0xDE},
};

} // namespace

int32_t VirtualKeyFromKeySym(uint32_t keysym)
{
    // Lower case folds onto upper case: XK_c gives 'A' + 2 = 0x43, the same as XK_C.
    if (keysym >= XK_a && keysym <= XK_z)
        return static_cast<int32_t>('A' + (keysym - XK_a));
    // Upper-case letters and digits have the same number in both schemes, so they pass unchanged.
    if (keysym >= XK_A && keysym <= XK_Z)
        return static_cast<int32_t>(keysym);
    if (keysym >= XK_0 && keysym <= XK_9)
        return static_cast<int32_t>(keysym);
    // XK_F1 to XK_F24 are consecutive: XK_F5 gives 0x70 + 4 = 0x74.
    if (keysym >= XK_F1 && keysym <= XK_F24)
        return static_cast<int32_t>(0x70 + (keysym - XK_F1));
    // No symbol appears twice in the table, so the order of its entries does not matter.
    for (const KeyPair& pair : kTable) {
        if (pair.keysym == keysym)
            return pair.vk;
    }
    return 0;
}

} // namespace zeph::platform
