/*
 * Turns log records and framework events into terminal lines, and polled keys into commands.
 * Output methods print their text and most then call Prompt, which redraws the line in progress.
 * In the other direction PollKeys feeds OnKey, which edits line_ and on Enter hands it to RunLine;
 * that either handles the command itself or passes it to the linked user's OnText. line_, last_
 * and debug_mode_ are shared by the editor, the output and the properties, so changes made
 * directly to the members are followed by Invalidate where RunLine reports them.
 */
#include "framework/frontend/HxConsoleFrontEnd.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/kernel/XoErrorManager.h"
#include "core/kernel/XoFrontEndManager.h"
#include "core/kernel/XoServiceManager.h"
#include "core/kernel/Zeph.h"
#include "core/kernel/ZephClasses.h"
#include "core/kernel/ZephErrors.h"
#include "core/kernel/ZephServiceFunctions.h"
#include "core/kernel/ZephUpdates.h"
#include "core/object/XoNamed.h"
#include "core/stream/XoFileManager.h"
#include "framework/HxCore.h"
#include "framework/avatar/HxPuppet.h"
#include "framework/user/HxUser.h"
#include "platform/Terminal.h"

HXCORE_IMPLEMENT_CLASS_EX(HxConsoleFrontEnd, HxFrontEnd, "Skylume Console-Frontend", "HxCore", true, framework)

using zeph::platform::ConsoleKeyboard;
using zephTypes::String;

namespace {

// The revision the banner names.
constexpr int kRevision = 2600;

// A missing puppet or a null name becomes "", so the "%s" formats get a real string.
const char* PuppetName(const HxPuppet* puppet)
{
    const char* name = puppet ? puppet->GetName() : nullptr;
    return name ? name : "";
}

// Only a missing user or puppet gives "noname"; a puppet without a name gives "".
const char* UserName(const HxUser* user)
{
    const HxPuppet* puppet = user ? user->GetPuppet() : nullptr;
    return puppet ? PuppetName(puppet) : "noname";
}

} // namespace

HxConsoleFrontEnd::HxConsoleFrontEnd()
{
    // The core's console would print every log line a second time.
    if (auto* front_ends = zeph_cast<XoFrontEndManager>(zeph_FindService(&XoFrontEndManager::_CD))) {
        // Holds the manager while its front ends unregister. The loop counts down so that a
        // removal shifts only entries already visited: with three entries it takes 2, 1, 0.
        StrongPtr<XoFrontEndManager> held = front_ends;
        for (int32_t i = front_ends->GetFrontEndCount(); i-- > 0;) {
            XoFrontEnd* other = front_ends->GetFrontEndNo(i);
            if (other && other != this && strcasecmp(other->GetCD()->GetNameText(), "XoConsoleFrontEnd") == 0)
                other->UnregisterWithService();
        }
    }
    char banner[96];
    std::snprintf(banner, sizeof banner, "zeph Console, Types #%i Core #%i HxCore #%i Revision %i\n",
                  static_cast<int>(zeph::ZEPH_TYPES_VER), static_cast<int>(zeph::ZEPH_CORE_VER),
                  static_cast<int>(hxcore::ZEPH_HXCORE_VER), kRevision);
    Print(banner);
    // No user is linked during construction, so a Buffer value set here runs nothing.
    ReadProperties();
    // Without a terminal on standard input there is no keyboard to poll.
    keyboard_ = ConsoleKeyboard::Open();
    if (keyboard_)
        zeph_AddUpdate(this, static_cast<UpdateCallback>(&HxConsoleFrontEnd::PollKeys), 0, -1);
}

HxConsoleFrontEnd::~HxConsoleFrontEnd()
{
    // Undoes just what the constructor did, and stops the poll before the keyboard closes.
    if (keyboard_) {
        zeph_RemoveUpdate(this, static_cast<UpdateCallback>(&HxConsoleFrontEnd::PollKeys));
        ConsoleKeyboard::Close();
    }
}

void HxConsoleFrontEnd::DoAddProperties()
{
    // OnPropertyChanged looks for "Buffer", and RunLine for "DebugMode" and "Last", by these
    // names; change them together.
    HxFrontEnd::DoAddProperties();
    AddPropertyReg("DebugMode")->_Set(debug_mode_);
    AddProperty("Buffer")->_Set(line_);
    AddPropertyReg("Last")->_Set(last_);
}

// The line goes straight to the user's OnText and not through RunLine, so "debug" or "find " set
// this way is plain user text. The base class hears of every change, whether or not a line ran.
void HxConsoleFrontEnd::OnPropertyChanged(DProperty* property)
{
    // Setting the line from outside runs it, with the origin of whoever set
    // it; a line that comes with an object file runs nothing.
    if (property && !reading_stream_ && std::strcmp(property->GetName().c_str(), "Buffer") == 0 && !line_.IsEmpty())
        if (HxUser* user = GetUser())
            user->OnText(line_.c_str(), user->GetOrigin());
    HxFrontEnd::OnPropertyChanged(property);
}

bool HxConsoleFrontEnd::ProcessChunk(XoStream* stream, uint32_t chunk_id)
{
    // The flag must be up before the base class reads, since OnPropertyChanged tests it during the
    // load.
    reading_stream_ = true;
    const bool read = HxFrontEnd::ProcessChunk(stream, chunk_id);
    reading_stream_ = false;
    return read;
}

// ---- output -------------------------------------------------------------------------

void HxConsoleFrontEnd::Print(const char* text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void HxConsoleFrontEnd::Prompt()
{
    // Padding an empty string to width 79 makes the blanks. No newline ends the prompt, hence the
    // flush.
    std::printf("\r%79s\r>%s", "", line_.c_str());
    std::fflush(stdout);
}

void HxConsoleFrontEnd::ErrorManagerMessage(const errorstruct_t* record)
{
    if (!record)
        return;
    const char* kind = zeph::zeph_ErrorKindWord(record->code);
    std::string text = std::string("\r") + (kind ? kind : "Message") + ": " + record->text;
    // A named source is shown as " (name)"; the class in brackets is used only when there is no
    // source or it is no XoNamed.
    if (XoNamed* named = record->source ? zeph_cast<XoNamed>(record->source) : nullptr) {
        text += std::string(" (") + (named->GetName() ? named->GetName() : "") + ")";
    } else if (record->source_id != 0) {
        text += std::string(" [") + zeph_GetClassName(record->source_id).c_str() + "]";
    }
    text += "\n";
    Print(text.c_str());
    Prompt();
}

void HxConsoleFrontEnd::SetProgress(int32_t percent)
{
    // 42 prints as "  42%"; the closing return lets the next output overwrite it.
    std::printf("\r%4d%%\r", static_cast<int>(percent));
    std::fflush(stdout);
}

void HxConsoleFrontEnd::DebugString(const char* text)
{
    if (!debug_mode_)
        return;
    std::printf("\r%s\n", text ? text : "");
    Prompt();
}

void HxConsoleFrontEnd::HxAppInited() { Print("\rHX: App Inited\n"); }

void HxConsoleFrontEnd::HxAppQuits() { Print("\rHX: App Quits\n"); }

void HxConsoleFrontEnd::HxUserAdded(const char* name)
{
    // A null name stands for the whole list, here and in HxUserRemoved.
    if (name)
        std::printf("\rHX: User Added: %s\n", name);
    else
        std::fputs("\rHX: Default user list", stdout);
    Prompt();
}

void HxConsoleFrontEnd::HxUserRemoved(const char* name)
{
    if (name)
        std::printf("\rHX: User Removed: %s\n", name);
    else
        std::fputs("\rHX: User list Reset", stdout);
    Prompt();
}

void HxConsoleFrontEnd::HxNewPuppet(HxPuppet* puppet)
{
    std::printf("\rHX: Puppet Created: %s\n", PuppetName(puppet));
    Prompt();
}

void HxConsoleFrontEnd::HxExitPuppet(HxPuppet* puppet)
{
    std::printf("\rHX: Puppet Deleted: %s\n", PuppetName(puppet));
    Prompt();
}

void HxConsoleFrontEnd::HxLoggedOn()
{
    std::fputs("\rHX: Connected", stdout);
    Prompt();
}

void HxConsoleFrontEnd::HxLoggingOff()
{
    std::fputs("\rHX: Disconnecting", stdout);
    Prompt();
}

void HxConsoleFrontEnd::HxUserStarted(HxUser* user)
{
    std::printf("\rHX: User started: %s\n", UserName(user));
    Prompt();
}

void HxConsoleFrontEnd::HxUserStops(HxUser* user)
{
    std::printf("\rHX: User stops: %s\n", UserName(user));
    Prompt();
}

void HxConsoleFrontEnd::HxText(const char* text)
{
    const String kept(text ? text : "");
    const char* rest = kept.c_str();
    // "CHAT PUBLIC guest hello there" prints "guest: hello there": the sender ends at the first
    // blank. Without a blank the rest is all sender and the message is empty. Any other word after
    // "CHAT " falls through, and the text is printed whole from kept.
    if (std::strncmp(rest, "CHAT ", 5) == 0) {
        rest += 5;
        const bool is_public = std::strncmp(rest, "PUBLIC ", 7) == 0;
        const bool is_private = std::strncmp(rest, "PRIVATE ", 8) == 0;
        if (is_public || is_private) {
            rest += is_public ? 7 : 8;
            const char* blank = std::strchr(rest, ' ');
            const std::string sender = blank ? std::string(rest, blank) : std::string(rest);
            const char* message = blank ? blank + 1 : "";
            std::printf(is_public ? "\r%s: %s\n" : "\rPrivate message from %s: %s\n", sender.c_str(), message);
            Prompt();
            return;
        }
    }
    std::printf("\rHX: Custom Text Message: %s\n", kept.c_str());
    Prompt();
}

void HxConsoleFrontEnd::HxAppFailed(bool* retry)
{
    // Without a flag no retry can be requested, so no password is asked for.
    if (!retry) {
        Print("\rHX: App Failed\n");
        return;
    }
    Print("\rEnter password for client-data:");
    char answer[256];
    ConsoleKeyboard::ReadHidden(answer, sizeof answer);
    const size_t length = std::strlen(answer);
    if (length > 0) {
        if (auto* files = zeph_cast<XoFileManager>(zeph_GetService(&XoFileManager::_CD))) {
            // The block points into answer and leaves out the terminating zero; it must not be
            // used after the wipe below. An empty answer skips this and leaves *retry as the
            // sender set it.
            const CryptoBlock_t block{static_cast<int32_t>(length), reinterpret_cast<uint8_t*>(answer)};
            files->SetPackagePassword(block, nullptr);
        }
        *retry = true;
    }
    // The password stays nowhere but in the file service.
    explicit_bzero(answer, sizeof answer);
}

// ---- the keyboard -------------------------------------------------------------------

void HxConsoleFrontEnd::PollKeys(int32_t)
{
    int key = 0;
    while (ConsoleKeyboard::Poll(key))
        OnKey(key);
}

// Branches edit the local copy and assign it back to line_. Their order matters: Left is tested
// before the extended keys, which exclude Right, or both would act like Tab. Extended codes start
// at 0x100, so the last branch takes plain characters only.
void HxConsoleFrontEnd::OnKey(int key)
{
    char line[String::kMax + 1];
    std::strcpy(line, line_.c_str());
    const size_t length = std::strlen(line);
    const bool extended = (key & ConsoleKeyboard::kExtended) != 0;

    if (key == 8 || key == ConsoleKeyboard::kLeft) {
        if (length > 0)
            line[length - 1] = 0;
        line_ = line;
        Prompt();
    } else if (key == 9 || (extended && key != ConsoleKeyboard::kRight)) {
        // An empty line takes a copy and last_ stays. Otherwise a second Tab undoes the first, as
        // the two simply trade places.
        if (length == 0) {
            line_ = last_;
        } else {
            const String previous = last_;
            last_ = line_;
            line_ = previous;
        }
        Prompt();
    } else if (key == ConsoleKeyboard::kRight) {
        // Copies by position without comparing what was typed: with last line "hello", both "he"
        // and "xy" gain the "l" at index 2.
        const char* last = last_.c_str();
        if (std::strlen(last) > length) {
            line[length] = last[length];
            line[length + 1] = 0;
            line_ = line;
        }
        Prompt();
    } else if (key == 27) {
        if (length > 0) {
            line_ = "";
            Prompt();
        } else if (HxUser* user = GetUser()) {
            user->Stop();
        }
    } else if (key == 13 || key == 10) {
        Print("\n");
        if (length > 0) {
            // line_ is emptied first so that prompts printed while the command runs show an empty
            // line. The command is a copy, so its text stays valid if last_ changes meanwhile.
            last_ = line_;
            line_ = "";
            const String command = last_;
            RunLine(command.c_str());
        }
    } else if (key >= 32 && key < 256) {
        // At length 249 one more character fits and makes 250; at 250 the key only redraws the
        // prompt.
        if (length < static_cast<size_t>(kMaxLine)) {
            line[length] = static_cast<char>(key);
            line[length + 1] = 0;
            line_ = line;
        }
        Prompt();
    }
}

void HxConsoleFrontEnd::RunLine(const char* text)
{
    // The single words match whole lines in any case, but "find " is a case-sensitive prefix:
    // "FIND x" goes to the user as text.
    if (strcasecmp(text, "quit") == 0 || strcasecmp(text, "exit") == 0) {
        if (HxUser* user = GetUser())
            user->Stop();
    } else if (strcasecmp(text, "debug") == 0) {
        debug_mode_ = !debug_mode_;
        Print(debug_mode_ ? "\rDebug mode ON\n" : "\rDebug mode OFF\n");
        if (DProperty* property = GetPropertyByName("DebugMode"))
            property->Invalidate();
    } else if (strcasecmp(text, "PP") == 0) {
        zeph_ShowPropertyPage(zeph::FindServiceManager(), true);
    } else if (std::strncmp(text, "find ", 5) == 0) {
        // Trims blanks and control characters at both ends, so "find  XoNamed " looks up
        // "XoNamed". The unsigned casts keep bytes above 127 from counting as negative and being
        // trimmed.
        std::string name = text + 5;
        while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ')
            name.pop_back();
        size_t begin = 0;
        while (begin < name.size() && static_cast<unsigned char>(name[begin]) <= ' ')
            ++begin;
        ClassDesc* cd = zeph_FindClassDescByNameIC(name.c_str() + begin);
        if (cd)
            std::printf("\r%s\n", cd->GetDesc().c_str());
        else
            std::fputs("\rClass not found", stdout);
        std::fflush(stdout);
    } else {
        // OnKey changed last_ directly, so the property is told here, before the user acts on the
        // text.
        if (DProperty* property = GetPropertyByName("Last"))
            property->Invalidate();
        // What the person at the console types is local.
        if (HxUser* user = GetUser())
            user->OnText(text, HxOrigin::Local);
    }
    // Runs after every command, so a "debug" switch is written out at once.
    WriteProperties();
}
