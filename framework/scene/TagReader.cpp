/*
 * Moves one cursor, at_, forward through a text it does not own. Each read starts where the last
 * one stopped, so callers must ask for words and numbers in the order they are written.
 */
#include "framework/scene/TagReader.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/kernel/ZephFrontEnds.h"

TagReader::TagReader(const char* text, const char* what) : at_(text ? text : ""), what_(what) {}

void TagReader::SkipBlanks()
{
    while (IsBlank(*at_))
        ++at_;
}

bool TagReader::AtEnd()
{
    SkipBlanks();
    return *at_ == 0;
}

const char* TagReader::Rest()
{
    SkipBlanks();
    return at_;
}

std::string_view TagReader::Word()
{
    SkipBlanks();
    const char* begin = at_;
    while (*at_ && !IsBlank(*at_))
        ++at_;
    std::string_view word(begin, static_cast<size_t>(at_ - begin));
    SkipBlanks();
    // The cursor has passed the whole run, so the excess of an overlong word is dropped, not
    // returned as the next word. The view is not zero-terminated.
    return word.substr(0, 255);
}

float TagReader::Number(float fallback)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(at_, &end);
    if (end == at_)
        return fallback;
    const char* begin = at_;
    at_ = end;
    const float number = static_cast<float>(value);
    // Tested after narrowing: 1e39 is finite as a double but not as a float.
    if (!std::isfinite(number)) {
        while (IsBlank(*begin))
            ++begin;
        zeph_Debug("%s: \"%.*s\" is no finite number; %g used", what_ ? what_ : "number",
                   static_cast<int>(end - begin), begin, static_cast<double>(fallback));
        return fallback;
    }
    return number;
}

uint32_t TagReader::Count(uint32_t fallback)
{
    SkipBlanks();
    // strtoul would take a minus sign and wrap around: a count has none.
    if (*at_ == '-' || *at_ == '+')
        return fallback;
    char* end = nullptr;
    errno = 0;
    // Base 0 picks the notation from the prefix: "0x10" gives 16, "010" gives 8.
    const unsigned long value = std::strtoul(at_, &end, 0);
    if (end == at_)
        return fallback;
    at_ = end;
    // Saturates instead of wrapping: 4294967296 gives 0xFFFFFFFF.
    if (errno == ERANGE || value > 0xFFFFFFFFul)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(value);
}

// Null gives an empty string.
void CopyText255(char (&buffer)[256], const char* text)
{
    const size_t n = text ? strnlen(text, 255) : 0;
    if (n)
        std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && TagReader::IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && TagReader::IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}
