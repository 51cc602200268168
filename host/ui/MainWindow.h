// The main window's work: what it does when it is made, the handlers it
// registers, the messages it exchanges with the 3D thread and the stop work
// when the program quits. The host view state belongs to the UI thread; the
// 3D thread reaches it only through posted messages and the atomic fields
// of the ViewShareRecord, whose callbacks hand window work back as posts.
#pragma once

#include "host/view/HostMessages.h"
#include "platform/MessageQueue.h"

#include <cstdint>
#include <functional>

namespace waymark {

class HxWin32Thread;
struct GuidelinePlayer;
using zeph::platform::WindowId;

// The creation work (WM_CREATE); false makes the program quit.
bool MainWindowCreate(WindowId mainWindow);
// The stop work (WM_DESTROY).
void MainWindowStop();

// Sends a command word and its argument (none when empty) to the 3D user
// as a text with the local origin; nothing without a running 3D user.
void SendViewCommand(const char* word, const char* argument);
// Hands a text to the 3D user's notify operation (its handlers and front
// ends see it), on the 3D thread.
void NotifyView(const char* text);
void SetViewInputBlocked(bool blocked, uint32_t fallback);
bool IsCursorInView();
void StopView();

// What the host knows of its view (UI thread).
HxWin32Thread* ViewThread();
GuidelinePlayer* TheGuidelinePlayer();
WindowId ViewHostWindow();
WindowId RenderWindow();
ViewShareRecord* ShareRecord();
bool IsViewReady();
bool IsViewActivated();

// The handlers, for the table and for tests.
bool OnFrontEndText(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool OnViewThreadDone(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Runs and frees a job posted as HM_UI_JOB.
bool OnUiJob(WindowId window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Hands a job to the UI thread through the main window's queue; false when
// the window is gone.
bool PostUiJob(std::function<void()> job);

} // namespace waymark
