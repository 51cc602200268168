// The starting terminal as a console that reads keys as they are typed:
// raw mode (no echo, no line editing, no signals from Ctrl+C or Ctrl+\,
// which arrive as characters 3 and 28), non-blocking reads, and the
// Windows console colour numbers written as ANSI colours. The terminal's
// settings come back when the object goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zeph::platform {

// One key read from the terminal: a character (`ch` not 0) or a key
// without one (the arrows, as virtual-key codes in `vk`).
struct TermKey {
    uint32_t ch = 0;
    int32_t vk = 0;
};

class RawTerminal {
public:
    RawTerminal() = default;
    ~RawTerminal();
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

    // Takes the starting terminal (see SetStartingTerminal); false, with
    // nothing changed, when its input is not a terminal.
    bool Open();
    bool IsOpen() const { return in_ >= 0; }
    void Close();

    // Keys waiting now, at most `max`; 0 when none.
    int ReadKeys(TermKey* keys, int max);
    // Writes the text as it is.
    void Write(const char* text, size_t length);
    void Write(const std::string& text) { Write(text.data(), text.size()); }
    // Sets the colour by a Windows console attribute (0..15: blue 1,
    // green 2, red 4, bright 8).
    void SetColour(int32_t attribute);
    // The width of the terminal in characters (80 when unknown).
    int32_t Columns() const;

private:
    int in_ = -1;
    int out_ = -1;
    bool saved_ = false;
    int savedFlags_ = 0;
    unsigned char savedTermios_[64] = {};
    std::string pending_; // bytes of an escape sequence not yet complete
};

// The descriptors the console uses: standard input and output unless set
// (tests give it a pseudo-terminal). Negative values restore the default.
void SetStartingTerminal(int input, int output);

// The ANSI sequence of a Windows console attribute.
std::string AnsiColour(int32_t attribute);

} // namespace zeph::platform
