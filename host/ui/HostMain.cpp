#include "host/ui/HostMain.h"

#include "host/config/HostConfig.h"
#include "host/config/HostPaths.h"
#include "host/config/HostStartup.h"
#include "host/runtime/HostPool.h"
#include "host/runtime/Text.h"
#include "host/ui/MainWindow.h"
#include "host/ui/Panels.h"
#include "host/ui/StdWinUIApp.h"
#include "host/view/HostMessages.h"
#include "platform/Clock.h"
#include "platform/SaveDialog.h"
#include "platform/WindowMessages.h"
#include "platform/gtk/GtkUi.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace waymark {

namespace pf = zeph::platform;

namespace {

std::atomic<bool> g_running{false};
std::atomic<bool> g_startFailed{false};
WindowId g_main = 0;

// Message 0: it sees every message of the main window.
bool OnLifecycle(WindowId, uint32_t message, uintptr_t, intptr_t)
{
    if (message == pf::kWmCreate) {
        if (!MainWindowCreate(g_main)) {
            g_startFailed = true;
            pf::PostQuitMessage(0);
        }
        return true;
    }
    if (message == pf::kWmDestroy) {
        if (!g_running.exchange(false))
            return true;
        pf::ui::ShowMainWindow(g_main, pf::ui::Show::Hide);
        pf::PostQuitMessage(0);
        // A box or file dialog the 3D thread waits on must not hold its stop.
        pf::ui::CloseMessageBoxes();
        pf::CancelSaveDialogsForQuit();
        pf::SleepMilliseconds(1000);
        MainWindowStop();
        return true;
    }
    return false;
}

// Texts and jobs still queued for the UI thread when it stops; the jobs'
// askers were let go by the quit.
void FreeQueuedTexts()
{
    pf::Message m;
    while (pf::PeekMessage(m, true)) {
        if (m.message == HM_FRONTEND_TEXT)
            std::free(reinterpret_cast<char*>(m.lParam));
        else if (m.message == HM_UI_JOB)
            delete reinterpret_cast<std::function<void()>*>(m.lParam);
    }
}

// SIGTERM: a file dialog open on this thread runs a loop of its own, where
// the posted close would wait for it; the quit ends the dialog first.
void OnSigterm()
{
    pf::CancelSaveDialogsForQuit();
    RequestQuit();
}

void Loop()
{
    pf::Message m;
    while (g_running) {
        if (!pf::ui::GetMessage(m))
            break;
        // Right-button clicks on the shown media viewer are dropped by its
        // web view itself (there is no Flash player here); key messages go
        // to the focused web view through GTK, with no accelerator table.
        const bool key = m.message == pf::kWmKeyDown || m.message == pf::kWmKeyUp;
        if (key && g_main && pf::ui::IsActiveWindow(g_main))
            DispatchToHandlers(TheUIApp(), 0, m.message, m.wParam, m.lParam);
        pf::DispatchMessage(m);
    }
}

} // namespace

bool IsHostRunning() { return g_running; }

void RequestQuit()
{
    if (g_main)
        pf::PostMessage(g_main, pf::kWmSysCommand, pf::kScClose, 0);
}

int HostMain(const char* logon)
{
    PoolInit(0, 0);
    pf::SleepMilliseconds(500);
    if (!pf::ui::Init()) {
        std::fprintf(stderr, "waymark: cannot open the display (is DISPLAY set?)\n");
        return 1;
    }
    pf::ui::OnTerminate(OnSigterm);
    CommandLock();
    g_main = 0;
    StdWinUIApp* app = UIAppNew();
    MainWindowSetup setup;
    ProcessTextOwnerCreate();
    CreateTempFolder();
    // Every start-up failure ends the program with 1; what failed was
    // reported where it happened.
    g_startFailed = false;
    if (!ReadHostConfig()) {
        g_startFailed = true;
    } else {
        if (logon)
            OverrideLogon(logon);
        CheckFlashPlayer();
        if (!UIAppCreateWindow(app, setup)) {
            g_startFailed = true;
        } else {
            g_main = app->mainWindow;
            g_running = true;
            AddHandler(app, OnLifecycle, 0);
            pf::ui::ShowMainWindow(g_main, pf::ui::Show::Maximized);
            pf::SendMessage(g_main, pf::kWmCreate, 0, 0);
            pf::ui::ShowMainWindow(g_main, pf::ui::Show::Normal);
            pf::ui::UpdateWindow(g_main);
            Loop();
        }
    }
    g_running = false;
    // Quit asked for before the window's own stop ran (a failed creation).
    pf::CancelSaveDialogsForQuit();
    MainWindowStop();
    FreeQueuedTexts();
    RemoveTempFolder();
    ProcessTextOwnerFree();
    UIAppDestroy(app);
    g_main = 0;
    FreeQueuedTexts();
    PoolShutdown();
    return g_startFailed ? 1 : 0;
}

} // namespace waymark
