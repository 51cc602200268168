/*
 * Runs the 3D side on a thread of its own. HxWin32Thread::Run calls Bootstrap for the toolkit,
 * application and user, creates the render window, and lets StartApplication connect the devices
 * and start the user; RunLoop then alternates between draining the message queue and drawing a
 * frame until a quit message comes. The UI thread reaches this side through messages that
 * HxWin32Window::OnMessage handles, through the atomic ViewShareRecord, and through variables
 * guarded by a lock. Shutdown3D takes the parts down on the failure paths as well, and the host
 * learns the outcome from HM_THREAD_DONE.
 */
#include "host/view/ViewThread.h"

#include "core/kernel/DefServiceManager.h"
#include "core/kernel/XoCOMService.h"
#include "core/kernel/XoDevice.h"
#include "core/kernel/XoEngineManager.h"
#include "core/kernel/XoFrontEnd.h"
#include "core/kernel/XoPlugInManager.h"
#include "core/kernel/XoVersionManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephDevices.h"
#include "core/kernel/ZephPlugIns.h"
#include "core/kernel/XoRenderServices.h"
#include "core/object/ObjectHandles.h"
#include "core/render/XoBasicSpectator.h"
#include "core/render/XoTexture.h"
#include "core/scene/XoCamera.h"
#include "core/scene/XoGroup.h"
#include "core/scene/XoLODGroup.h"
#include "framework/HxCore.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/multiuser/HxMultiUser.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/frontend/HxFrontEnd.h"
#include "framework/scene/HxScene.h"
#include "framework/user/HxUser.h"
#include "framework/user/HxUserInputHandler.h"
#include "host/config/HostPaths.h"
#include "host/frontend/HostFrontEnds.h"
#include "host/guideline/GuidelinePlayer.h"
#include "host/runtime/ObjectId.h"
#include "host/view/ViewClicks.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"
#include "platform/WindowInput.h"
#include "platform/WindowMessages.h"
#include "support/Assert.h"
#include "support/FileSearch.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

extern "C" bool RegisterPlugInClasses_HxCore();
extern "C" bool RegisterPlugInClasses_zephUtils();

namespace waymark {

namespace pf = zeph::platform;

namespace {

// Only one 3D thread runs at a time in the process.
std::atomic<int32_t> g_starts{0};

constexpr size_t kMaxClassName = 255;

// A variable that is not set reads as an empty string, so callers need no null check.
std::string Variable(const HxSettings& list, const char* name)
{
    const char* value = list.GetVariable(name);
    return value ? value : "";
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void Load(const char* name)
{
    pf::DebugOutput((std::string("Plug-in: ") + name + "\n").c_str());
    zeph_LoadPlugIn(name);
}

// A name the project's settings give: a plain name of the plug-in folder
// only, as the core loads names from data (a separator or ".." is refused
// with one line), never a library of the project folder or any path.
void LoadNamed(const std::string& name)
{
    pf::DebugOutput(("Plug-in: " + name + "\n").c_str());
    if (auto* plugins = zeph_cast<XoPlugInManager>(zeph_GetService(&XoPlugInManager::_CD)))
        plugins->LoadPlugInFromData(name.c_str());
}

// Without a list, the classes of HxCore and zephUtils are registered by direct calls and only
// zephIO and RT_GL are loaded. With a list, the needed plug-ins it does not name go first, then
// its words in their own order.
void LoadPlugIns(const std::string& plugins)
{
    if (plugins.empty()) {
        RegisterPlugInClasses_HxCore();
        RegisterPlugInClasses_zephUtils();
        Load("zephIO");
        Load("RT_GL");
        return;
    }
    // The four the viewer needs come first unless the list names them.
    const std::string upper = Upper(plugins);
    const struct {
        const char* key;
        const char* name;
    } needed[] = {{"HXCORE", "HxCore"}, {"ZEPHUTILS", "zephUtils"}, {"ZEPHIO", "zephIO"}, {"RT_GL", "RT_GL"}};
    // The search is made in the uppercased list, so case does not matter. For "hxcore RT_GL" this
    // loop loads zephUtils and zephIO, and the two listed names follow through LoadNamed.
    for (const auto& plug : needed) {
        if (upper.find(plug.key) == std::string::npos)
            Load(plug.name);
    }
    std::istringstream words(plugins);
    std::string word;
    while (words >> word)
        LoadNamed(word);
}

// Lays the camera's world place out flat for IdleThrottle: the position in 0 to 2, the rotation
// row by row in 3 to 11, so row 1, column 2 lands at 3 + 3 + 2 = 8. Without a camera the state is
// all zeros, which counts as a camera standing still.
void CopyCameraState(XoEntity* camera, float state[12])
{
    std::fill(state, state + 12, 0.0f);
    if (!camera)
        return;
    const zephTypes::Vector3& position = camera->GetWorldPosition();
    const zephTypes::Matrix33& rotation = camera->GetWorldRotation();
    state[0] = position.x;
    state[1] = position.y;
    state[2] = position.z;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            state[3 + row * 3 + column] = rotation[row][column];
}

XoEntity* AvatarCamera(HxUser* user)
{
    HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    return puppet ? puppet->GetCamera() : nullptr;
}

bool IsHeld(HxUser* user, int32_t key) { return user && user->GetInput().GetKeyState(key); }

} // namespace

// --- IdleThrottle ---------------------------------------------------------

void IdleThrottle::Activity(int64_t now)
{
    // A real camera's rotation is never all zeros, so the next CameraPass sees a change and starts
    // the still time again. The time is also set here, for the case without a camera, whose state
    // equals these zeros.
    std::fill(last_, last_ + 12, 0.0f);
    lastChange_ = now;
}

// Answers how many milliseconds the loop should sleep before the next frame. The states are
// compared byte by byte, so the smallest movement of the camera counts as activity and gives 0.
int32_t IdleThrottle::CameraPass(const float state[12], int64_t now, int64_t frequency)
{
    if (std::memcmp(state, last_, sizeof last_) != 0) {
        std::memcpy(last_, state, sizeof last_);
        lastChange_ = now;
        return 0;
    }
    // Counter ticks become seconds: with a frequency of 1000, a difference of 2500 is 2.5 seconds.
    // A frequency of 0 or less gives 0.0, which avoids the division.
    const double still = frequency > 0 ? static_cast<double>(now - lastChange_) / static_cast<double>(frequency) : 0.0;
    return still >= kIdleSeconds ? kIdleSleepMs : 0;
}

// --- the render window ----------------------------------------------------

HxWin32Window::~HxWin32Window() { Destroy(); }

// The message callback holds this pointer, so the object must stay in place until Destroy has run.
// On failure the error text is filled and no input back end is installed.
bool HxWin32Window::Create(WindowId host, std::string& error)
{
    window_ = pf::GlChildWindow::Create(host, -1, -1, pf::GlxRequest{},
                                        [this](const pf::Message& m) { return OnMessage(m); }, error);
    if (!window_)
        return false;
    handle_ = window_->Id();
    // The input the program emulates for itself (the on-screen ball's key
    // presses) goes into this window's queue and comes back as its own key
    // events; no other window counts as the program's.
    const WindowId self = handle_;
    pf::SetWindowInputBackEnd({
        [self](WindowId window) { return window == self && pf::IsWindow(window); },
        [self](WindowId window, const pf::WindowInput& input) {
            if (window != self)
                return false;
            switch (input.kind) {
            case pf::WindowInput::KeyDown:
                return pf::PostMessage(window, pf::kWmKeyDown, static_cast<uint32_t>(input.key), 0);
            case pf::WindowInput::KeyUp:
                return pf::PostMessage(window, pf::kWmKeyUp, static_cast<uint32_t>(input.key), 0);
            case pf::WindowInput::MouseMove:
                // Posted under its own message, not as kWmMouseMove: OnMessage would read the
                // empty wParam there as Ctrl and Shift being released.
                return pf::PostMessage(window, HM_INPUT_MOVE, 0, pf::MakeLParam(input.x, input.y));
            }
            return false;
        }});
    return true;
}

void HxWin32Window::Destroy()
{
    if (!window_)
        return;
    // The back end goes first, so emulated input is no longer accepted for a window that is about
    // to disappear. A repeated call returns at the check above, which lets Run and both
    // destructors call Destroy.
    pf::SetWindowInputBackEnd({});
    handle_ = 0;
    window_->Destroy();
    window_.reset();
}

bool HxWin32Window::IsValid() { return pf::IsWindow(handle_); }

void HxWin32Window::Resize(int32_t width, int32_t height)
{
    if (window_)
        window_->Resize(width, height);
}

void HxWin32Window::Focus(bool on)
{
    if (window_)
        window_->SetFocus(on);
}

intptr_t HxWin32Window::Send(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return IsValid() ? pf::SendMessage(handle_, message, wParam, lParam) : 0;
}

// Returns 0 when there is no valid window. PostToView depends on that result to know that the text
// it was given is still its own to free.
intptr_t HxWin32Window::Post(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return IsValid() ? pf::PostMessage(handle_, message, wParam, lParam) : 0;
}

bool HxWin32Window::SuspendScreenSaver(bool suspend) { return window_ && window_->SuspendScreenSaver(suspend); }

bool HxWin32Window::PointerInside() const { return window_ && window_->PointerInside(); }

void HxWin32Window::SetCursor(pf::CursorKind kind)
{
    if (window_)
        window_->SetCursor(kind);
}

void HxWin32Window::Event(int32_t id, intptr_t code)
{
    if (user)
        user->OnInput(id, HxEventData(code));
}

// Passes on the pointer's place and brings Ctrl and Shift into line with the flags of the mouse
// message, since a key may have changed while another window had the focus. The caller must have
// checked that user is set.
void HxWin32Window::PointerUpdate(uintptr_t wParam, intptr_t lParam)
{
    int32_t width = 0, height = 0;
    if (!window_ || !window_->GetClientSize(width, height) || width <= 0 || height <= 0)
        return;
    const float x = static_cast<float>(pf::SignedLow(lParam));
    const float y = static_cast<float>(pf::SignedHigh(lParam));
    // Pixels become a range from -1 to 1 with y pointing up: in a window of 800 by 600, pixel
    // (200, 150) gives (-0.5, 0.5). The clamp holds the edges when a captured pointer is dragged
    // outside the window.
    const float nx = std::clamp(x / static_cast<float>(width) * 2.0f - 1.0f, -1.0f, 1.0f);
    const float ny = std::clamp(-y / static_cast<float>(height) * 2.0f + 1.0f, -1.0f, 1.0f);
    user->GetInput().SetMousePos(nx, ny);
    const bool control = (wParam & pf::kMkControl) != 0;
    if (IsHeld(user, pf::kVkControl) != control)
        Event(control ? HXEV_KEYDOWN : HXEV_KEYUP, pf::kVkControl);
    const bool shift = (wParam & pf::kMkShift) != 0;
    if (IsHeld(user, pf::kVkShift) != shift)
        Event(shift ? HXEV_KEYDOWN : HXEV_KEYUP, pf::kVkShift);
}

// Answers 1 for a message it has dealt with and 0 for one it has not, including input that arrives
// while no user is set. Messages that carry heap data free it here whether or not there is a user
// to receive it.
intptr_t HxWin32Window::OnMessage(const pf::Message& m)
{
    constexpr int32_t kButtons[3] = {1, 2, 4}; // left, right, middle
    switch (m.message) {
    case pf::kWmDestroy:
        // Cleared before the quit is queued, so input still waiting behind this message no longer
        // reaches the user.
        user = nullptr;
        pf::PostQuitMessage(-1);
        return 1;
    case pf::kWmClose:
        user = nullptr;
        pf::PostQuitMessage(0);
        return 1;
    case pf::kWmSetFocus:
    case pf::kWmPaint:
    case pf::kWmSize:
        return 1;
    case pf::kWmKillFocus:
        if (!user)
            return 0;
        // Once the focus is lost the releases go to another window, so everything held is released
        // here. Buttons share the key table as 1, 2 and 4; starting at 8 leaves them to the loop
        // below, which sends button events instead of key events.
        for (int32_t key = 8; key < 256; ++key) {
            if (IsHeld(user, key))
                Event(HXEV_KEYUP, key);
        }
        for (const int32_t button : {1, 4, 2}) {
            if (IsHeld(user, button))
                Event(HXEV_BUTTONUP, button);
        }
        return 1;
    case pf::kWmKeyDown:
    case pf::kWmKeyUp: {
        if (!user)
            return 0;
        const int32_t key = static_cast<int32_t>(m.wParam);
        const bool down = m.message == pf::kWmKeyDown;
        // A held key repeats its key-down message: one event.
        if (IsHeld(user, key) != down)
            Event(down ? HXEV_KEYDOWN : HXEV_KEYUP, key);
        return 1;
    }
    case pf::kWmMouseMove:
        if (!user)
            return 0;
        PointerUpdate(m.wParam, m.lParam);
        return 1;
    case HM_INPUT_MOVE: {
        // An emulated move carries no key state: Shift and Ctrl stay as the
        // keys before it left them.
        if (!user)
            return 0;
        const uintptr_t held = (IsHeld(user, pf::kVkControl) ? pf::kMkControl : 0u) |
                               (IsHeld(user, pf::kVkShift) ? pf::kMkShift : 0u);
        PointerUpdate(held, m.lParam);
        return 1;
    }
    case pf::kWmLButtonDown:
    case pf::kWmRButtonDown:
    case pf::kWmMButtonDown: {
        if (!user)
            return 0;
        // Down, up and double click of one button have consecutive numbers, so the next button is
        // 3 further on: right down minus left down is 3, index 1, button 2.
        const int32_t button = kButtons[(m.message - pf::kWmLButtonDown) / 3];
        if (window_)
            window_->SetFocus(true);
        // The place is updated before the button event, so whoever handles the click reads the
        // position of this click and not of the last move.
        PointerUpdate(m.wParam, m.lParam);
        if (!IsHeld(user, button))
            Event(HXEV_BUTTONDOWN, button);
        // With the capture the release reaches this window even when the pointer has left it;
        // otherwise the button would stay held. The button-up case gives the capture back.
        if (window_)
            window_->Capture(true);
        return 1;
    }
    case pf::kWmLButtonUp:
    case pf::kWmRButtonUp:
    case pf::kWmMButtonUp: {
        if (!user)
            return 0;
        const int32_t button = kButtons[(m.message - pf::kWmLButtonUp) / 3];
        PointerUpdate(m.wParam, m.lParam);
        if (IsHeld(user, button))
            Event(HXEV_BUTTONUP, button);
        if (window_)
            window_->Capture(false);
        return 1;
    }
    case pf::kWmLButtonDblClk:
    case pf::kWmRButtonDblClk:
    case pf::kWmMButtonDblClk: {
        if (!user)
            return 0;
        const int32_t button = kButtons[(m.message - pf::kWmLButtonDblClk) / 3];
        PointerUpdate(m.wParam, m.lParam);
        if (!IsHeld(user, button))
            Event(HXEV_DBLCLICK, button);
        return 1;
    }
    case HM_INPUT:
        if (!user)
            return 0;
        // The data belongs to the sender and is not freed here, so it must stay valid until this
        // message has been handled.
        user->OnInput(static_cast<int32_t>(m.wParam), reinterpret_cast<const void*>(m.lParam));
        return 1;
    case HM_LOGON:
    case HM_LOGOFF: {
        // The application's session client: name, server, device class and
        // proxy of the sender's record (any may be null).
        HxApplication* app = zeph::FindServiceManager()
                                  ? zeph_cast<HxApplication>(zeph_FindService(&HxApplication::_CD))
                                  : nullptr;
        if (!app) {
            pf::DebugOutput("HxWindow: log-on or log-off asked without an application\n");
            return 0;
        }
        if (m.message == HM_LOGOFF)
            return app->GetMultiUser()->Logoff() ? 1 : 0;
        const auto* record = reinterpret_cast<const LogonRecord*>(m.lParam);
        const char* none = nullptr;
        const char* const* texts = record ? record->texts : nullptr;
        return app->GetMultiUser()->Logon(texts ? texts[0] : none, texts ? texts[1] : none,
                                          texts ? texts[2] : none, texts ? texts[3] : none)
                   ? 1
                   : 0;
    }
    case HM_TEXT_INPUT: {
        // The host's own commands: they run with the local origin.
        char* text = reinterpret_cast<char*>(m.lParam);
        // Only the text message id makes the string a command; with another id it goes to OnInput
        // as that input's data. The string is freed below in both cases, so it must come from
        // malloc and the receiver must not keep the pointer.
        if (user && text && static_cast<int32_t>(m.wParam) == HXMSG_TEXT)
            user->OnText(text, HxOrigin::Local);
        else if (user && text)
            user->OnInput(static_cast<int32_t>(m.wParam), text);
        std::free(text);
        return 1;
    }
    case HM_NOTIFY_TEXT: {
        char* text = reinterpret_cast<char*>(m.lParam);
        if (user && text) {
            // The local origin holds just for this Notify call and ends with the block, before the
            // text is freed.
            HxUser::OriginScope scope(*user, HxOrigin::Local);
            user->Notify(HXMSG_TEXT, text);
        }
        std::free(text);
        return 1;
    }
    case HM_SET_KEY_STATE:
        // Changes the key table alone. No key event is sent to the user, unlike with kWmKeyDown
        // and kWmKeyUp.
        if (user)
            user->GetInput().SetKeyState(static_cast<int32_t>(m.wParam), m.lParam != 0);
        return 1;
    case HM_RESOLVE_CLICK: {
        uint32_t id = 0;
        // The entity is looked up by its handle on this thread, which owns the scene. A failed
        // lookup is answered too, with id 0 and lParam 0, so the main window hears back about each
        // click.
        const bool found = ResolveClickedEntity(application, static_cast<uint32_t>(m.wParam), id);
        const WindowId top = pf::GetTopLevelWindow(handle_);
        if (top && top != handle_)
            pf::PostMessage(top, HM_CLICK_RESOLVED, id, found ? 1 : 0);
        return 1;
    }
    case HM_SAVE_AVATAR:
        // Without an avatar this becomes false, and a later restore then leaves the avatar alone
        // instead of moving it to an unfilled frame.
        savedAvatar_ = AvatarCameraFrame(user, savedFrame_);
        return 1;
    case HM_RESTORE_AVATAR:
        if (savedAvatar_)
            MoveAvatarTo(user, savedFrame_);
        // The kept place is good for one restore; a second one does nothing until the next save.
        savedAvatar_ = false;
        return 1;
    case HM_RUN_TASK: {
        // A task still queued when the toolkit has stopped is dropped: what
        // it works on is gone.
        auto* task = reinterpret_cast<std::function<void()>*>(m.lParam);
        // Shutdown3D clears application, and that is how a late task is recognised. The task is
        // deleted below whether it ran or not.
        if (task && *task && application)
            (*task)();
        delete task;
        return 1;
    }
    case HM_MOVE_AVATAR: {
        auto* frame = reinterpret_cast<GuidelineFrame*>(m.lParam);
        if (frame)
            MoveAvatarTo(user, *frame);
        delete frame;
        return 1;
    }
    default:
        return 0;
    }
}

// --- the thread object ----------------------------------------------------

HxThreadBase::~HxThreadBase() { Wait(kInfinite); }

// The entry point on the new thread; the host window's id travels inside the pointer parameter.
// The thread's message queue is released last, because Run still drains it on its way out.
void HxThreadBase::ThreadProc(void* parameter)
{
    Run(static_cast<WindowId>(reinterpret_cast<uintptr_t>(parameter)));
    pf::ReleaseThreadQueue();
}

void HxThreadBase::Run(WindowId) { pf::DebugOutput("DThread: dummy ThreadProc\n"); }

bool HxThreadBase::StartOnce(WindowId host)
{
    int32_t expected = 0;
    // Takes the process-wide place only if it is free, in one atomic step, so two callers cannot
    // both pass. Shutdown3D gives the place back.
    if (!g_starts.compare_exchange_strong(expected, 1))
        return false;
    // Set before Start, because the new thread may reach Shutdown3D before Start returns. If the
    // flag were still false by then, the place in g_starts would not be given back.
    started_ = true;
    if (!Start(reinterpret_cast<void*>(static_cast<uintptr_t>(host)))) {
        started_ = false;
        g_starts = 0;
        return false;
    }
    return true;
}

// Takes over the text, which must come from malloc: the render window frees it after handling, or
// it is freed here when the post fails. The caller must not touch it after the call, whatever the
// result.
bool HxThreadBase::PostToView(uint32_t id, char* text)
{
    if (!window || !window->Post(HM_TEXT_INPUT, id, reinterpret_cast<intptr_t>(text))) {
        std::free(text);
        return false;
    }
    return true;
}

void HxThreadBase::ResizeView(int32_t width, int32_t height)
{
    // Kept even when there is no window yet, so that the wanted size is not lost.
    pendingWidth = width;
    pendingHeight = height;
    if (window && window->IsValid())
        window->Resize(width, height);
}

void HxThreadBase::FocusView(bool on)
{
    if (window)
        window->Focus(on);
}

// Writes the thread's own list and, once there is an application, the application's copy, so both
// agree. The engine lock is taken before variablesLock_; code that needs both must keep that order
// or risk a deadlock.
void HxThreadBase::SetThreadVariable(const char* name, const char* value)
{
    XoEngineManager* engine = zeph::FindServiceManager() ? zeph_cast<XoEngineManager>(zeph_FindService(&XoEngineManager::_CD)) : nullptr;
    if (engine)
        engine->Lock();
    {
        std::lock_guard lock(variablesLock_);
        variables.SetVariable(name, variant_t(value));
        if (application)
            application->GetVariables().SetVariable(name, variant_t(value));
    }
    if (engine)
        engine->Unlock();
}

std::string HxThreadBase::GetThreadVariable(const char* name)
{
    // The lock also covers the application pointer, which Shutdown3D clears under the same lock,
    // so the list cannot go away while it is being read.
    std::lock_guard lock(variablesLock_);
    return application ? Variable(application->GetVariables(), name) : Variable(variables, name);
}

HxWin32Thread::HxWin32Thread() { window = &renderWindow_; }

// The waiting has to happen here and not only in the base class: the thread uses renderWindow_, a
// member of this class, which is gone by the time the base destructor runs.
HxWin32Thread::~HxWin32Thread()
{
    Stop();
    Wait(kInfinite);
    renderWindow_.Destroy();
    user = nullptr;
    application = nullptr;
    frontEnd = nullptr;
}

// Asks the thread to end without waiting for it. The close message makes OnMessage post a quit
// with value 0, and RunLoop returns that value.
void HxWin32Thread::Stop() { renderWindow_.Post(pf::kWmClose, 0, 0); }

// The whole life of the 3D thread. A failed Bootstrap is reported to the host as 1, a failed
// window or application start as 2; otherwise the host gets the loop's result.
void HxWin32Thread::Run(WindowId host)
{
    if (!Bootstrap(*this)) {
        // Needed after a failure too: the toolkit has been initialised and the place taken by
        // StartOnce has to be given back.
        Shutdown3D(*this);
        pf::PostMessage(host, HM_THREAD_DONE, 1, 0);
        return;
    }
    renderWindow_.application = application.get();
    std::string error;
    const bool made = renderWindow_.Create(host, error);
    if (made) {
        if (auto* front = zeph_cast<HxSimpleFrontEnd>(frontEnd.get()))
            front->SetCursorWindow(&renderWindow_);
        pf::PostMessage(host, HM_VIEW_WINDOW, renderWindow_.Handle(), 0);
    }
    else
        pf::DebugOutput(("HxWindow: " + error + "\n").c_str());

    XoManager* com = zeph_GetService(&XoCOMService::_CD);
    const WindowId top = made ? pf::GetTopLevelWindow(renderWindow_.Handle()) : 0;
    if (com)
        com->SetProperty("MainHWND", static_cast<int32_t>(top));

    if (!made || (host && !pf::IsWindow(host)) || !StartApplication(*this, renderWindow_.Handle())) {
        // The toolkit goes down before the window, since its render target was given the window's
        // handle.
        Shutdown3D(*this);
        renderWindow_.Destroy();
        pf::PostMessage(host, HM_THREAD_DONE, 2, 0);
        return;
    }
    const bool saverRead = renderWindow_.SuspendScreenSaver(true);
    // Set only after the user has started. Until then OnMessage answers 0 to pointer and key
    // input, so a half-started user receives none.
    renderWindow_.user = user.get();
    renderWindow_.Focus(true);

    const int32_t result = RunLoop(*this);

    pf::DebugOutput("Out of 3D message loop\n");
    if (XoManager* service = zeph_FindService(&XoCOMService::_CD))
        service->SetProperty("MainHWND", 0);
    if (saverRead)
        renderWindow_.SuspendScreenSaver(false);
    Shutdown3D(*this);
    // This quit ends the GetMessage loop below. Messages queued before it are still dispatched,
    // now without a user or an application, so their heap texts, frames and tasks are freed
    // without being acted on.
    pf::PostQuitMessage(-1);
    pf::Message m;
    while (pf::GetMessage(m))
        pf::DispatchMessage(m);
    renderWindow_.Destroy();
    // Texts posted after the quit are freed with their messages.
    while (pf::PeekMessage(m, true))
        pf::DispatchMessage(m);
    // The cast through the signed pointer-sized type keeps a negative result such as -1 intact for
    // a host that converts wParam back.
    if (pf::IsWindow(host))
        pf::PostMessage(host, HM_THREAD_DONE, static_cast<uintptr_t>(static_cast<intptr_t>(result)), 0);
}

// --- bootstrap ------------------------------------------------------------

bool Bootstrap(HxThreadBase& thread)
{
    // From here on a return of false leaves a partly built state behind, which the caller must
    // clear with Shutdown3D, as Run does.
    zeph_Init();
    if (!thread.frontEnd && thread.frontEndClass) {
        if (auto* front = zeph_create<HxSimpleFrontEnd>(thread.frontEndClass)) {
            // The target window is set before the front end is registered below, so it is already
            // in place when the service learns of it.
            front->SetTargetWindow(thread.frontEndTarget);
            thread.frontEnd = front;
        }
    }
    if (thread.frontEnd)
        thread.frontEnd->RegisterWithService();
    {
        // The UI thread may set variables at the same moment, so reading the project's settings
        // into the list happens under the lock.
        std::lock_guard lock(thread.variablesLock_);
        const std::string project = Variable(thread.variables, "prj_name");
        thread.variables.Read(project.c_str());
    }
    if (!zeph_GetService(&XoVersionManager::_CD))
        return false;
    zeph_Settings(waymark::CoreSettingsFile().c_str());
    // Plug-ins are loaded before the class lookup below, because the application's class may come
    // from one of them.
    LoadPlugIns(Variable(thread.variables, "Plugins"));

    std::string name = Variable(thread.variables, "prj_type");
    // prj_type wins and AppClass is used only when it is empty. The name is then cut to 255
    // characters.
    if (name.empty())
        name = Variable(thread.variables, "AppClass");
    name = name.substr(0, kMaxClassName);
    // The preference has to be set before zeph_GetService is asked for the application. Should
    // another class be delivered all the same, the IsKindOf check further down refuses it.
    if (XoServiceManager* services = zeph::GetServiceManager())
        services->SetProperty("PreferredServices", name.c_str());

    ClassDesc* cd = zeph_FindClassDescByName(name.c_str());
    if (!cd) {
        zephTypes::DAssert(("Unsupported project type (" + name + ")").c_str());
        return false;
    }
    if (!cd->IsKindOf(&HxApplication::_CD)) {
        zephTypes::DAssert(("Application object \"" + name + "\" is not HxApplication derived").c_str());
        return false;
    }
    HxApplication* app = zeph_cast<HxApplication>(zeph_GetService(&HxApplication::_CD));
    if (!app || !app->GetCD()->IsKindOf(cd)) {
        zephTypes::DAssert("Failed to create application object");
        return false;
    }
    thread.application = app;
    {
        std::lock_guard lock(thread.variablesLock_);
        // The application gets a copy. From now on GetThreadVariable reads that copy, and
        // SetThreadVariable writes to both lists.
        app->GetVariables() = thread.variables;
    }
    app->SetProjectName(Variable(thread.variables, "prj_name").substr(0, 255).c_str());
    thread.user = app->CreateUser();
    if (!thread.user)
        return false;
    thread.user->SetFrontEnd(thread.frontEnd.get());
    App.Acquire();
    // Set last, when application, user and front end are connected; Shutdown3D clears it first.
    thread.hasUser_ = true;
    return true;
}

bool StartApplication(HxThreadBase& thread, WindowId renderWindow)
{
    HxApplication* app = thread.application.get();
    HxUser* user = thread.user.get();
    // The settings are read before anything else, since the texture folder and splash screen below
    // are looked up in the application's variables.
    app->ReadSettings();

    const std::string textures = Variable(app->GetVariables(), "TextureDir");
    std::string checker;
    zephTypes::DFindFileOnPath(checker, "checker.tga", textures.c_str());
    if (XoManager* manager = zeph_GetService(&XoTextureManager::_CD))
        manager->SetProperty("DefaultTexture", checker.c_str());

    auto* target = zeph_cast<XoRenderTarget>(zeph_ObtainDevice(XoRenderTarget::_CD.GetID(), -1, false));
    // The renderer is required and its absence ends the start, while the splash picture and the
    // sound device below are optional and skipped without an error.
    if (!target) {
        pf::DebugOutput("Failed to obtain renderer\n");
        return false;
    }
    target->SetProperty("WindowHandle", static_cast<int32_t>(renderWindow));
    if (XoBasicSpectator* spectator = user->GetSpectator())
        spectator->SetVideoDevice(target);

    const std::string splash = Variable(app->GetVariables(), "SplashScreen");
    std::string splashFile;
    if (!splash.empty() && zephTypes::DFindFileOnPath(splashFile, splash.c_str(), textures.c_str())) {
        StrongPtr<XoTexture> texture = new XoTexture;
        // The picture's data is used only between a successful Lock and its Unlock. A file that
        // does not load just leaves the splash out.
        if (texture->Load(splashFile.c_str()) && texture->Lock()) {
            pf::DebugOutput(("Showing splash: " + splashFile + "\n").c_str());
            if (zephTypes::DBitmap* bitmap = texture->GetData())
                target->ShowBitmapFull(*bitmap);
            texture->Unlock();
        }
    }
    // Gives back what zeph_ObtainDevice handed out; the spectator has been given the target before
    // this.
    zeph_ReleaseDevice(target);

    if (auto* sound = zeph_cast<XoSoundDevice>(zeph_ObtainDevice(XoSoundDevice::_CD.GetID(), -1, true))) {
        if (XoBasicSpectator* spectator = user->GetSpectator()) {
            spectator->UseAudio(true);
            spectator->SetAudioDevice(sound);
        }
        zeph_ReleaseDevice(sound);
    }

    if (!app->Init()) {
        pf::DebugOutput("Failed to init application\n");
        return false;
    }
    // Runs after the application's Init and before the user starts, so the input handlers named in
    // the settings are in place when Start runs.
    CreateModules(thread);
    if (!user->Start()) {
        pf::DebugOutput("Failed to Start User\n");
        return false;
    }
    pf::DebugOutput("User started\n");
    return true;
}

void CreateModules(HxThreadBase& thread)
{
    const HxSettings& list = thread.application->GetVariables();
    // Variable names ignore case.
    std::string modules;
    // Goes through the list by index and takes the first name that matches; a later one that
    // differs only in case is ignored.
    for (int32_t i = 0; i < list.GetVariableCount(); ++i) {
        const char* name = list.GetVariableNameNo(i);
        if (name && strcasecmp(name, "modules") == 0) {
            const char* value = list.GetVariableValueNo(i);
            modules = value ? value : "";
            break;
        }
    }
    std::istringstream words(modules);
    std::string word;
    while (words >> word) {
        // The value is split at white space, and a word that names no known class is passed over
        // while the rest are still made.
        XoBasic* object = zeph_CreateClassByName(word.c_str());
        if (!object)
            continue;
        if (auto* handler = zeph_cast<HxUserInputHandler>(object)) {
            // The user keeps its own reference; one of a class it has
            // already (the user's own generation made it) goes again.
            StrongPtr<HxUserInputHandler> made = handler;
            thread.user->AddInputHandler(handler);
        } else if (auto* counted = zeph_cast<XoReferenced>(object)) {
            // Objects that are not input handlers are not kept. Taking and dropping a reference
            // frees a counted one unless something else holds it, and one without a count is
            // deleted directly.
            StrongPtr<XoReferenced> release = counted;
        } else {
            object->Delete();
        }
    }
}

// Each pass empties the message queue, may sleep when the view is idle, and draws one frame
// between the tick and pick calls. It returns the quit message's value, or -1 at once when there
// is no application or it already wants to quit.
int32_t RunLoop(HxWin32Thread& thread)
{
    HxApplication* app = thread.application.get();
    if (!app || app->ShouldQuit())
        return -1;
    HxWin32Window& window = thread.RenderWindow();
    const WindowId top = pf::GetTopLevelWindow(window.Handle());
    // The record hangs on the main window and may be null. Every use below checks for that and
    // falls back to posted messages or to the unblocked, unpaused state.
    auto* record = static_cast<ViewShareRecord*>(pf::GetWindowUserData(top));
    const pf::ThreadId self = pf::CurrentThreadId();
    if (record) {
        record->threadId = self;
        record->threadHandle = self;
    }
    pf::PostMessage(top, HM_THREAD_ID, self, static_cast<intptr_t>(self));

    int64_t frequency = 1, now = 0;
    pf::QueryCounterFrequency(frequency);
    pf::QueryCounter(now);
    IdleThrottle throttle(now);
    bool localBlocked = false;
    for (;;) {
        pf::Message m;
        while (pf::PeekMessage(m, true)) {
            if (m.message == pf::kWmQuit)
                return static_cast<int32_t>(static_cast<intptr_t>(m.wParam));
            // A dropped right-button message skips the rest of the pass as well, so it does not
            // count as activity for the throttle.
            if (record && record->rightButtonDisabled == 1 &&
                (m.message == pf::kWmRButtonDown || m.message == pf::kWmRButtonUp))
                continue;
            if (m.message == HM_BLOCK_INPUT)
                localBlocked = true;
            else if (m.message == HM_UNBLOCK_INPUT)
                localBlocked = false;
            const bool key = m.message == pf::kWmKeyDown || m.message == pf::kWmKeyUp;
            // The range runs from the first button message to the wheel and leaves plain moves
            // out, so the pointer's place is still updated while input is blocked.
            const bool button = m.message >= pf::kWmLButtonDown && m.message <= pf::kWmMouseWheel;
            // Blocked by the host's record (a page's guideline) or, without
            // one, by the block and unblock messages.
            const bool blocked = localBlocked || (record && record->inputBlocked == 1);
            if (!(blocked && (key || button)))
                pf::DispatchMessage(m);
            // Keys go on to the main window even when the block has kept them from the render
            // window, so its handlers see them either way.
            if (key && pf::IsWindow(top))
                pf::PostMessage(top, m.message, m.wParam, m.lParam);
            // Messages above kWmUser, keys, buttons and the wheel wake the view, blocked ones
            // included. A plain move does not; if it turns the camera, CameraPass notices the
            // change.
            if (m.message > pf::kWmUser || (m.message >= pf::kWmKeyDown && m.message <= pf::kWmKeyLast) || button) {
                pf::QueryCounter(now);
                throttle.Activity(now);
            }
        }
        const bool inputBlocked = record && record->inputBlocked == 1;
        const bool paused = record && record->paused == 1;
        // No frame is drawn while paused, but the queue is still emptied on each pass, so
        // commands, quit and resume wait for about 100 ms at most.
        if (paused) {
            pf::SleepMilliseconds(100);
            continue;
        }
        HxUser* user = thread.user.get();
        XoEntity* camera = AvatarCamera(user);
        // With input blocked through the record the idle check is left out, so the loop does not
        // slow down however long the camera stands still.
        if (!inputBlocked) {
            float state[12];
            CopyCameraState(camera, state);
            pf::QueryCounter(now);
            if (const int32_t sleep = throttle.CameraPass(state, now, frequency))
                pf::SleepMilliseconds(sleep);
        }
        const int32_t before = thread.frameNumber_.load();
        if (user) {
            // Loaded once into a local, so the pointer tested is the pointer called even if the UI
            // thread clears the field in between. Without a callback the same values go to the
            // main window as a message.
            if (ViewShareRecord::Callback tick = record ? record->tick.load() : nullptr)
                tick(0, 0, camera, before);
            else
                pf::PostMessage(top, HM_TICK, reinterpret_cast<uintptr_t>(camera), before);
        }
        App->DoFrame();
        // The tick gets the number from before the frame and the pick the one after it: 0 and 1 on
        // the first pass.
        const int32_t after = ++thread.frameNumber_;
        if (after == 1)
            pf::DebugOutput("3D loop: first frame done\n");
        // True for a single pass in the thread's life, since the number only grows in this loop.
        if (after == 4) {
            if (ViewShareRecord::Callback four = record ? record->frameFour.load() : nullptr)
                four(0, 0, nullptr, 0);
            else
                pf::PostMessage(top, HM_FRAME_FOUR, 0, 0);
        }
        if (user) {
            if (ViewShareRecord::Callback pick = record ? record->pick.load() : nullptr)
                pick(0, 0, camera, after);
            else
                pf::PostMessage(top, HM_PICK, reinterpret_cast<uintptr_t>(camera), after);
        }
    }
}

// Takes down whatever has been built, in reverse order, and checks each part so that it also works
// after a Bootstrap that stopped early. Exceptions from the stopping code are caught, so the later
// steps and the release of the thread's place still happen.
void Shutdown3D(HxThreadBase& thread)
{
    thread.hasUser_ = false;
    if (thread.frontEnd) {
        thread.frontEnd->UnregisterWithService();
        thread.frontEnd = nullptr;
    }
    // The window's plain pointer is cleared before the user is stopped and let go, so a message
    // dispatched meanwhile cannot reach a user that is going away.
    if (thread.window)
        thread.window->user = nullptr;
    if (thread.user) {
        try {
            thread.user->Stop();
        } catch (...) {
            pf::DebugOutput("Exception in User.Stop\n");
        }
        thread.user = nullptr;
    }
    // From here on HM_RUN_TASK drops its tasks, because the scene they would work on is about to
    // be closed.
    if (thread.window)
        thread.window->application = nullptr;
    if (thread.application) {
        try {
            thread.application->Deinit();
        } catch (...) {
            pf::DebugOutput("Exception in App.Deinit\n");
        }
        // Taken only after Deinit has returned, so application code that reads or sets thread
        // variables while closing does not block on this lock.
        std::lock_guard lock(thread.variablesLock_);
        thread.application = nullptr;
    }
    try {
        App.Release();
    } catch (...) {
        pf::DebugOutput("Exception in App.dtor\n");
    }
    zeph_Deinit();
    // The exchange lets the count drop just once for each start. It comes after zeph_Deinit, so a
    // new 3D thread cannot begin while this one still holds the toolkit.
    if (thread.started_.exchange(false))
        --g_starts;
}

} // namespace waymark
