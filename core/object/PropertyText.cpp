/*
 * Turns property texts into numbers and back, whatever the process's locale. Both parsers first
 * set end to the start of the text and move it only once a digit has been found, so an unchanged
 * end tells "no number" from a real 0. Integers are computed digit by digit; floating-point values
 * go to the C library under one shared "C" locale.
 */
#include "core/object/PropertyText.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace zeph {
namespace {

// The "C" locale, so that a host that switched LC_NUMERIC (GTK does) still
// reads and writes "0.5" and never "0,5" in the settings file.
locale_t CLocale()
{
    // Built on first use and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int DigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    // Above both letters' values and every base in use, so the digit loop stops here without a
    // separate test.
    return 99;
}

} // namespace

uint32_t ParseIntegerText(const char* text, const char** end)
{
    if (end)
        *end = text;
    if (!text)
        return 0;
    const char* p = text;
    while (IsSpace(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int base = 10;
    // A hexadecimal digit must follow the x: "0xg" takes the octal branch, reads 0 and leaves end
    // at the x.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        base = 16;
        p += 2;
    } else if (p[0] == '0') {
        base = 8;
    }
    const char* digits = p;
    uint64_t value = 0;
    bool overflow = false;
    for (int d; (d = DigitValue(*p)) < base; ++p) {
        value = value * base + d;
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            // Pinning the value keeps the next multiplication within 64 bits, however many digits
            // follow.
            value = 0xFFFFFFFFull;
        }
    }
    if (p == digits)
        return 0;
    if (end)
        *end = p;
    if (overflow)
        return 0xFFFFFFFFu;
    uint32_t result = static_cast<uint32_t>(value);
    return negative ? 0u - result : result;
}

double ParseFloatText(const char* text, const char** end)
{
    if (end)
        *end = text;
    if (!text)
        return 0.0;
    const char* start = text;
    while (IsSpace(*start))
        ++start;
    // Find the extent of the decimal or exponent form first, so that the C
    // library never sees the hexadecimal or "inf"/"nan" forms it also knows.
    const char* p = start;
    if (*p == '+' || *p == '-')
        ++p;
    int mantissa_digits = 0;
    while (IsDigit(*p)) {
        ++p;
        ++mantissa_digits;
    }
    if (*p == '.') {
        ++p;
        while (IsDigit(*p)) {
            ++p;
            ++mantissa_digits;
        }
    }
    if (mantissa_digits == 0)
        return 0.0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        // An exponent counts only with a digit: "2e+" gives 2 and leaves end at the e.
        if (IsDigit(*q)) {
            while (IsDigit(*q))
                ++q;
            p = q;
        }
    }
    std::string number(start, p);
    double value = strtod_l(number.c_str(), nullptr, CLocale());
    if (end)
        *end = p;
    return value;
}

std::string FormatFloatText(double value)
{
    char buf[64];
    // Switches the calling thread alone, and must be undone before returning.
    locale_t previous = uselocale(CLocale());
    std::snprintf(buf, sizeof buf, "%#g", value);
    uselocale(previous);
    return buf;
}

} // namespace zeph
