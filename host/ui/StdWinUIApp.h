// The small window framework of the main window: its window class
// "DlgAppMain", the handler table that every message of the main window
// goes through, and full screen.
#pragma once

#include "platform/MessageQueue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace waymark {

struct MenuBuilder;
using zeph::platform::WindowId;

inline constexpr int32_t kMenuFile = 41430;
inline constexpr int32_t kMenuExit = 41431;

// A handler of the table; true when it handled the message.
using HandlerCallback = bool (*)(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct HandlerEntry {
    uint32_t message; // 0: every message
    uint32_t command; // always 0
    uint32_t userData; // always 0
    HandlerCallback callback;
};

struct MainWindowSetup {
    std::string title = "StdWinUIApp";
    uint32_t background = 0xC0C0C0;
    int32_t x = INT32_MIN, y = INT32_MIN, width = INT32_MIN, height = INT32_MIN;
};

struct StdWinUIApp {
    MenuBuilder* menu = nullptr;
    uint16_t state = 0; // 1 open, 2 closed
    WindowId mainWindow = 0;
    int32_t x = INT32_MIN, y = INT32_MIN, width = INT32_MIN, height = INT32_MIN;
    bool fullScreen = false;
    std::vector<HandlerEntry> handlers;
};

StdWinUIApp* UIAppNew();
// Destroys the window, the menu and the table, and frees the object.
void UIAppDestroy(StdWinUIApp* app);
// The process's framework object (null outside the program's run).
StdWinUIApp* TheUIApp();

// Makes the main window; false (after posting a quit message) when one
// exists already or it cannot be made.
bool UIAppCreateWindow(StdWinUIApp* app, const MainWindowSetup& setup);
bool AddHandler(StdWinUIApp* app, HandlerCallback callback, uint32_t message);
// Every matching entry in order; true when any answered true. With no
// window (the message loop's key path) Ctrl+F enters and Esc leaves full
// screen.
bool DispatchToHandlers(StdWinUIApp* app, WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void SetFullScreen(StdWinUIApp* app, bool on);

} // namespace waymark
