/*
 * Grabs or releases the Print key on a text command. The grab belongs to the process and not to an
 * instance, so the object holds no state, and the destructor releases the key whichever instance
 * asked for it.
 */
#include "plugins/features/controls/Sys_PrintScreenKey.h"

#include <cstdlib>
#include <cstring>

#include "core/kernel/ZephErrors.h"
#include "framework/HxMessages.h"
#include "plugins/features/platform/X11Display.h"

HXFEATURES_IMPLEMENT_CLASS(Sys_PrintScreenKey, HxUserInputHandler, "Skylume PrintScreen Key", "HxFeatures",
                           CR_Mosk)

namespace x11 = hxfeatures::x11;

Sys_PrintScreenKey::~Sys_PrintScreenKey() { x11::UngrabPrintKey(); }

bool Sys_PrintScreenKey::IsBlocking() { return x11::IsPrintKeyGrabbed(); }

bool Sys_PrintScreenKey::OnInput(int32_t id, const void* data)
{
    const char* text = static_cast<const char*>(data);
    if (id != HXMSG_TEXT || !text || strncmp(text, "SYS_PRINTSCREENKEY ALLOW", 24) != 0)
        return false;
    // The number follows the 24 characters of the prefix directly. Missing or unreadable digits
    // give 0, which grabs the key; 1 or more releases it.
    const auto value = static_cast<int32_t>(strtoul(text + 24, nullptr, 0));
    if (value >= 1) {
        x11::UngrabPrintKey();
        return true;
    }
    switch (x11::GrabPrintKey()) {
    case x11::GrabResult::Grabbed:
        break;
    case x11::GrabResult::HeldByAnother:
        zeph_Warning("SYS_PRINTSCREENKEY: another program holds the Print key; it is not blocked");
        break;
    case x11::GrabResult::NoKey:
        zeph_Warning("SYS_PRINTSCREENKEY: the keyboard has no Print key");
        break;
    case x11::GrabResult::NoDisplay:
        zeph_Warning("SYS_PRINTSCREENKEY: no display; the Print key is not blocked");
        break;
    }
    // The command counts as handled even when the grab failed; the warning is the only sign.
    return true;
}
