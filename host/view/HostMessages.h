// The messages between the main window and the 3D thread, and the record
// the two threads share through the main window's user data.
#pragma once

#include <atomic>
#include <cstdint>

class XoEntity;

namespace waymark {

enum : uint32_t {
    HM_THREAD_DONE = 0x401,   // wParam: 1 bootstrap failed, 2 start failed, else the loop's result
    HM_INPUT = 0x402,         // wParam: input message id, lParam: its data (the sender's)
    HM_LOGON = 0x403,         // lParam: LogonRecord* (the sender's)
    HM_LOGOFF = 0x404,
    HM_TEXT_INPUT = 0x405,    // wParam: 0xA48CAF57, lParam: heap text the receiver frees
    HM_WAKE = 0x407,
    HM_VIEW_WINDOW = 0x408,   // wParam: the render window
    HM_USER_STARTED = 0x409,
    HM_FRONTEND_TEXT = 0x422, // wParam: 0 or 0xA48CAF57, lParam: heap text or 0, freed by the receiver
    HM_FRAME_FOUR = 0x488,
    HM_THREAD_ID = 0x48A,     // wParam: the 3D thread's id
    HM_TICK = 0x48C,          // wParam: the avatar's camera, lParam: the frame number before the frame
    HM_PICK = 0x48D,          // wParam: the avatar's camera, lParam: the frame number after the frame
    HM_BLOCK_INPUT = 0x48E,
    HM_UNBLOCK_INPUT = 0x48F,
    HM_EXTERNAL_COMMAND = 0x982,
    HM_RUN_PAGE_CALLS = 0x984,

    // The host's own hand-overs between the threads: work that belongs to
    // the other thread goes there as a message.
    HM_SET_KEY_STATE = 0x4A0,   // UI -> render window: wParam key, lParam 1 down / 0 up (key set only)
    HM_RESOLVE_CLICK = 0x4A1,   // UI -> render window: wParam the handle of a clicked entity
    HM_CLICK_RESOLVED = 0x4A2,  // 3D -> main window: wParam object id, lParam 1 when it has one
    HM_NOTIFY_TEXT = 0x4A3,     // UI -> render window: lParam heap text for HxUser::Notify, freed there
    HM_MOVE_AVATAR = 0x4A4,     // UI -> render window: lParam heap GuidelineFrame, freed there
    HM_SAVE_AVATAR = 0x4A5,     // UI -> render window: the avatar's place is kept on the 3D side
    HM_RESTORE_AVATAR = 0x4A6,  // UI -> render window: the avatar goes back to the kept place
    HM_GUIDELINE_EVENT = 0x4A7, // 3D -> main window: wParam 1 progress (lParam percent), 2 ended, 3 introduction ended
    HM_INPUT_MOVE = 0x4A8,      // 3D -> render window: lParam x, y of an emulated pointer move (keys stay as held)
    HM_UI_JOB = 0x4A9,          // any -> main window: lParam heap std::function<void()>, run and freed there
    HM_RUN_TASK = 0x4AA,        // UI -> render window: lParam heap std::function<void()>, run and freed there
};

// The four texts of a log-on, in-process only.
struct LogonRecord {
    const char* texts[4] = {};
};

// Shared by the UI thread and the 3D thread: one aligned atomic per field.
struct ViewShareRecord {
    // Called on the 3D thread with (0, 0, the avatar's camera, the frame number).
    using Callback = void (*)(uintptr_t, uintptr_t, XoEntity*, int32_t);

    std::atomic<int32_t> paused{0};
    std::atomic<int32_t> inputBlocked{0};
    std::atomic<uint32_t> threadId{0};
    std::atomic<uint32_t> threadHandle{0};
    std::atomic<int32_t> rightButtonDisabled{0};
    std::atomic<Callback> frameFour{nullptr};
    std::atomic<Callback> tick{nullptr};
    std::atomic<Callback> pick{nullptr};
};

} // namespace waymark
