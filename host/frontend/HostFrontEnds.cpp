/*
 * Passes engine messages on to a target window and, in the terminal variant, also to the console.
 * Texts travel to the window as posted heap copies, and nothing is sent until a target window is
 * set. The terminal variant prints each text above its input line, draws that line again and then
 * forwards the text. Input runs the other way: a registered update calls Poll, which edits line_
 * key by key and hands a finished line to Submit, which notifies the user object and records the
 * line in the history.
 */
#include "host/frontend/HostFrontEnds.h"

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephUpdates.h"
#include "framework/HxMessages.h"
#include "framework/app/HxApplication.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/user/HxUser.h"
#include "host/view/HostMessages.h"
#include "host/view/ViewThread.h"
#include "platform/DebugOutput.h"
#include "platform/Terminal.h"
#include "platform/WindowMessages.h"
#include "support/Assert.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <termios.h>
#include <unistd.h>

// The front ends keep the build dates their class records have always had.
ZEPH_IMPLEMENT_DESC_DATED(HxSimpleFrontEnd, &HxFrontEnd::_CD, "", "", true, &CR_Brix::instance, ZEPH_CORE_BUILD,
                          nullptr, "Sat Aug 11 22:45:23 2012")
ZEPH_IMPLEMENT_DESC_DATED(TndTerm, &HxSimpleFrontEnd::_CD, "", "", true, &CR_Brix::instance, ZEPH_CORE_BUILD,
                          nullptr, "Tue May 24 14:39:40 2011")

namespace pf = zeph::platform;
using pf::ConsoleKeyboard;

namespace {

// The ANSI sequence of a console colour attribute (0..15: blue 1, green 2,
// red 4, bright 8).
std::string AnsiColour(int32_t attribute)
{
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7}; // console order to ANSI order
    // Console colours have blue in bit 0 and red in bit 2, ANSI the reverse, hence the table.
    // Attribute 12 is bright plus red: kAnsi[4] is 1, so the sequence is ESC[1;31m.
    return std::string("\x1b[") + ((attribute & 8) ? "1;" : "0;") + std::to_string(30 + kAnsi[attribute & 7]) + "m";
}

const char* KindPrefix(int32_t code)
{
    // The top four bits hold the kind. The cast to unsigned matters: codes from 0x80000000 up are
    // negative as int32_t, and a signed shift would match none of the upper cases. 0xA0000005
    // gives 0xA, "ERROR: ".
    switch (static_cast<uint32_t>(code) >> 28) {
    case 0x2:
        return "Warning: ";
    case 0x9:
        return "WARNING: ";
    case 0xA:
        return "ERROR: ";
    case 0xB:
        return "FATAL: ";
    case 0xC:
        return "INTERNAL: ";
    default:
        return "";
    }
}

// The results are console attributes for AnsiColour: 2 green, 10 bright green, 12 bright red for
// both errors and fatal errors, 14 bright yellow. Other kinds keep the caller's colour.
int32_t KindColour(int32_t code, int32_t current)
{
    switch (static_cast<uint32_t>(code) >> 28) {
    case 0x2:
        return 2;
    case 0x9:
        return 10;
    case 0xA:
    case 0xB:
        return 12;
    case 0xC:
        return 14;
    default:
        return current;
    }
}

} // namespace

// --- HxSimpleFrontEnd -----------------------------------------------------

std::string HxSimpleFrontEnd::ErrorText(const errorstruct_t* record)
{
    std::string text = KindPrefix(record->code);
    text += record->text;
    // A source with a name is shown in round brackets. A missing source, or one that is not an
    // XoNamed, falls back to the class name of source_id in square brackets, if that id is set.
    // The record itself must not be null; both callers check.
    if (record->source && zeph_cast<XoNamed>(record->source)) {
        const char* name = zeph_cast<XoNamed>(record->source)->GetName();
        text += std::string(" (") + (name ? name : "") + ")";
    } else if (record->source_id != 0) {
        text += " [" + std::string(zeph_GetClassName(record->source_id).c_str()) + "]";
    }
    return text;
}

void HxSimpleFrontEnd::PostText(uintptr_t kind, const char* text)
{
    if (!target_)
        return;
    // An empty or null text is still posted, with a null pointer. A posted copy belongs to the
    // receiver; when posting fails nobody will get it, so it is freed here.
    char* copy = text && *text ? strdup(text) : nullptr;
    if (!pf::PostMessage(target_, waymark::HM_FRONTEND_TEXT, kind, reinterpret_cast<intptr_t>(copy)))
        std::free(copy);
}

void HxSimpleFrontEnd::OnNotify(XoBasic* sender, int32_t id, const void* data)
{
    if (id == HXMSG_SET_CURSOR && cursorWindow_) {
        // A cursor set through SetCursor, 0 or higher, wins over the kind named in the
        // notification.
        const intptr_t kind = cursor_ >= 0 ? cursor_ : HxEventCode(data);
        cursorWindow_->SetCursor(static_cast<pf::CursorKind>(kind));
    }
    // The base class sees each notification, including the cursor request handled above.
    HxFrontEnd::OnNotify(sender, id, data);
}

void HxSimpleFrontEnd::ErrorManagerMessage(const errorstruct_t* record)
{
    if (!record)
        return;
    // The text goes to the window for each kind, but to stderr just from 0x9 up: a 0x2 warning is
    // posted and not written there.
    const std::string text = ErrorText(record);
    // Warnings and errors are for the user as well, who may not follow the
    // debugger output: one write, so lines of threads do not interleave.
    if ((static_cast<uint32_t>(record->code) >> 28) >= 0x9)
        std::fputs(("waymark: " + text + "\n").c_str(), stderr);
    PostText(0, text.c_str());
}

void HxSimpleFrontEnd::DebugString(const char* text) { PostText(0, text); }

// The cast through uint32_t keeps an id with its top bit set from being sign-extended into the
// wider kind.
void HxSimpleFrontEnd::HxText(const char* text) { PostText(static_cast<uint32_t>(HXMSG_TEXT), text); }

void HxSimpleFrontEnd::HxUserStarted(HxUser*)
{
    if (target_)
        pf::PostMessage(target_, waymark::HM_USER_STARTED, 0, 0);
}

// Answers a failure by asking for another try; retry may be null.
void HxSimpleFrontEnd::HxAppFailed(bool* retry)
{
    if (retry)
        *retry = true;
}

// --- TndTerm --------------------------------------------------------------

TndTerm::TndTerm()
{
    SetName("Terminal (Tindle)");
    // Without a console the object still works as a forwarding front end: Print, Redraw and Poll
    // check console_ and do nothing.
    console_ = ConsoleKeyboard::Open();
    if (!console_) {
        zephTypes::DAssert("Failed to create Term.");
    } else {
        // Ctrl+C and Ctrl+\ only print here: they come as keys, not signals
        // (the keyboard brings the terminal's mode back when it closes).
        termios mode{};
        if (tcgetattr(STDIN_FILENO, &mode) == 0) {
            mode.c_lflag &= static_cast<tcflag_t>(~ISIG);
            tcsetattr(STDIN_FILENO, TCSANOW, &mode);
        }
        Write("***********************\n*** DbgTerm started ***\n***********************\n\n");
        // This escape sequence sets the terminal window's title.
        Write("\x1b]0;DebugTerm\x07");
        // line_ includes the prompt as its first character. Poll relies on this when it strips one
        // character from a finished line.
        line_ = ">";
        Redraw();
    }
    historyIndex_ = -1;
    zeph_AddUpdate(this, static_cast<UpdateCallback>(&TndTerm::OnPollUpdate), 0, -1);
    polling_ = true;
}

TndTerm::~TndTerm()
{
    // The update is removed before anything else, so no poll can reach an object that is being
    // destroyed.
    if (polling_)
        zeph_RemoveUpdate(this, static_cast<UpdateCallback>(&TndTerm::OnPollUpdate));
    if (console_) {
        // Colours are reset while the console is still held, so the shell does not inherit them.
        Write("\x1b[0m");
        ConsoleKeyboard::Close();
    }
}

void TndTerm::Write(const std::string& text) const
{
    size_t done = 0;
    while (done < text.size()) {
        // write may take just part of the text, so the loop goes on from where it stopped. On an
        // error the rest is dropped.
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void TndTerm::OnPollUpdate(int32_t) { Poll(); }

void TndTerm::Print(const char* text, int32_t colour)
{
    if (!console_ || !text)
        return;
    // At most 255 bytes of a text are shown on the terminal; the copy forwarded to the window is
    // not cut.
    std::string piece(text, strnlen(text, 255));
    // The console's lines end in CR LF; the input line is drawn again below.
    std::string out = "\r\x1b[K" + AnsiColour(colour);
    for (char c : piece)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    out += AnsiColour(7);
    Write(out);
    Redraw();
}

void TndTerm::Redraw()
{
    // Returns to the line's start, clears it and writes prompt and input again, which leaves the
    // cursor behind the last character, where Poll edits.
    if (console_)
        Write("\r\x1b[K" + AnsiColour(7) + line_);
}

void TndTerm::DebugString(const char* text)
{
    // The prefix is for the terminal alone; the window gets the plain text.
    Print((std::string("DEBUG: ") + (text ? text : "") + "\n").c_str(), 14);
    HxSimpleFrontEnd::DebugString(text);
}

void TndTerm::ErrorManagerMessage(const errorstruct_t* record)
{
    if (!record)
        return;
    const std::string text = ErrorText(record);
    Print((text + "\n").c_str(), KindColour(record->code, 7));
    // Posts directly instead of calling the base version, which would write errors to stderr as
    // well and so could show them twice on the same terminal.
    PostText(0, text.c_str());
}

void TndTerm::HxText(const char* text)
{
    Print((std::string(text ? text : "") + "\n").c_str(), 15);
    HxSimpleFrontEnd::HxText(text);
}

// These life-cycle events are printed on the terminal and not posted to the window.
void TndTerm::HxAppInited() { Event("TndTerm: application started\n"); }
void TndTerm::HxAppQuits() { Event("TndTerm: application quits\n"); }
void TndTerm::HxUserAdded(const char* name) { Event(std::string("TndTerm: user added (") + (name ? name : "") + ")\n"); }
void TndTerm::HxUserRemoved(const char* name)
{
    Event(std::string("TndTerm: user removed (") + (name ? name : "") + ")\n");
}
void TndTerm::HxNewPuppet(HxPuppet* puppet)
{
    Event(std::string("TndTerm: new puppet (") + (puppet ? puppet->GetName() : "") + ":0)\n");
}
void TndTerm::HxExitPuppet(HxPuppet* puppet)
{
    Event(std::string("TndTerm: puppet left (") + (puppet ? puppet->GetName() : "") + ":0)\n");
}
void TndTerm::HxLoggedOn() { Event("TndTerm: logged on\n"); }
void TndTerm::HxLoggingOff() { Event("TndTerm: logged off\n"); }
void TndTerm::HxUserStops(HxUser*) { Event("TndTerm: user stopped\n"); }

void TndTerm::Submit(const std::string& text)
{
    if (HxUser* user = App ? App->GetUser() : nullptr) {
        // Typed by the person at the terminal: local.
        HxUser::OriginScope scope(*user, HxOrigin::Local);
        user->Notify(HXMSG_TEXT, text.c_str());
    }
    // Keeps the history at no more than kMaxHistory entries.
    if (static_cast<int32_t>(history_.size()) >= kMaxHistory) {
        history_[0] = history_.back();
        history_.pop_back();
    }
    history_.push_back(text.substr(0, kHistoryEntry - 1));
    // Points at the newest entry, so the next Up key recalls the line just entered.
    historyIndex_ = static_cast<int32_t>(history_.size()) - 1;
}

void TndTerm::Poll()
{
    if (!console_)
        return;
    int key = 0;
    while (ConsoleKeyboard::Poll(key)) {
        if (key & ConsoleKeyboard::kExtended) {
            const bool up = key == (ConsoleKeyboard::kExtended | 0x48);
            const bool down = key == (ConsoleKeyboard::kExtended | 0x50);
            const int32_t size = static_cast<int32_t>(history_.size());
            if (historyIndex_ >= 0 && historyIndex_ < size && (up || down)) {
                // The entry at the index is shown first and the index moves afterwards. With three
                // entries and index 2, Up shows entry 2 and leaves 1; the next Up shows entry 1. A
                // recalled line replaces what was typed.
                line_ = ">" + history_[static_cast<size_t>(historyIndex_)];
                historyIndex_ += up ? -1 : 1;
                // Keeps the index within the history, so Up at the oldest entry and Down at the
                // newest stay there.
                historyIndex_ = std::max(0, std::min(historyIndex_, size - 1));
                Redraw();
            }
            continue;
        }
        if (key == 3) {
            Print("TndTerm: Ctrl+C event ...\n", 15);
            continue;
        }
        if (key == 0x1C) {
            Print("TndTerm: Ctrl+Break event ...\n", 15);
            continue;
        }
        if (key == 0x08) {
            // Stops at size 1 so the prompt is never deleted.
            if (line_.size() > 1)
                line_.pop_back();
            Redraw();
            continue;
        }
        if (key == '\r' || key == '\n') {
            // The rest of what came in the same read as the line is dropped;
            // what is typed while the line is handled (a command may open a
            // dialog and wait) is read by the next poll.
            ConsoleKeyboard::DropRead();
            const std::string text = line_.substr(1);
            // The line is back to the bare prompt before Submit runs, because texts printed while
            // the command is handled redraw line_ and would otherwise show the old command again.
            line_ = ">";
            if (text.empty()) {
                Write("\r");
            } else {
                Write("\r\n");
                Submit(text);
            }
            Redraw();
            // A poll handles at most one finished line.
            break;
        }
        // Accepts printable ASCII. The limit of 80 counts the prompt, so 79 typed characters fit.
        if (key >= 0x20 && key < 0x7F && line_.size() < kMaxLine) {
            line_ += static_cast<char>(key);
            Redraw();
        }
    }
}
