// The 3D thread: it owns the toolkit and everything the toolkit drives
// (application, user, scene, handlers, rendering, sound). The main window
// makes the thread object, which boots the toolkit on its own thread, makes
// the render window inside the host window CViewhost, starts the
// application and runs the frame loop; the UI thread reaches it only
// through posted messages, SetThreadVariable and the ViewShareRecord.
#pragma once

#include "core/object/StrongPtr.h"
#include "framework/settings/HxSettings.h"
#include "host/guideline/GuidelinePlayer.h"
#include "host/view/HostMessages.h"
#include "platform/MessageQueue.h"
#include "platform/x11/GlChildWindow.h"
#include "support/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class ClassDesc;
class HxApplication;
class HxFrontEnd;
class HxUser;

namespace waymark {

using zeph::platform::WindowId;

// The render window's base: the user and application it feeds.
class HxWindowBase {
public:
    virtual ~HxWindowBase() = default;
    virtual bool IsValid() = 0;
    virtual void Resize(int32_t width, int32_t height) = 0;
    virtual void Focus(bool /*on*/) {}
    virtual intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
    virtual intptr_t Post(uint32_t message, uintptr_t wParam, intptr_t lParam) { return Send(message, wParam, lParam); }

    // Set and read on the 3D thread.
    HxUser* user = nullptr;
    HxApplication* application = nullptr;
};

// The render window: a child of CViewhost with a GLX visual, whose messages
// become the user's input events.
class HxWin32Window : public HxWindowBase {
public:
    ~HxWin32Window() override;

    // Makes the window in the host window, filling its client area.
    bool Create(WindowId host, std::string& error);
    void Destroy();
    WindowId Handle() const { return handle_.load(); }

    bool IsValid() override;
    void Resize(int32_t width, int32_t height) override;
    void Focus(bool on) override;
    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    intptr_t Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool SuspendScreenSaver(bool suspend);
    void SetCursor(zeph::platform::CursorKind kind);
    bool PointerInside() const;

    // The window procedure (3D thread).
    intptr_t OnMessage(const zeph::platform::Message& message);

private:
    void PointerUpdate(uintptr_t wParam, intptr_t lParam);
    void Event(int32_t id, intptr_t code);

    std::unique_ptr<zeph::platform::GlChildWindow> window_;
    std::atomic<WindowId> handle_{0};
    // The avatar's place while the introduction guideline plays.
    bool savedAvatar_ = false;
    GuidelineFrame savedFrame_ = {};
};

class HxThreadBase : public zephTypes::DThread {
public:
    HxThreadBase() = default;
    ~HxThreadBase() override;

    // The thread procedure, with the host window.
    virtual void Run(WindowId host);
    virtual void Stop() = 0;

    // Starts the thread; only one runs at a time in the process.
    bool StartOnce(WindowId host);
    // Posts a heap text (freed by the receiver) to the render window; frees
    // it and answers false when there is none.
    bool PostToView(uint32_t id, char* text);
    void ResizeView(int32_t width, int32_t height);
    void FocusView(bool on);
    void SetThreadVariable(const char* name, const char* value);
    std::string GetThreadVariable(const char* name);

    // Whether the 3D user exists (between the bootstrap and the stop).
    bool HasUser() const { return hasUser_.load(); }
    int32_t FrameNumber() const { return frameNumber_.load(); }

    // The front end's class and the window it reports to: the front end is
    // made on the 3D thread once the toolkit runs.
    ClassDesc* frontEndClass = nullptr;
    WindowId frontEndTarget = 0;
    StrongPtr<HxFrontEnd> frontEnd;
    StrongPtr<HxUser> user;
    StrongPtr<HxApplication> application;
    HxWindowBase* window = nullptr;
    HxSettings variables;
    int32_t pendingWidth = 0;
    int32_t pendingHeight = 0;

protected:
    void ThreadProc(void* parameter) override;

    std::atomic<bool> hasUser_{false};
    std::atomic<int32_t> frameNumber_{0};
    std::atomic<bool> started_{false};
    std::recursive_mutex variablesLock_;

    friend bool Bootstrap(HxThreadBase& thread);
    friend void Shutdown3D(HxThreadBase& thread);
    friend int32_t RunLoop(class HxWin32Thread& thread);
};

class HxWin32Thread : public HxThreadBase {
public:
    HxWin32Thread();
    // Posts WM_CLOSE again, waits for the thread, destroys the render window.
    ~HxWin32Thread() override;

    void Run(WindowId host) override;
    // Posts WM_CLOSE to the render window.
    void Stop() override;

    HxWin32Window& RenderWindow() { return renderWindow_; }

private:
    HxWin32Window renderWindow_;
};

// The toolkit start on the 3D thread: core, front end, project settings,
// plug-ins, the application of the configured class and its user. False
// (after the assertion box where one is due) on failure.
bool Bootstrap(HxThreadBase& thread);
// Device, splash, sound, the application's Init, the modules, the user's
// start. False on failure.
bool StartApplication(HxThreadBase& thread, WindowId renderWindow);
// The handlers and objects the variable "modules" names.
void CreateModules(HxThreadBase& thread);
// The frame loop; its result is the quit code.
int32_t RunLoop(HxWin32Thread& thread);
// Front end, user and application let go of, the toolkit stopped.
void Shutdown3D(HxThreadBase& thread);

// The slow-down of a still view: after 30 s without a camera change or an
// activity message each frame waits 300 ms first.
class IdleThrottle {
public:
    static constexpr double kIdleSeconds = 30.0;
    static constexpr int32_t kIdleSleepMs = 300;

    explicit IdleThrottle(int64_t now) : lastChange_(now) {}
    // An activity message: the last camera state is forgotten.
    void Activity(int64_t now);
    // The camera's state this pass (position, then the rotation rows);
    // answers the milliseconds to sleep before the frame.
    int32_t CameraPass(const float state[12], int64_t now, int64_t frequency);

private:
    float last_[12] = {};
    int64_t lastChange_;
};

} // namespace waymark
