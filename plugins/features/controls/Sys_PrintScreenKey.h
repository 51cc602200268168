// Sys_PrintScreenKey: blocks the Print key for every program on the display
// while the viewer wants it so: "SYS_PRINTSCREENKEY ALLOW0" (or no number)
// grabs the key on the display's root window, "SYS_PRINTSCREENKEY ALLOW1"
// lets it go, as does the end of any instance. One grab serves every
// instance. When another program holds the key already, the grab counts as
// not made, with one warning. X11 only; 3D thread only.
#pragma once

#include "framework/user/HxUserInputHandler.h"
#include "plugins/features/HxFeatures.h"

ZEPH_CLASS_DESC(Sys_PrintScreenKey)

class HXFEATURES_EXPORT Sys_PrintScreenKey : public HxUserInputHandler {
    ZEPH_DECLARE_CLASS(Sys_PrintScreenKey)

    Sys_PrintScreenKey() = default;
    Sys_PrintScreenKey(const Sys_PrintScreenKey&) = delete;
    Sys_PrintScreenKey& operator=(const Sys_PrintScreenKey&) = delete;
    ~Sys_PrintScreenKey() override;

    bool OnInput(int32_t id, const void* data) override;

    // Whether the key is held by this program.
    static bool IsBlocking();
};
