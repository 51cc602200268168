// The user-interface thread's windows on GTK 3: the main window with its
// menu bar and client area, host windows inside it (native X windows that
// other threads put their own windows into), the message box as a GTK
// dialog, and the wait for messages. GTK's events become messages of the
// UI thread's queue in Windows terms (WM_SIZE, WM_ACTIVATE, key messages
// with virtual-key codes, WM_COMMAND for menu items, WM_SYSCOMMAND SC_CLOSE
// for the window's close), so the host's message loop sees one stream.
#pragma once

#include "platform/MessageQueue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zeph::platform::ui {

// Starts GTK on the calling thread, which becomes the UI thread; false
// when there is no display. Installs the GTK message box and clipboard
// (texts from any thread, set by the UI thread, which serves them).
bool Init();
bool IsStarted();

struct MenuItemSpec {
    int32_t id = 0;
    std::string text;
    std::vector<MenuItemSpec> children;
};

inline constexpr int32_t kDefaultPosition = INT32_MIN;

struct MainWindowSpec {
    std::string title;
    std::string wmClass;
    uint32_t background = 0xC0C0C0; // 0xBBGGRR
    int32_t x = kDefaultPosition;
    int32_t y = kDefaultPosition;
    int32_t width = kDefaultPosition;
    int32_t height = kDefaultPosition;
    std::vector<MenuItemSpec> menu;
};

// Makes the main window (realised, not shown) and registers it with the
// procedure; 0 on failure.
WindowId CreateMainWindow(const MainWindowSpec& spec, WindowProc procedure);
void DestroyMainWindow(WindowId window);
void SetWindowTitle(WindowId window, const char* title);
enum class Show { Hide, Normal, Maximized };
void ShowMainWindow(WindowId window, Show how);
bool IsWindowVisible(WindowId window);
void SetMenuVisible(WindowId window, bool visible);
// Covers the screen (without a window manager by placement), or back to
// the size and place it had.
void SetFullScreen(WindowId window, bool on);
bool IsFullScreen(WindowId window);
// Greys the window's Close: while it is off, the window manager's close
// button is gone and a close request reaches no one.
void SetCloseEnabled(WindowId window, bool enabled);
bool IsCloseEnabled(WindowId window);
// The size of the client area (below the menu).
bool GetClientSize(WindowId window, int32_t& width, int32_t& height);
// Resizes the window as a user's dragging would (tests).
void ResizeMainWindow(WindowId window, int32_t width, int32_t height);
// Chooses a menu item as a user would.
bool ActivateMenuItem(WindowId window, int32_t id);

// A native child window in the main window's client area, filled with a
// colour (0xBBGGRR); registered with the procedure. 0 on failure.
WindowId CreateHostChild(WindowId parent, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour,
                         WindowProc procedure);
// Puts a GTK widget of the caller's (a web view) into the main window's
// client area as a host child: moving, showing and destroying it work as
// for the others. 0 on failure.
WindowId AdoptHostChild(WindowId parent, void* widget, int32_t x, int32_t y, int32_t width, int32_t height);
void RaiseHostChild(WindowId child);
// Gives a host child's X window a title and a WM_CLASS (name and class),
// for programs that look it up by them.
void NameHostChild(WindowId child, const char* title, const char* wmClass);
// A host child's X window title as UTF-8 (WM_NAME and _NET_WM_NAME), and
// reading it back from the window.
void SetHostChildTitle(WindowId child, const std::string& title);
std::string HostChildTitle(WindowId child);
// Makes a host child draw the text (UTF-8) over its colour, centred
// across and with its baseline at the middle; empty for none.
void SetHostChildText(WindowId child, const std::string& text);
void DestroyHostChild(WindowId child);
void MoveHostChild(WindowId child, int32_t x, int32_t y, int32_t width, int32_t height);
void ShowHostChild(WindowId child, bool show);
void EnableWindow(WindowId window, bool enable);
// The window's rectangle on the screen.
bool GetScreenRect(WindowId window, int32_t& x, int32_t& y, int32_t& width, int32_t& height);
bool GetPointerPosition(int32_t& x, int32_t& y);
enum class Cursor { Arrow, Hand, Wait };
void SetWindowCursor(WindowId window, Cursor cursor);
// Pushes pending drawing to the server.
void UpdateWindow(WindowId window);

// Whether the key (a virtual-key code) is held now.
bool IsKeyHeld(int32_t vk);
// Whether the keyboard focus is on the window or below it.
bool IsActiveWindow(WindowId window);

// Waits for the next message of the UI thread's queue, running GTK
// meanwhile; false for a quit message (which is taken).
bool GetMessage(Message& message);
// Runs what GTK has waiting, without blocking.
void RunPending();

// Calls `readable` on the UI thread whenever the descriptor can be read.
int WatchDescriptor(int descriptor, std::function<void()> readable);
void RemoveWatch(int id);
// Calls `handler` on the UI thread on SIGTERM (after every open message box
// has been answered with its default button).
void OnTerminate(std::function<void()> handler);

// Answers every open message box with its default button; boxes asked for
// from then on answer at once (the program is ending).
void CloseMessageBoxes();

} // namespace zeph::platform::ui
