// Where the 3D side's messages end up. HxSimpleFrontEnd forwards log lines,
// errors, debug texts and text notifications to the main window as posted
// heap copies (the receiver frees them) and tells it when the user has
// started. TndTerm, chosen by the configuration's debug flag, does the same
// and also shows them on the starting terminal in colour, with a command
// line whose lines go into the text-command channel with the local origin.
#pragma once

#include "framework/frontend/HxFrontEnd.h"
#include "platform/MessageQueue.h"

#include <cstdint>
#include <string>
#include <vector>

namespace waymark {
class HxWin32Window;
}

// The notification that asks the front end to set the cursor (data: the
// cursor kind).
inline constexpr int32_t HXMSG_SET_CURSOR = static_cast<int32_t>(0xCBC6376Bu);

ZEPH_CLASS_DESC(HxSimpleFrontEnd)

class HxSimpleFrontEnd : public HxFrontEnd {
    ZEPH_DECLARE_CLASS(HxSimpleFrontEnd)

    HxSimpleFrontEnd() = default;

    void OnNotify(XoBasic* sender, int32_t id, const void* data) override;
    void HxUserStarted(HxUser* user) override;
    void HxText(const char* text) override;
    void HxAppFailed(bool* retry) override;

    // The window that gets the messages (the main window).
    void SetTargetWindow(zeph::platform::WindowId window) { target_ = window; }
    zeph::platform::WindowId GetTargetWindow() const { return target_; }
    // The render window whose cursor the front end sets.
    void SetCursorWindow(waymark::HxWin32Window* window) { cursorWindow_ = window; }
    // The cursor used instead of the one a notification names (-1: none).
    void SetCursor(int32_t kind) { cursor_ = kind; }

    // The text of an error record as the front ends show it.
    static std::string ErrorText(const errorstruct_t* record);

protected:
    void ErrorManagerMessage(const errorstruct_t* record) override;
    void DebugString(const char* text) override;
    // Posts 0x422 with a heap copy of the text (none for an empty text).
    void PostText(uintptr_t kind, const char* text);

private:
    zeph::platform::WindowId target_ = 0;
    waymark::HxWin32Window* cursorWindow_ = nullptr;
    int32_t cursor_ = -1;
};

ZEPH_CLASS_DESC(TndTerm)

class TndTerm : public HxSimpleFrontEnd {
    ZEPH_DECLARE_CLASS(TndTerm)

    static constexpr size_t kHistoryEntry = 256;
    static constexpr int32_t kMaxHistory = 64;
    static constexpr size_t kMaxLine = 80; // with the prompt

    TndTerm();
    ~TndTerm() override;

    void HxAppInited() override;
    void HxAppQuits() override;
    void HxUserAdded(const char* name) override;
    void HxUserRemoved(const char* name) override;
    void HxNewPuppet(HxPuppet* puppet) override;
    void HxExitPuppet(HxPuppet* puppet) override;
    void HxLoggedOn() override;
    void HxLoggingOff() override;
    void HxUserStops(HxUser* user) override;
    void HxText(const char* text) override;
    void HxPuppetNameChanged(HxPuppet*) override {}
    void HxPuppetLocationChanged(HxPuppet*) override {}
    void HxPrivacyChanged(HxPuppet*) override {}

    // The per-frame poll: reads what was typed.
    void Poll();

    bool HasConsole() const { return console_; }
    const std::string& InputLine() const { return line_; }
    const std::vector<std::string>& History() const { return history_; }
    int32_t HistoryIndex() const { return historyIndex_; }

protected:
    void ErrorManagerMessage(const errorstruct_t* record) override;
    void DebugString(const char* text) override;

private:
    void Print(const char* text, int32_t colour);
    void Event(const std::string& line) { Print(line.c_str(), 14); }
    void Redraw();
    void Submit(const std::string& text);
    void OnPollUpdate(int32_t);

    void Write(const std::string& text) const;

    bool console_ = false; // the console keyboard is ours
    std::vector<std::string> history_;
    int32_t historyIndex_ = -1;
    std::string line_ = ">";
    bool polling_ = false;
};
