/*
 * Reads single keys from the terminal on standard input. Open saves the terminal mode, installs
 * signal handlers and switches line editing and echo off; the last Close, the exit hook or a
 * signal puts the saved mode back through RestoreMode. Poll moves waiting bytes into g_pending and
 * turns them into key codes, with TakeEscape and FinalKey decoding escape sequences. ReadHidden
 * works without Open, but takes bytes from the same queue first. The public calls share this state
 * under g_lock.
 */
#include "platform/Terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace zeph::platform {
namespace {

// How long the rest of an escape sequence may take to arrive.
constexpr int kEscapeWaitMs = 30;

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::mutex g_lock;
int g_open = 0;
// Written before the handlers go in; read by them.
struct termios g_saved {};
// Nonzero from just before the raw mode is set until the saved mode is back. The signal handler
// reads and clears it too, hence the type.
volatile sig_atomic_t g_raw = 0;
struct sigaction g_previous[sizeof kSignals / sizeof kSignals[0]];
bool g_exit_hook = false;
// Bytes read but not yet handed out as keys.
std::deque<unsigned char> g_pending;

// The flag makes repeated calls harmless: after a Close, the exit hook finds it zero and leaves
// the terminal alone.
void RestoreMode()
{
    if (g_raw) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_saved);
        g_raw = 0;
    }
}

void OnSignal(int sig)
{
    // Only async-signal-safe calls: the mode back, the previous handling
    // back, and the signal again.
    RestoreMode();
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        if (kSignals[i] == sig)
            sigaction(sig, &g_previous[i], nullptr);
    // The signal is blocked while its own handler runs, so this one is delivered after the return
    // and meets the handling just put back.
    raise(sig);
}

void OnExit() { RestoreMode(); }

// Reads what is waiting, waiting at most `wait_ms` for the first byte.
void Fill(int wait_ms)
{
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    // A timeout, a poll error or a descriptor with nothing to read leaves the queue as it was.
    if (poll(&fd, 1, wait_ms) <= 0 || !(fd.revents & POLLIN))
        return;
    unsigned char bytes[64];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    for (ssize_t i = 0; i < n; ++i)
        g_pending.push_back(bytes[i]);
}

// The byte at `index` of the pending ones, waiting a little for it.
bool PendingAt(size_t index, unsigned char& byte)
{
    if (g_pending.size() <= index)
        Fill(kEscapeWaitMs);
    if (g_pending.size() <= index)
        return false;
    byte = g_pending[index];
    return true;
}

// A letter names the key by itself and ignores the number; "~" needs it. "Esc [ A" gives 0x48 (Up)
// and "Esc [ 5 ~" gives 0x49 (Page Up).
int FinalKey(unsigned char final, int number)
{
    switch (final) {
    case 'A':
        return 0x48;
    case 'B':
        return 0x50;
    case 'C':
        return 0x4D;
    case 'D':
        return 0x4B;
    case 'H':
        return 0x47;
    case 'F':
        return 0x4F;
    case '~':
        switch (number) {
        case 1:
        case 7:
            return 0x47;
        case 2:
            return 0x52;
        case 3:
            return 0x53;
        case 4:
        case 8:
            return 0x4F;
        case 5:
            return 0x49;
        case 6:
            return 0x51;
        default:
            return -1;
        }
    default:
        return -1;
    }
}

// After an Esc at the front: the key of "Esc [ ... final" or "Esc O final",
// the sequence consumed; 27 alone when no sequence follows; -1 for a
// sequence that names no key (consumed and dropped).
int TakeEscape()
{
    unsigned char next = 0;
    // Only the Esc is taken off the queue; a byte that follows without starting a sequence stays
    // and becomes the next key.
    if (!PendingAt(1, next) || (next != '[' && next != 'O')) {
        g_pending.pop_front();
        return 27;
    }
    size_t at = 2;
    int number = 0;
    unsigned char byte = 0;
    // For "Esc [ 3 ~" the digit sets number to 3, the "~" ends the sequence with `at` at 4, four
    // bytes are erased, and 0x53 is returned as 0x153, the Delete key.
    while (PendingAt(at, byte)) {
        ++at;
        if (byte >= 0x40 && byte <= 0x7E) {
            g_pending.erase(g_pending.begin(), g_pending.begin() + static_cast<std::ptrdiff_t>(at));
            const int key = FinalKey(byte, number);
            return key < 0 ? -1 : ConsoleKeyboard::kExtended | key;
        }
        // The bound stops long digit runs from overflowing: the number never passes 9999. Other
        // bytes before the final one, such as ";", are skipped.
        if (byte >= '0' && byte <= '9' && number < 1000)
            number = number * 10 + (byte - '0');
    }
    // Cut short: what came is dropped.
    g_pending.erase(g_pending.begin(), g_pending.begin() + static_cast<std::ptrdiff_t>(at));
    return -1;
}

} // namespace

bool ConsoleKeyboard::Open()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_open > 0) {
        ++g_open;
        return true;
    }
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_saved) != 0)
        return false;
    struct termios raw = g_saved;
    // ISIG stays as it was, so where it is set Ctrl+C still raises SIGINT and reaches OnSignal.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // An exit hook cannot be taken back, so it is registered once and kept over later Open and
    // Close pairs.
    if (!g_exit_hook) {
        std::atexit(OnExit);
        g_exit_hook = true;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &action, &g_previous[i]);
    // Set before the mode changes, so a signal arriving in between still restores the terminal.
    g_raw = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        g_raw = 0;
        for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
            sigaction(kSignals[i], &g_previous[i], nullptr);
        return false;
    }
    g_open = 1;
    return true;
}

void ConsoleKeyboard::Close()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Only the Close that matches the first Open goes on; a surplus one does nothing.
    if (g_open == 0 || --g_open > 0)
        return;
    RestoreMode();
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &g_previous[i], nullptr);
    g_pending.clear();
}

bool ConsoleKeyboard::IsOpen()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_open > 0;
}

bool ConsoleKeyboard::Poll(int& key)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_open == 0)
        return false;
    for (;;) {
        if (g_pending.empty())
            Fill(0);
        if (g_pending.empty())
            return false;
        const unsigned char byte = g_pending.front();
        if (byte != 27) {
            g_pending.pop_front();
            // The terminal's Backspace is DEL.
            key = byte == 127 ? 8 : byte;
            return true;
        }
        // A sequence that names no key gives -1, and the loop goes on to the bytes behind it.
        const int taken = TakeEscape();
        if (taken >= 0) {
            key = taken;
            return true;
        }
    }
}

void ConsoleKeyboard::DropRead()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_pending.clear();
}

bool ConsoleKeyboard::ReadHidden(char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return false;
    std::lock_guard<std::mutex> guard(g_lock);
    buffer[0] = 0;
    struct termios before {};
    const bool terminal = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &before) == 0;
    if (terminal) {
        struct termios hidden = before;
        hidden.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
        hidden.c_cc[VMIN] = 1;
        hidden.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    }
    size_t kept = 0;
    bool line = false;
    for (;;) {
        unsigned char byte = 0;
        // Bytes that Poll has read but not handed out were typed earlier, so they come first.
        if (!g_pending.empty()) {
            byte = g_pending.front();
            g_pending.pop_front();
        } else {
            const ssize_t n = read(STDIN_FILENO, &byte, 1);
            // A signal handler that returns can interrupt the read; that is not the end of the
            // input.
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
        }
        if (byte == '\n' || byte == '\r') {
            line = true;
            break;
        }
        if (byte == 127 || byte == 8) {
            if (kept > 0)
                buffer[--kept] = 0;
            continue;
        }
        // One place is kept for the terminating zero: with size 4, "abcdef" leaves "abc", and the
        // rest is read and dropped.
        if (kept + 1 < size)
            buffer[kept++] = static_cast<char>(byte);
        byte = 0;
    }
    buffer[kept] = 0;
    if (terminal)
        tcsetattr(STDIN_FILENO, TCSANOW, &before);
    // An empty line still counts as a line, and text cut off by the end of the input is returned
    // too.
    return line || kept > 0;
}

} // namespace zeph::platform
