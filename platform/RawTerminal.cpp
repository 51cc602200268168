/*
 * Switches a terminal to raw, non-blocking input and turns its bytes into keys. Open saves the
 * settings and descriptor flags that Close puts back, and the destructor calls Close. In between,
 * ReadKeys collects bytes in pending_ and decodes what is complete, while the colour and text
 * calls go out through Write.
 */
#include "platform/RawTerminal.h"

#include "platform/WindowMessages.h"

#include <atomic>
#include <cstring>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace zeph::platform {
namespace {

std::atomic<int> g_input{-1};
std::atomic<int> g_output{-1};

static_assert(sizeof(termios) <= 64, "the saved settings must fit");

} // namespace

void SetStartingTerminal(int input, int output)
{
    g_input = input;
    g_output = output;
}

std::string AnsiColour(int32_t attribute)
{
    // Console colours count blue, green, red; ANSI red, green, blue.
    const int32_t c = attribute & 7;
    // Swaps bits 0 and 2 and keeps green: attribute 12 (bright red) has c = 4, which gives ansi 1
    // and the sequence "ESC[1;31m".
    const int32_t ansi = ((c & 1) << 2) | (c & 2) | ((c & 4) >> 2);
    return std::string("\x1b[") + ((attribute & 8) ? "1;" : "0;") + std::to_string(30 + ansi) + "m";
}

RawTerminal::~RawTerminal() { Close(); }

bool RawTerminal::Open()
{
    // Restores a terminal that is already open first; otherwise the raw settings would be saved as
    // the ones to return to.
    Close();
    const int in = g_input >= 0 ? g_input.load() : STDIN_FILENO;
    const int out = g_output >= 0 ? g_output.load() : STDOUT_FILENO;
    termios attributes{};
    if (!isatty(in) || tcgetattr(in, &attributes) != 0)
        return false;
    std::memcpy(savedTermios_, &attributes, sizeof attributes);
    saved_ = true;
    attributes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG | IEXTEN));
    // Without ICRNL, Enter arrives as "\r"; without IXON, Ctrl+S and Ctrl+Q arrive as characters
    // instead of stopping and starting the output.
    attributes.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR));
    attributes.c_cc[VMIN] = 0;
    attributes.c_cc[VTIME] = 0;
    tcsetattr(in, TCSANOW, &attributes);
    // The flags belong to the open file description, which other descriptors and processes may
    // share, so Close has to put them back.
    savedFlags_ = fcntl(in, F_GETFL);
    fcntl(in, F_SETFL, savedFlags_ | O_NONBLOCK);
    in_ = in;
    out_ = out;
    return true;
}

void RawTerminal::Close()
{
    if (in_ < 0)
        return;
    if (saved_) {
        termios attributes{};
        std::memcpy(&attributes, savedTermios_, sizeof attributes);
        tcsetattr(in_, TCSANOW, &attributes);
    }
    fcntl(in_, F_SETFL, savedFlags_);
    // Resets the colour while out_ is still set, as Write would otherwise choose the descriptor
    // again.
    Write("\x1b[0m", 4);
    in_ = out_ = -1;
    saved_ = false;
    pending_.clear();
}

// A failed or empty read is no error: bytes left from earlier calls, because `keys` was full or a
// sequence was cut short, are still decoded.
int RawTerminal::ReadKeys(TermKey* keys, int max)
{
    if (in_ < 0 || max <= 0)
        return 0;
    char buffer[256];
    const ssize_t n = read(in_, buffer, sizeof buffer);
    if (n > 0)
        pending_.append(buffer, static_cast<size_t>(n));
    int count = 0;
    size_t i = 0;
    while (i < pending_.size() && count < max) {
        const unsigned char c = static_cast<unsigned char>(pending_[i]);
        if (c == 0x1B) {
            // "ESC [ A" and "ESC O A" are the arrows; a lone escape (nothing
            // after it in this read) is the Esc key.
            if (i + 1 >= pending_.size()) {
                keys[count++] = TermKey{0x1B, kVkEscape};
                ++i;
                continue;
            }
            const char kind = pending_[i + 1];
            if ((kind == '[' || kind == 'O') && i + 2 >= pending_.size())
                break; // the rest comes with the next read
            if (kind == '[' || kind == 'O') {
                size_t end = i + 2;
                // Skips parameters up to the final byte, so "ESC [ 1 ; 5 A" is a plain Up. A
                // sequence that is no arrow, such as "ESC [ 3 ~", is consumed without giving a
                // key.
                while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7E))
                    ++end;
                if (end >= pending_.size())
                    break;
                const char final = pending_[end];
                const int32_t vk = final == 'A' ? kVkUp : final == 'B' ? kVkDown : final == 'C' ? kVkRight
                                                    : final == 'D'   ? kVkLeft
                                                                     : 0;
                if (vk)
                    keys[count++] = TermKey{0, vk};
                i = end + 1;
                continue;
            }
            // Escape before any other byte is the Esc key alone; that byte is decoded as its own
            // key in the next round.
            keys[count++] = TermKey{0x1B, kVkEscape};
            ++i;
            continue;
        }
        if (c == 0x7F || c == 0x08)
            keys[count++] = TermKey{0x08, kVkBack};
        else if (c == '\r' || c == '\n')
            keys[count++] = TermKey{c, kVkReturn};
        else
            keys[count++] = TermKey{c, 0};
        ++i;
    }
    pending_.erase(0, i);
    return count;
}

void RawTerminal::Write(const char* text, size_t length)
{
    const int out = out_ >= 0 ? out_ : (g_output >= 0 ? g_output.load() : STDOUT_FILENO);
    while (length > 0) {
        // A write may take only part of the text, hence the loop; on an error the rest is dropped.
        const ssize_t n = write(out, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void RawTerminal::SetColour(int32_t attribute) { Write(AnsiColour(attribute)); }

int32_t RawTerminal::Columns() const
{
    winsize size{};
    if (out_ >= 0 && ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace zeph::platform
