/*
 * Consumes a command's argument from the front: a call takes a word, a number or a prefix off the
 * caller's string and leaves the rest for the next call. The number scanners first measure how far
 * the number reaches and erase it only when one was found, so an unchanged string tells a missing
 * number from a real 0. The word and number scanners also drop the blanks that follow, while
 * TakePrefix removes exactly the given word.
 */
#include "plugins/demo/ArgScan.h"

#include <cctype>
#include <cstdlib>

namespace hxdemo {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void TrimFront(std::string& text, size_t from)
{
    while (from < text.size() && IsBlank(text[from]))
        ++from;
    text.erase(0, from);
}

// The cast matters: isdigit is undefined for negative values, which bytes above 127 have where
// char is signed.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

std::string NextWord(std::string& argument)
{
    size_t start = 0;
    while (start < argument.size() && IsBlank(argument[start]))
        ++start;
    size_t end = start;
    while (end < argument.size() && !IsBlank(argument[end]))
        ++end;
    std::string word = argument.substr(start, end - start);
    TrimFront(argument, end);
    return word;
}

float NextNumber(std::string& argument)
{
    size_t i = 0;
    while (i < argument.size() && IsBlank(argument[i]))
        ++i;
    const size_t start = i;
    if (i < argument.size() && (argument[i] == '+' || argument[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < argument.size() && IsDigit(argument[i]))
        ++i, ++digits;
    if (i < argument.size() && argument[i] == '.') {
        ++i;
        while (i < argument.size() && IsDigit(argument[i]))
            ++i, ++digits;
    }
    // A lone sign or point has no digits; returning before the trim leaves the argument whole.
    if (digits == 0)
        return 0.0f;
    // An exponent counts only with its digits.
    if (i < argument.size() && (argument[i] == 'e' || argument[i] == 'E')) {
        // j looks ahead so that i moves only for a complete exponent: "2em" gives 2 and leaves
        // "em".
        size_t j = i + 1;
        if (j < argument.size() && (argument[j] == '+' || argument[j] == '-'))
            ++j;
        if (j < argument.size() && IsDigit(argument[j])) {
            while (j < argument.size() && IsDigit(argument[j]))
                ++j;
            i = j;
        }
    }
    // strtof sees only the measured span, so its other forms are not read: "0x10" gives 0 and
    // leaves "x10".
    const float value = std::strtof(argument.substr(start, i - start).c_str(), nullptr);
    TrimFront(argument, i);
    return value;
}

uint32_t NextInteger(std::string& argument)
{
    size_t i = 0;
    while (i < argument.size() && IsBlank(argument[i]))
        ++i;
    int base = 10;
    size_t start = i;
    // The prefix needs a hexadecimal digit after it; "0xg" falls to the octal case, gives 0 and
    // leaves "xg".
    if (i + 2 < argument.size() && argument[i] == '0' && (argument[i + 1] == 'x' || argument[i + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(argument[i + 2]))) {
        base = 16;
        start = i + 2;
    } else if (i < argument.size() && argument[i] == '0') {
        base = 8;
    }
    uint64_t value = 0;
    size_t end = start;
    for (; end < argument.size(); ++end) {
        const char c = argument[end];
        int digit;
        if (IsDigit(c))
            digit = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else
            break;
        // Ends an octal number at 8 or 9: "089" gives 0 and leaves "89".
        if (digit >= base)
            break;
        value = value * base + digit;
        // Clamping at each digit keeps the 64-bit product from overflowing; a longer number is
        // consumed whole and gives 4294967295.
        if (value > UINT32_MAX)
            value = UINT32_MAX;
    }
    if (end == start)
        return 0;
    TrimFront(argument, end);
    return static_cast<uint32_t>(value);
}

bool TakePrefix(std::string& text, std::string_view word)
{
    if (text.compare(0, word.size(), word) != 0)
        return false;
    text.erase(0, word.size());
    return true;
}

std::string Cut255(std::string_view text) { return std::string(text.substr(0, 255)); }

} // namespace hxdemo
