// The console keyboard: the terminal on standard input, read key by key
// without waiting, for the framework's console front end. While it is open
// the terminal is in raw mode (no line editing, no echo); the previous mode
// comes back when it is closed, when the program exits and when a signal
// ends it.
//
// Keys come as the console of the original platform delivered them: plain
// character codes (Enter 13 or 10, Backspace 8, Tab 9, Esc 27), and the
// extended keys as kExtended plus their scan code (Left 0x4B, Right 0x4D,
// Up 0x48, Down 0x50, Home 0x47, End 0x4F, Insert 0x52, Delete 0x53, Page
// Up 0x49, Page Down 0x51). The terminal's escape sequences are turned into
// those; an Esc with nothing after it within a short wait is the Esc key.
#pragma once

#include <cstddef>

namespace zeph::platform {

class ConsoleKeyboard {
public:
    static constexpr int kExtended = 0x100;
    static constexpr int kLeft = kExtended | 0x4B;
    static constexpr int kRight = kExtended | 0x4D;

    // Raw mode on standard input when it is a terminal; false (and no
    // keyboard) otherwise. Counted: every successful Open needs its Close.
    static bool Open();
    static void Close();
    static bool IsOpen();

    // The next key, without waiting; false when none is waiting.
    static bool Poll(int& key);
    // Drops the keys already read from the terminal and not yet handed out
    // by Poll, reading nothing more: what is typed later stays for Poll.
    static void DropRead();

    // One line typed with the echo off (for a password), at most size - 1
    // characters kept and the rest of the line dropped; the line end is not
    // kept. Waits for the line; false at the end of the input. Works on a
    // standard input that is no terminal too (there is no echo to switch).
    static bool ReadHidden(char* buffer, size_t size);
};

} // namespace zeph::platform
