// TagReader: reads the words and numbers of an authoring tag or a trigger
// command, the way the converter and the trigger commands read them. A word
// is a run of non-blank characters (at most 255); after a word the blanks
// that follow are skipped. A number is read as C decimal floating-point
// text at the current position; where none can be read the caller's
// default is used and the text is left as it was. A count is an unsigned
// integer in C notation (decimal, "0x" hexadecimal, leading-zero octal).
//
// Model files are outside input: C's conversion also accepts "nan", "inf"
// and values beyond the float range. Such a number is taken out of the
// text, gives the default, and is named in one debug line, so that no NaN
// or infinity reaches a scale, a distance, a radius, a colour or an angle.
#pragma once

#include <cstdint>
#include <string_view>

#include "framework/HxExport.h"

class HXCORE_EXPORT TagReader {
public:
    // `what` names the tag or command in the debug line of a non-finite
    // number (may be null). The text is not copied: it must outlive the
    // reader.
    explicit TagReader(const char* text, const char* what = nullptr);

    // The next word, empty at the end; blanks before it are skipped too.
    std::string_view Word();
    // The next number, or `fallback` (the text unchanged) when none can be
    // read there; a non-finite one is consumed and gives `fallback`.
    float Number(float fallback);
    // The next count, or `fallback` when none can be read.
    uint32_t Count(uint32_t fallback);
    // Skips blanks; the rest of the text.
    const char* Rest();
    bool AtEnd();

    // Blanks are the characters 1 to 32.
    static bool IsBlank(char c) { return c != 0 && static_cast<unsigned char>(c) <= ' '; }

private:
    void SkipBlanks();

    const char* at_;
    const char* what_;
};

// A copy of `text` cut at 255 characters into a 256-byte buffer.
HXCORE_EXPORT void CopyText255(char (&buffer)[256], const char* text);
// The text without the blanks (characters 1 to 32) at both ends.
HXCORE_EXPORT std::string_view TrimBlanks(std::string_view text);
