/*
 * Small helpers that edit text in place or write to a buffer of given size, cutting what does not
 * fit and ending it with a zero.
 */
#include "support/Text.h"

#include <cstring>
#include <initializer_list>

namespace zephTypes {
namespace {

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

// For "  ab  cd" the word is "ab", the line becomes "cd" and the result is 4, which counts the
// leading blanks.
int SplitFirstWord(char* line, char* word, size_t wordSize)
{
    if (word && wordSize > 0)
        word[0] = 0;
    if (!line)
        return 0;
    const char* p = line;
    while (IsSpace(*p))
        ++p;
    const char* start = p;
    while (*p && !IsSpace(*p))
        ++p;
    size_t length = static_cast<size_t>(p - start);
    if (word && wordSize > 0) {
        // A long word is cut in the copy but still leaves the line whole.
        size_t kept = length < wordSize - 1 ? length : wordSize - 1;
        std::memcpy(word, start, kept);
        word[kept] = 0;
    }
    int consumed = length ? static_cast<int>(p - line) : 0;
    while (*p == ' ')
        ++p;
    // Source and target overlap, hence memmove; the + 1 moves the final zero too.
    std::memmove(line, p, std::strlen(p) + 1);
    return consumed;
}

void DropLastChar(String& text)
{
    char* buf = text.Buffer();
    size_t n = std::strlen(buf);
    if (n > 0)
        buf[n - 1] = 0;
}

char* JoinTexts(char* out, size_t outSize, const char* a, const char* b)
{
    if (!out || outSize == 0)
        return out;
    size_t n = 0;
    for (const char* t : {a, b}) {
        // The + 1 keeps room for the final zero; a null text adds nothing.
        for (; t && *t && n + 1 < outSize; ++t)
            out[n++] = *t;
    }
    out[n] = 0;
    return out;
}

} // namespace zephTypes
