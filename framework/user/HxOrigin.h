// Where a text command came from. One channel carries texts from the
// console, scripts, HTML pages, on-screen buttons, the key mapper, scene
// files and a session server's log-on script; words that reach further than
// a page should be able to (load a plug-in, write a file, run any script)
// check the origin of the command being dispatched before they act.
//
// Most trusted first: a larger value is less trusted.
#pragma once

#include <cstdint>

#include "framework/HxExport.h"

enum class HxOrigin : uint8_t {
    Local = 0,   // the console or debug terminal, the user's own start
                 // scripts, program code that declares it
    Project = 1, // the project's own files the framework reads (context menus)
    Page = 2,    // HTML pages, through the host
    Model = 3,   // scene and model files (trigger texts)
    Session = 4, // a session server's log-on script; any undeclared text
};

// A command started by another runs with the less trusted of the two.
inline constexpr HxOrigin HxLessTrusted(HxOrigin a, HxOrigin b) { return a > b ? a : b; }

// Whether a command of origin `origin` may do what needs at least `needed`
// ("down to page": needed = Page).
inline constexpr bool HxAllows(HxOrigin origin, HxOrigin needed) { return origin <= needed; }

// "local", "project", "page", "model", "session".
HXCORE_EXPORT const char* HxOriginName(HxOrigin origin);
