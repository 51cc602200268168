// Number texts of typed properties. Every value that a property, the settings
// file or a front end shows or reads goes through these, so the texts stay
// the same whatever locale the host process has set.
#pragma once

#include <cstdint>
#include <string>

namespace zeph {

// Integer text: leading white space, an optional sign, then a number whose
// prefix picks the base (0x hexadecimal, a leading 0 octal, else decimal).
// Parsing stops at the first character that does not fit. A minus negates
// modulo 2^32, a number above 0xFFFFFFFF gives 0xFFFFFFFF, and a text that
// does not begin with a number gives 0. `end` receives the first character
// after the number (the text itself when there is none).
uint32_t ParseIntegerText(const char* text, const char** end = nullptr);

// Floating-point text in decimal or exponent form after leading white space
// (no hexadecimal, no "inf" or "nan"); 0 when the text does not begin with a
// number. `end` as above.
double ParseFloatText(const char* text, const char** end = nullptr);

// printf "%#g" of the value: six significant digits with the decimal point
// and trailing zeros kept (1 gives "1.00000", 1e8 gives "1.00000e+08").
std::string FormatFloatText(double value);

} // namespace zeph
