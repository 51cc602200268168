// HxConsoleFrontEnd: the framework's text console. It prints the toolkit's
// log messages and the framework's events on the process's terminal, and
// has a small line editor on the terminal's keyboard whose lines go to the
// linked user as local text commands. It silences the core's console front
// end, which would print the same log a second time.
//
// Every message begins with a carriage return, so that it overwrites the
// prompt; after a message the prompt comes back: 79 blanks clear the line,
// then ">" and the line being typed.
//
// Keys (polled once per frame, only when standard input is a terminal):
//   Backspace, Left        the last character goes
//   Tab, other extended    an empty line takes the last line; otherwise
//   keys                   the two swap
//   Right                  the next character of the last line is added
//   Esc                    clears the line; on an empty line stops the user
//   Enter                  runs the line (below); an empty one runs nothing
//   other characters       added while the line is shorter than 250
// A line is "quit" or "exit" (the user stops), "debug" (debug lines on or
// off), "PP" (the service manager's property page), "find <class>" (the
// class's description), or a text command for the user.
#pragma once

#include <cstdint>

#include "core/types/String.h"
#include "framework/HxExport.h"
#include "framework/frontend/HxFrontEnd.h"

class XoStream;

ZEPH_CLASS_DESC(HxConsoleFrontEnd)

class HXCORE_EXPORT HxConsoleFrontEnd : public HxFrontEnd {
    ZEPH_DECLARE_CLASS(HxConsoleFrontEnd)

    // Silences the core's console front ends, prints the banner, reads the
    // persistent properties and starts the keyboard poll.
    HxConsoleFrontEnd();
    ~HxConsoleFrontEnd() override;

    // Lines of this length are full; further characters are dropped.
    static constexpr int32_t kMaxLine = 250;

    // One key as the keyboard delivers it (ConsoleKeyboard's codes:
    // extended keys 0x100 and their code).
    void OnKey(int key);
    // The line being typed and the last line entered.
    const char* GetLine() const { return line_.c_str(); }
    const char* GetLastLine() const { return last_.c_str(); }
    bool IsDebugMode() const { return debug_mode_; }
    // Standard input is a terminal, polled for keys.
    bool HasKeyboard() const { return keyboard_; }

    bool ProcessChunk(XoStream* stream, uint32_t chunk_id) override;

    void HxAppInited() override;
    void HxAppQuits() override;
    void HxUserAdded(const char* name) override;
    void HxUserRemoved(const char* name) override;
    void HxNewPuppet(HxPuppet* puppet) override;
    void HxExitPuppet(HxPuppet* puppet) override;
    void HxLoggedOn() override;
    void HxLoggingOff() override;
    void HxUserStarted(HxUser* user) override;
    void HxUserStops(HxUser* user) override;
    void HxText(const char* text) override;
    void HxAppFailed(bool* retry) override;

protected:
    void DoAddProperties() override;
    void OnPropertyChanged(DProperty* property) override;
    void ErrorManagerMessage(const errorstruct_t* record) override;
    void SetProgress(int32_t percent) override;
    void DebugString(const char* text) override;

private:
    // The keyboard poll, every frame.
    void PollKeys(int32_t ms);
    // "\r", 79 blanks, "\r>" and the line.
    void Prompt();
    // A console command: Enter on a non-empty line.
    void RunLine(const char* text);
    // Text of our own, written as it stands.
    void Print(const char* text);

    bool debug_mode_ = false;
    zephTypes::String line_;
    zephTypes::String last_;
    // The keyboard was opened (standard input is a terminal).
    bool keyboard_ = false;
    // Properties streamed in from a file change no line and run nothing.
    bool reading_stream_ = false;
};
