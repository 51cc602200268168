/*
 * Runs the main window's side of the 3D view: it creates the host window and the 3D thread,
 * follows their start through messages, and takes everything down again. The UI thread and the 3D
 * thread share one ViewState and a ViewShareRecord, and hand each other work by posting messages
 * whose heap blocks travel with them. The view is shown once the user has started and the
 * introduction guideline has ended or was skipped; ActivateView checks both. MainWindowCreate must
 * run first, and MainWindowStop ends the 3D thread before it frees what that thread uses.
 */
#include "host/ui/MainWindow.h"

#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephPlugIns.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/settings/HxSettings.h"
#include "framework/user/HxUser.h"
#include "host/config/HostConfig.h"
#include "host/config/HostStartup.h"
#include "host/db/MediaMap.h"
#include "host/db/ProjectDb.h"
#include "host/frontend/HostFrontEnds.h"
#include "host/guideline/GuidelinePlayer.h"
#include "host/layout/LayoutLoader.h"
#include "host/runtime/HostLog.h"
#include "host/ui/Joystick.h"
#include "host/ui/OnScreenSetup.h"
#include "host/ui/Panels.h"
#include "host/ui/StdWinUIApp.h"
#include "host/web/MapHost.h"
#include "host/view/ViewClicks.h"
#include "host/view/ViewThread.h"
#include "platform/DebugOutput.h"
#include "platform/PathResolve.h"
#include "platform/SaveDialog.h"
#include "platform/WindowMessages.h"
#include "platform/gtk/FileDialog.h"
#include "platform/gtk/GtkUi.h"
#include "support/Assert.h"
#include "support/NetAddress.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace waymark {

namespace pf = zeph::platform;

namespace {

// The host view state (UI thread), with the flags the 3D thread's
// callbacks read as atomics.
struct ViewState {
    // Owned here; deleted by StopView or OnViewThreadDone, whichever comes first, and null from
    // then on.
    HxWin32Thread* thread = nullptr;
    WindowId viewHost = 0;
    // Zero until HM_VIEW_WINDOW brings the handle, and again after the thread is stopped; work for
    // the 3D side cannot be posted while it is zero.
    std::atomic<WindowId> renderWindow{0}; // read by the 3D thread's tick
    WindowId mainWindow = 0;
    // Read on the 3D thread too, by the per-frame callbacks.
    std::atomic<pf::ThreadId> threadId{0};
    // Owned here and also hung on the main window as its user data, so it is detached there before
    // it is deleted at the stop.
    ViewShareRecord* record = nullptr;
    // The three flags follow the start: ready when the user has started, introDone when no
    // introduction is left to wait for, activated when the view has been shown.
    std::atomic<bool> ready{false};
    bool activated = false;
    std::atomic<bool> introDone{false};
    // The last pointer shape set by ViewPick, kept so that the cursor is touched only on a change.
    bool handCursor = false; // 3D thread
    GuidelinePlayer* player = nullptr;
    // The file dialog before ours, back once the 3D thread has stopped.
    std::optional<pf::SaveDialogHandler> previousDialog;
    // The session log-on's texts, which the 3D thread reads when it takes
    // the message: set once before it is posted, kept until the end.
    std::string logonName, logonServer;
    // Its text pointers point into logonName and logonServer, so those strings must not change
    // once the record is posted.
    LogonRecord logon;
};

ViewState& V()
{
    static auto* state = new ViewState;
    return *state;
}

bool OnThread3D()
{
    // The id is 0 until HM_THREAD_ID arrives and after the stop; the answer is then false on
    // whichever thread asks.
    const pf::ThreadId id = V().threadId;
    return id != 0 && pf::CurrentThreadId() == id;
}

bool StartsWithNoCase(const char* text, const char* prefix)
{
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// --- CViewhost: the window the render window lives in ---------------------

intptr_t ViewHostProcedure(const pf::Message& m)
{
    // The child window handles nothing itself: keys and thread notices are posted on to the main
    // window.
    const WindowId main = V().mainWindow;
    switch (m.message) {
    case pf::kWmKeyDown:
    case pf::kWmKeyUp:
    case HM_THREAD_DONE:
    case HM_VIEW_WINDOW:
        pf::PostMessage(main, m.message, m.wParam, m.lParam);
        return 0;
    case HM_FRONTEND_TEXT:
        // Sent, not posted, because the caller gets the main window's answer back as the result.
        return pf::SendMessage(main, m.message, m.wParam, m.lParam);
    default:
        return 0;
    }
}

// The application class the project names.
std::string ApplicationClass(const char* project)
{
    HxSettings list;
    list.Read(project);
    const char* type = list.GetVariable("prj_type");
    const char* app = list.GetVariable("AppClass");
    // prj_type wins over AppClass, and the fixed class name serves when neither is set. The copy
    // into a string is made while the settings list still lives.
    std::string name = type ? type : app ? app : "HxProject.HxProjectApplication";
    return name.substr(0, 255);
}

// The host window and the 3D start.
void StartView(const int32_t rect[4])
{
    ViewState& v = V();
    if (v.viewHost)
        pf::ui::DestroyHostChild(v.viewHost);
    // The rectangle holds edges, the call wants a size: {-30, -30, 10, 10} becomes a 40 by 40
    // window at (-30, -30). It stays hidden, and OnMainSize gives it the client area later.
    v.viewHost = pf::ui::CreateHostChild(v.mainWindow, rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1], 0x404040,
                                         ViewHostProcedure);
    // Attached before the thread starts, since the thread is given this window's handle as prj_wnd
    // below.
    pf::SetWindowUserData(v.mainWindow, v.record);
    pf::ui::ShowHostChild(v.viewHost, false);
    const HostConfig& config = TheHostConfig();
    // Without a project folder there is a host window but no 3D thread; v.thread stays null, which
    // the other functions test for.
    if (!config.projectFolder || !*config.projectFolder)
        return;
    v.thread = new HxWin32Thread;
    v.thread->frontEndClass = config.debug ? static_cast<ClassDesc*>(&TndTerm::_CD) : static_cast<ClassDesc*>(&HxSimpleFrontEnd::_CD);
    v.thread->frontEndTarget = v.mainWindow;
    v.thread->SetThreadVariable("prj_type", ApplicationClass(config.projectFolder).c_str());
    // Room for "0x", eight hexadecimal digits and the final zero, 11 characters in all.
    char window[16];
    std::snprintf(window, sizeof window, "0x%08" PRIX32, v.mainWindow);
    v.thread->SetThreadVariable("prj_wnd", window);
    v.thread->SetThreadVariable("prj_name", config.projectFolder);
    // The class, target and thread variables are all set before this call, so the new thread finds
    // them complete.
    if (!v.thread->StartOnce(v.viewHost)) {
        zephTypes::DAssert("Failed to start HxThread.");
        // Deletes the thread object that did not start, so v.thread is null again and no later
        // call uses it.
        StopView();
    }
}

// --- design layouts --------------------------------------------------------

// The layout loader's work on the toolkit's objects runs on the 3D thread.
bool PostViewTask(std::function<void()> task)
{
    // Fails before the render window is known; the caller gets false and the task is not kept for
    // later.
    const WindowId render = V().renderWindow;
    if (!render)
        return false;
    // The task must outlive this call, so it goes to the heap; after a successful post it belongs
    // to the message, after a failed one it is deleted here.
    auto* heap = new std::function<void()>(std::move(task));
    if (!pf::PostMessage(render, HM_RUN_TASK, 0, reinterpret_cast<intptr_t>(heap))) {
        delete heap;
        return false;
    }
    return true;
}

// --- session log-on ----------------------------------------------------------

// The configured session log-on, once the user has started: the network
// device and the crypto service are loaded on the 3D thread, the log-on
// goes there as the log-on message, and a log-on that did not connect is
// reported naming the server (the session's own warning does not).
void LogOnToSession()
{
    ViewState& v = V();
    const HostConfig& config = TheHostConfig();
    std::string why;
    // The tests run in this order on purpose: a filled texts[0] means the log-on was posted
    // before, and SplitLogon must not then rewrite the strings that the 3D thread may be reading.
    // A missing render window also stops here, before anything is marked as done.
    if (!config.logon || v.logon.texts[0] || !v.renderWindow ||
        !zephTypes::SplitLogon(config.logon, v.logonName, v.logonServer, why))
        return;
    v.logon.texts[0] = v.logonName.c_str();
    v.logon.texts[1] = v.logonServer.c_str();
    // Three posts to the same queue keep their order: the plug-ins are loaded first, then the
    // log-on is taken, then its outcome is checked.
    PostViewTask([] {
        for (const char* plugin : {"zephNet", "zephRSA"})
            if (!zeph_LoadPlugIn(plugin))
                zeph_Warning(("Session log-on: no plug-in " + std::string(plugin)).c_str());
    });
    if (!pf::PostMessage(v.renderWindow, HM_LOGON, 0, reinterpret_cast<intptr_t>(&v.logon)))
        return;
    // A copy, because the check runs later on the other thread and owns its text through the
    // capture.
    const std::string logon = config.logon;
    PostViewTask([logon] {
        auto* app = zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD));
        // A missing application leaves the session null, which is reported as a failed log-on just
        // like an unconnected session.
        HxMultiUser* session = app ? app->GetMultiUser() : nullptr;
        if (!session || !session->IsConnected())
            zeph_Error(("Session log-on " + logon + " failed: no session server answered there").c_str());
    });
}

// The layout files of the configuration outside edit mode with layout type
// 1; the project database's layout in edit mode or with type 0; nothing
// with another type.
void LoadDesignLayouts()
{
    ViewState& v = V();
    LayoutLoader* loader = &TheLayoutLoader();
    // The application exists only on a started thread; without it there is no scene to load into.
    HxApplication* application = v.thread ? v.thread->application.get() : nullptr;
    if (!application)
        return;
    // The scene and the project directory are given to the loader before the first layout is
    // loaded.
    LayoutSetScene(loader, application->GetScene(), v.thread->GetThreadVariable("ProjectDir").c_str());
    const HostConfig& config = TheHostConfig();
    if (!config.editMode && config.designLayoutType == 1) {
        // The list ends at its first empty entry: with "a", "" and "c" only "a" is loaded. The
        // count from the configuration is also capped by the size of the array.
        for (int32_t i = 0; i < config.designLayoutFileCount && i < kMaxDesignLayoutFiles; ++i) {
            const char* file = config.designLayoutFiles[i];
            if (!file || !*file)
                break;
            LayoutLoadFile(loader, file);
        }
    } else if (config.editMode || config.designLayoutType == 0) {
        if (char* xml = LayoutXmlFromDb(&TheProjectDb())) {
            LayoutLoadText(loader, xml);
            // The XML text is the caller's to release, and that waits until the loader has been
            // given it.
            TextRelease(ProcessTextOwner(), xml);
        }
    }
}

// --- guideline ticks -------------------------------------------------------

enum : uintptr_t { kGuidelineProgress = 1, kGuidelineEnded = 2, kIntroEnded = 3 };

void ActivateView();

// The UI thread's side of a guideline event.
void GuidelineEvent(uintptr_t kind, intptr_t value)
{
    switch (kind) {
    case kGuidelineProgress:
        // The variable is only queued here; HM_RUN_PAGE_CALLS then makes OnRunPageCalls run the
        // queued script calls from the message loop.
        if (GuidelinePanelExists())
            QueueSetVariables("GUIDELINE_PLAYING_GUAGE", std::to_string(value).c_str());
        pf::PostMessage(V().mainWindow, HM_RUN_PAGE_CALLS, 0, 0);
        break;
    case kGuidelineEnded:
        // Input is opened again before the page and the view are told that the guideline has
        // stopped.
        SetViewInputBlocked(false, HM_UNBLOCK_INPUT);
        if (GuidelinePanelExists())
            QueueSetVariables("STOP_GUIDELINE_PLAYING", nullptr);
        pf::PostMessage(V().mainWindow, HM_RUN_PAGE_CALLS, 0, 0);
        SendViewCommand("OSK_ACTIVE", "1");
        break;
    case kIntroEnded:
        // Counterpart of the HM_SAVE_AVATAR that StartIntroGuideline posts when the introduction
        // begins.
        if (RenderWindow())
            pf::PostMessage(RenderWindow(), HM_RESTORE_AVATAR, 0, 0);
        NotifyView("gline initialize completed.");
        // Must be set before ActivateView, which returns at once while it is false.
        V().introDone = true;
        ActivateView();
        break;
    default:
        break;
    }
}

// Work for the UI thread: done at once there, posted from the 3D thread.
void ToUi(uintptr_t kind, intptr_t value)
{
    // The panels and windows behind an event belong to the UI thread. From the 3D thread the event
    // comes back through OnGuidelineEvent, with kind and value in the message's two parameters.
    if (OnThread3D())
        pf::PostMessage(V().mainWindow, HM_GUIDELINE_EVENT, kind, value);
    else
        GuidelineEvent(kind, value);
}

// Plays one step of the guideline. It runs on the UI thread through HM_TICK, or directly as the
// record's tick callback once ActivateView has installed that.
void ViewTick(int32_t frame)
{
    ViewState& v = V();
    GuidelinePlayer* player = v.player;
    if (!player || frame == 0)
        return;
    const HostConfig& config = TheHostConfig();
    // With an interval of 3, frames 3, 6 and 9 take a step and those between are skipped; 1 or
    // less steps on each frame after 0.
    if (config.playingInterval > 1 && frame % config.playingInterval != 0)
        return;
    GuidelineFrame next{};
    // Stays -1 when progress is not wanted, as the player then gets no place to write it.
    int32_t percent = -1;
    switch (PlayerStep(player, &next, config.playingProgress ? &percent : nullptr)) {
    case PlayerStepResult::None: // idle or paused
        return;
    case PlayerStepResult::Frame:
        // The avatar is the 3D thread's: moved there.
        if (auto* moved = new GuidelineFrame(next);
            !pf::PostMessage(RenderWindow(), HM_MOVE_AVATAR, 0, reinterpret_cast<intptr_t>(moved)))
            delete moved;
        if (v.ready && config.playingProgress && percent > 0)
            ToUi(kGuidelineProgress, percent);
        return;
    case PlayerStepResult::Ended:
        // The same player plays the introduction and later guidelines, so introDone tells which of
        // them has just ended.
        ToUi(v.introDone ? kGuidelineEnded : kIntroEnded, 0);
        return;
    }
}

void TickCallback(uintptr_t, uintptr_t, XoEntity*, int32_t frame) { ViewTick(frame); }

// 3D thread, every fourth frame: over an object with a media link the
// pointer becomes a hand. Nothing while a guideline plays; while a media
// panel is shown the view is paused and runs no frame, so no pick comes.
// Guidelines are only played here, never recorded, so the recording of
// camera frames on held R has no place in this step.
void ViewPick(int32_t frame)
{
    ViewState& v = V();
    // Before the view is activated the pick comes as a message to the UI
    // thread, which may not touch the 3D side's scene.
    if (!OnThread3D() || frame == 0 || frame % 4 != 0 || !v.thread)
        return;
    GuidelinePlayer* player = v.player;
    if (player && PlayerIsPlaying(player) && !PlayerIsPaused(player))
        return;
    HxWin32Window& window = v.thread->RenderWindow();
    bool hand = false;
    if (window.PointerInside() && v.thread->user) {
        // An id of 0 means no object was picked, and the media map is not searched.
        const uint32_t id = PickedObjectId(v.thread->application.get(), v.thread->user->GetPick());
        const MediaMapNode* node = id ? MediaMapFind(&TheMediaMap(), id, false) : nullptr;
        hand = node && node->link;
    }
    // The cursor is set only when the answer differs from the last one, not on each pick.
    if (hand != v.handCursor) {
        window.SetCursor(hand ? pf::CursorKind::Hand : pf::CursorKind::Arrow);
        pf::DebugOutput(hand ? "Cursor: hand over a media link\n" : "Cursor: arrow\n");
    }
    v.handCursor = hand;
}

void PickCallback(uintptr_t, uintptr_t, XoEntity*, int32_t frame) { ViewPick(frame); }

void FrameFourCallback(uintptr_t, uintptr_t, XoEntity*, int32_t)
{
    // Window work: the UI thread does it.
    pf::PostMessage(V().mainWindow, HM_FRAME_FOUR, 0, 0);
}

// Opens the introduction guideline. Each way of having none to play sets introDone, so that the
// ActivateView call after it can go on.
void StartIntroGuideline()
{
    ViewState& v = V();
    if (v.introDone)
        return;
    char* file = StartGuidelineFile(&TheProjectDb());
    const HostConfig& config = TheHostConfig();
    if (!file || !*file) {
        v.introDone = true;
        return;
    }
    std::string path = std::string(config.guidelineFolder ? config.guidelineFolder : "") + "\\" + file;
    // Doubled separators shrink to one: the folder "a\" and the file "b" first give "a\\b", then
    // "a\b". The search starts over after each removal, so longer runs shrink too.
    for (size_t at; (at = path.find("\\\\")) != std::string::npos;)
        path.erase(at, 1);
    struct stat st;
    if (stat(zeph::platform::ResolvePath(path).c_str(), &st) != 0) {
        v.introDone = true;
        return;
    }
    // A path that is there but cannot be played (a folder, a pipe, an
    // unreadable file) must not keep the view waiting: it starts as without
    // an introduction.
    if (!PlayerOpen(v.player, path.c_str())) {
        HostErrorLine("The introduction guideline " + path + " cannot be played; the view starts without it");
        v.introDone = true;
        return;
    }
    // From here introDone stays false: the ticks play the file, and its end reaches GuidelineEvent
    // as kIntroEnded.
    NotifyView("Begin gline initialize.");
    if (RenderWindow())
        pf::PostMessage(RenderWindow(), HM_SAVE_AVATAR, 0, 0);
}

// Carries the joystick's keys to the render window as messages, so that the 3D side's state is not
// touched from the UI thread.
class HostJoystickSink final : public JoystickSink {
public:
    void PostKey(int32_t vk, bool down) override
    {
        // The last parameter is the key message's repeat count, one press.
        pf::PostMessage(RenderWindow(), down ? pf::kWmKeyDown : pf::kWmKeyUp, static_cast<uintptr_t>(vk), 1);
    }
    void SetUserKey(int32_t vk, bool down) override
    {
        pf::PostMessage(RenderWindow(), HM_SET_KEY_STATE, static_cast<uintptr_t>(vk), down ? 1 : 0);
    }
    bool IsActive() override { return pf::ui::IsActiveWindow(V().mainWindow); }
};

HostJoystickSink g_joystickSink;

// Shows the view, once. It is tried from several places, and the call that finds both conditions
// met does the work.
void ActivateView()
{
    ViewState& v = V();
    if (!v.ready || !v.introDone || v.activated)
        return;
    // The waiting panel has to go before the size message below is handled, because OnMainSize
    // leaves the view alone while that panel exists.
    CloseWaitingPanel();
    pf::ui::UpdateWindow(v.mainWindow);
    if (v.record) {
        // Until now the record carried only the frame-four callback; from here steps and picks run
        // as direct callbacks.
        v.record->tick = TickCallback;
        v.record->pick = PickCallback;
    }
    pf::ui::EnableWindow(v.viewHost, true);
    pf::ui::ShowHostChild(v.viewHost, true);
    pf::ui::UpdateWindow(v.viewHost);
    SendViewCommand("OSK_ACTIVE", "1");
    // Makes OnMainSize fit the host window, so far only 40 by 40, to the client area.
    pf::PostMessage(v.mainWindow, pf::kWmSize, 0, 0);
    // BindJoystick appends the product name to this text, but only for a new binding.
    std::string text = "Joy Device detected:";
    if (BindJoystick(text, &g_joystickSink, v.mainWindow)) {
        NotifyView(text.c_str());
        NotifyView("Joy Device Bound.");
    }
    v.activated = true;
    pf::DebugOutput("View activated\n");
}

// --- handlers ---------------------------------------------------------------

bool OnMainSize(WindowId, uint32_t, uintptr_t, intptr_t)
{
    ViewState& v = V();
    int32_t width = 0, height = 0;
    // The size is asked from the window, not read from the message, so a posted size message with
    // empty parameters works as well.
    pf::ui::GetClientSize(v.mainWindow, width, height);
    pf::ui::SetMenuVisible(v.mainWindow, false);
    if (MapHostShown())
        ShowMapHost(v.mainWindow);
    if (WaitingPanelExists() || MediaPanelShown() || EditPanelShown())
        return true; // the panels cover the client area (with the web interface)
    if (v.viewHost && v.ready && pf::IsWindow(v.viewHost)) {
        // The focus is taken from the view before the move and given back after the new size has
        // been passed on.
        if (v.thread)
            v.thread->FocusView(false);
        pf::ui::MoveHostChild(v.viewHost, 0, 0, width, height);
        if (v.thread)
            v.thread->ResizeView(width, height);
        if (v.threadId)
            pf::PostThreadMessage(v.threadId, HM_WAKE, 0, 0);
        if (v.thread)
            v.thread->FocusView(true);
        pf::ui::ShowHostChild(v.viewHost, true);
    }
    return true;
}

bool OnMainActivate(WindowId, uint32_t, uintptr_t wParam, intptr_t)
{
    // Other activation states return false, so this handler does not claim them.
    if (wParam != pf::kWaActive)
        return false;
    ViewState& v = V();
    if (pf::IsWindow(v.viewHost) && v.ready && v.thread)
        v.thread->FocusView(true);
    return true;
}

bool OnViewWindow(WindowId, uint32_t, uintptr_t wParam, intptr_t)
{
    pf::DebugOutput("\r\nOnHxWndHandle");
    // From here PostViewTask, NotifyView and the joystick's keys have a window to go to.
    V().renderWindow = static_cast<WindowId>(wParam);
    return true;
}

bool OnFrameFour(WindowId, uint32_t, uintptr_t, intptr_t)
{
    pf::DebugOutput("OnFrameFour\n");
    // Frames may come before the user has started; they change nothing then, and OnViewReady makes
    // the first attempt.
    if (V().ready) {
        StartIntroGuideline();
        ActivateView();
    }
    return true;
}

bool OnViewThreadId(WindowId, uint32_t, uintptr_t wParam, intptr_t)
{
    V().threadId = static_cast<pf::ThreadId>(wParam);
    return true;
}

bool OnViewReady(WindowId, uint32_t, uintptr_t, intptr_t)
{
    ViewState& v = V();
    // Set first, since ActivateView and OnMainSize both test it.
    v.ready = true;
    SetUpOnScreen();
    // The map is created ahead but kept hidden until a "SHOW 2D MAP" text arrives.
    if (CreateMapHost(v.mainWindow))
        HideMapHost();
    LoadDesignLayouts();
    LogOnToSession();
    const HostConfig& config = TheHostConfig();
    // With an XML layout the view stays hidden and disabled, and this handler returns without
    // activating it. A later HM_FRAME_FOUR then starts the introduction and the activation.
    if (config.withXmlLayout) {
        pf::ui::SetWindowCursor(v.mainWindow, pf::ui::Cursor::Wait);
        pf::ui::EnableWindow(v.viewHost, false);
        pf::ui::ShowHostChild(v.viewHost, false);
        if (v.thread)
            v.thread->FocusView(false);
        if (config.extendedLayoutFile)
            SendViewCommand("LOADXMLLAYOUT", config.extendedLayoutFile);
        return true;
    }
    StartIntroGuideline();
    ActivateView();
    return true;
}

bool OnViewTick(WindowId, uint32_t, uintptr_t, intptr_t lParam)
{
    ViewTick(static_cast<int32_t>(lParam));
    return true;
}

bool OnViewPick(WindowId, uint32_t, uintptr_t, intptr_t lParam)
{
    ViewPick(static_cast<int32_t>(lParam));
    return true;
}

bool OnRunPageCalls(WindowId, uint32_t, uintptr_t, intptr_t)
{
    RunScriptCalls();
    return true;
}

bool OnGuidelineEvent(WindowId, uint32_t, uintptr_t wParam, intptr_t lParam)
{
    GuidelineEvent(wParam, lParam);
    return true;
}

// First half of a click: the checked handle goes to the 3D side, and the object's id comes back to
// OnClickResolved.
void OnEntityClicked(const char* number)
{
    std::lock_guard lock(CommandLock());
    // A 32-bit handle of a live object, in decimal; anything else is ignored.
    if (!number || !*number || std::strlen(number) > 10)
        return;
    for (const char* c = number; *c; ++c) {
        if (*c < '0' || *c > '9')
            return;
    }
    const unsigned long long handle = std::strtoull(number, nullptr, 10);
    if (handle == 0 || handle > UINT32_MAX || !RenderWindow())
        return;
    // The entity is the 3D side's: it is resolved there.
    pf::PostMessage(RenderWindow(), HM_RESOLVE_CLICK, static_cast<uintptr_t>(handle), 0);
}

bool OnClickResolved(WindowId, uint32_t, uintptr_t wParam, intptr_t lParam)
{
    // Zero marks a click that led to no object, so nothing is opened.
    if (lParam == 0)
        return true;
    std::lock_guard lock(CommandLock());
    const uint32_t id = static_cast<uint32_t>(wParam);
    pf::DebugOutput(("Clicked object " + std::to_string(id) + "\n").c_str());
    MediaMapNode* node = MediaMapFind(&TheMediaMap(), id, false);
    if (!node || !node->link)
        return true;
    char line[600];
    std::snprintf(line, sizeof line, "Media link of %" PRIu32 ": %" PRId32 " %s\n", id, node->link->kind,
                  node->link->path ? node->link->path : "(not found)");
    pf::DebugOutput(line);
    // The view is paused only when the panel really opened; otherwise it would stand still with
    // nothing shown over it.
    if (OpenMediaPanel(node->link->kind, node->link->path) && V().thread && V().record)
        V().record->paused = 1;
    return true;
}

} // namespace

// Handles the thread's own end. If StopView was quicker, v.thread is null and nothing is done
// twice.
bool OnViewThreadDone(WindowId, uint32_t, uintptr_t wParam, intptr_t)
{
    pf::DebugOutput("\r\nOnHxThreadDone");
    pf::DebugOutput((" (" + std::to_string(static_cast<intptr_t>(wParam)) + ")\n").c_str());
    ViewState& v = V();
    if (v.thread) {
        v.thread->Stop();
        delete v.thread;
        v.thread = nullptr;
        v.renderWindow = 0;
        v.threadId = 0;
    }
    return true;
}

// Takes over the text and frees it with free, so it must come from malloc or strdup and must not
// be used by the sender afterwards. The result tells whether the text was a known command.
bool OnFrontEndText(WindowId, uint32_t, uintptr_t wParam, intptr_t lParam)
{
    char* text = reinterpret_cast<char*>(lParam);
    if (!text)
        return false;
    // The 3D side's log lines, for whoever follows the debugger output.
    if (wParam == 0) {
        pf::DebugOutput(text);
        pf::DebugOutput("\n");
    }
    bool matched = true;
    // The prefix is 15 characters long, so the rest is the number: "entity:clicked:42" passes "42"
    // on. The comparison ignores case and accepts trailing text after the other commands.
    if (StartsWithNoCase(text, "entity:clicked:"))
        OnEntityClicked(text + 15);
    else if (StartsWithNoCase(text, "XML_LAYOUT_LOADED"))
        SendViewCommand("DONTSHOWSETTINGSMENU", nullptr);
    else if (StartsWithNoCase(text, "SHOW 2D MAP")) {
        SendViewCommand("MAP ACTIVE 1", nullptr);
        ShowMapHost(V().mainWindow);
    } else if (StartsWithNoCase(text, "HIDE 2D MAP")) {
        HideMapHost();
        SendViewCommand("MAP ACTIVE 0", nullptr);
    } else if (StartsWithNoCase(text, "SHOW GUIDELINE PANEL"))
        ShowGuidelinePanel(true);
    else if (StartsWithNoCase(text, "HIDE GUIDELINE PANEL"))
        ShowGuidelinePanel(false);
    else
        matched = false;
    std::free(text);
    return matched;
}

bool OnUiJob(WindowId, uint32_t, uintptr_t, intptr_t lParam)
{
    // The pointer takes the job over at once, so it is freed after running and also when it is
    // empty.
    std::unique_ptr<std::function<void()>> job(reinterpret_cast<std::function<void()>*>(lParam));
    if (job && *job)
        (*job)();
    return true;
}

bool PostUiJob(std::function<void()> job)
{
    // OnUiJob deletes the job after a successful post; after a failed one it is deleted here and
    // the caller learns that it will not run.
    auto* posted = new std::function<void()>(std::move(job));
    if (pf::PostMessage(V().mainWindow, HM_UI_JOB, 0, reinterpret_cast<intptr_t>(posted)))
        return true;
    delete posted;
    return false;
}

bool MainWindowCreate(WindowId mainWindow)
{
    ViewState& v = V();
    v.mainWindow = mainWindow;
    // A new window starts the sequence again: user started, introduction over, view shown.
    v.ready = false;
    v.activated = false;
    v.introDone = false;
    const HostConfig& config = TheHostConfig();
    StdWinUIApp* app = TheUIApp();
    if (config.windowTitle)
        pf::ui::SetWindowTitle(mainWindow, config.windowTitle);
    pf::ui::SetMenuVisible(mainWindow, false);

    // The player, database, media map and layout loader are all set up before StartView, because
    // the 3D thread's events use them.
    v.player = new GuidelinePlayer;
    PlayerInit(v.player);
    ProjectDbInit(&TheProjectDb());
    DbOpen(&TheProjectDb());
    MediaMapOpen(&TheMediaMap());
    LoadMediaLinks(&TheMediaMap());
    LayoutOpen(&TheLayoutLoader(), &TheObjectRegistry(), PostViewTask);

    AddHandler(app, OnMainSize, pf::kWmSize);
    AddHandler(app, OnMainActivate, pf::kWmActivate);
    AddHandler(app, OnRunPageCalls, HM_RUN_PAGE_CALLS);
    // The 3D thread's file dialogs (a picture to hang, a snapshot's name)
    // show here, as jobs of this window's queue, while it waits.
    AddHandler(app, OnUiJob, HM_UI_JOB);
    // Only the first replacement is remembered, so a second creation cannot save our own dialog as
    // the previous one.
    if (!v.previousDialog)
        v.previousDialog = pf::ui::UseFileDialog(PostUiJob);
    if (!StartWebInterface(mainWindow))
        pf::DebugOutput("No web views: the HTML panels stay away\n");
    ShowWaitingPanel();

    delete v.record;
    v.record = new ViewShareRecord;
    if (config.rightButtonDisabled)
        v.record->rightButtonDisabled = 1;
    // Set before the thread starts, while the tick and pick callbacks wait for ActivateView.
    v.record->frameFour = FrameFourCallback;

    const int32_t rect[4] = {-30, -30, 10, 10};
    StartView(rect);

    AddHandler(app, OnViewWindow, HM_VIEW_WINDOW);
    AddHandler(app, OnViewThreadDone, HM_THREAD_DONE);
    AddHandler(app, OnFrameFour, HM_FRAME_FOUR);
    AddHandler(app, OnViewThreadId, HM_THREAD_ID);
    AddHandler(app, OnViewReady, HM_USER_STARTED);
    AddHandler(app, OnFrontEndText, HM_FRONTEND_TEXT);
    AddHandler(app, OnViewTick, HM_TICK);
    AddHandler(app, OnViewPick, HM_PICK);
    AddHandler(app, OnJoystickMessage, pf::kMmJoy1Move);
    AddHandler(app, OnJoystickMessage, pf::kMmJoy1ButtonDown);
    AddHandler(app, OnJoystickMessage, pf::kMmJoy1ButtonUp);
    AddHandler(app, OnClickResolved, HM_CLICK_RESOLVED);
    AddHandler(app, OnGuidelineEvent, HM_GUIDELINE_EVENT);

    if (config.playingProgress && HasActiveGuideline(&TheProjectDb())) {
        // Created hidden in advance, since progress and end are reported to the page only if the
        // panel exists.
        MakeGuidelinePanel();
        ShowGuidelinePanel(false);
    }
    return true;
}

// Undoes MainWindowCreate. The 3D thread stops early on, because the record, database, media map,
// player and layout loader freed after it are used from its callbacks and tasks.
void MainWindowStop()
{
    ViewState& v = V();
    CloseAllPanels();
    DestroyMapHost();
    // Ends the device watch first, so no further stick messages are read while the view goes down.
    ReleaseJoystick();
    StopView();
    if (v.previousDialog) {
        pf::SetSaveDialogHandler(std::move(*v.previousDialog));
        v.previousDialog.reset();
    }
    if (v.viewHost)
        pf::ui::DestroyHostChild(v.viewHost);
    v.viewHost = 0;
    // Detached before the delete, so the window does not keep a pointer to freed memory.
    pf::SetWindowUserData(v.mainWindow, nullptr);
    delete v.record;
    v.record = nullptr;
    ProjectDbDone(&TheProjectDb());
    MediaMapClose(&TheMediaMap());
    if (v.player) {
        PlayerDone(v.player);
        delete v.player;
        v.player = nullptr;
    }
    // The 3D thread has ended: no layout task is left to run.
    LayoutClose(&TheLayoutLoader());
    v.ready = false;
    v.activated = false;
}

void SendViewCommand(const char* word, const char* argument)
{
    ViewState& v = V();
    // Before the user exists the command is dropped, not kept for later; callers get no sign of
    // it.
    if (!v.thread || !v.thread->HasUser() || !word || !*word)
        return;
    // Word, space and argument share 512 bytes with the final zero; anything beyond 511 characters
    // is cut off.
    constexpr size_t kBlock = 512;
    char* text = static_cast<char*>(std::calloc(kBlock, 1));
    if (!text)
        return;
    if (argument && *argument)
        std::snprintf(text, kBlock, "%s %s", word, argument);
    else
        std::snprintf(text, kBlock, "%s", word);
    // The block is not freed here; it goes along with the posted message.
    v.thread->PostToView(static_cast<uint32_t>(HXMSG_TEXT), text);
}

void NotifyView(const char* text)
{
    ViewState& v = V();
    if (!text || !v.thread || !v.thread->HasUser() || !v.renderWindow)
        return;
    char* copy = strdup(text);
    // The receiver gets its own copy, so the caller's text may go away at once; a copy that could
    // not be posted is freed here.
    if (!pf::PostMessage(v.renderWindow, HM_NOTIFY_TEXT, 0, reinterpret_cast<intptr_t>(copy)))
        std::free(copy);
}

void SetViewInputBlocked(bool blocked, uint32_t fallback)
{
    ViewState& v = V();
    // With a running view the flag in the shared record is enough. The fallback message is used
    // only when the thread or the record is missing but a thread id is still known.
    if (v.thread && v.record)
        v.record->inputBlocked = blocked ? 1 : 0;
    else if (v.threadId)
        pf::PostThreadMessage(v.threadId, fallback, 0, 0);
}

bool IsCursorInView()
{
    ViewState& v = V();
    int32_t x = 0, y = 0, w = 0, h = 0, px = 0, py = 0;
    // The outermost pixel on each side counts as outside: for x = 100 and w = 50 the pointer must
    // be from 101 to 148.
    return v.thread && pf::IsWindow(v.viewHost) && pf::ui::GetScreenRect(v.viewHost, x, y, w, h) &&
           pf::ui::GetPointerPosition(px, py) && px > x && px < x + w - 1 && py > y && py < y + h - 1;
}

// Stops and deletes the 3D thread and may be called repeatedly. The host window is only hidden, as
// MainWindowStop or the next StartView destroys it.
void StopView()
{
    ViewState& v = V();
    if (!v.thread)
        return;
    if (pf::IsWindow(v.viewHost))
        pf::ui::ShowHostChild(v.viewHost, false);
    v.thread->Stop();
    delete v.thread;
    v.thread = nullptr;
    // Cleared with the thread, so that posts are no longer aimed at its window or id.
    v.renderWindow = 0;
    v.threadId = 0;
}

HxWin32Thread* ViewThread() { return V().thread; }
GuidelinePlayer* TheGuidelinePlayer() { return V().player; }
WindowId ViewHostWindow() { return V().viewHost; }
WindowId RenderWindow() { return V().renderWindow; }
ViewShareRecord* ShareRecord() { return V().record; }
bool IsViewReady() { return V().ready; }
bool IsViewActivated() { return V().activated; }

} // namespace waymark
