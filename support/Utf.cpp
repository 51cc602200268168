#include "support/Utf.h"

#include <cstring>

namespace zephTypes {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// The string form of a buffer converter: asks for the size, converts, and
// drops the terminator.
template <class Result, class Char>
Result ConvertToString(const Char* p, int32_t (*convert)(const Char*, typename Result::value_type*, size_t))
{
    Result result;
    int32_t size = convert(p, nullptr, 0);
    if (size <= 0)
        return result;
    result.resize(static_cast<size_t>(size));
    int32_t n = convert(p, result.data(), result.size());
    result.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    return result;
}

// Decodes one code point at s (not at the terminator) and returns the number
// of bytes it took. A malformed sequence (missing continuation bytes, an
// overlong form, a surrogate, a value above U+10FFFF) gives U+FFFD for its
// first byte only, so the bytes after it are decoded in their own right and
// no character is swallowed. The terminator is never a continuation byte, so
// decoding never reads past it.
int DecodeOne(const unsigned char* s, char32_t& cp)
{
    unsigned char a = s[0];
    if (a < 0x80) {
        cp = a;
        return 1;
    }
    int len;
    char32_t min;
    if ((a & 0xE0) == 0xC0) {
        len = 2, cp = a & 0x1F, min = 0x80;
    } else if ((a & 0xF0) == 0xE0) {
        len = 3, cp = a & 0x0F, min = 0x800;
    } else if ((a & 0xF8) == 0xF0) {
        len = 4, cp = a & 0x07, min = 0x10000;
    } else {
        cp = kReplacement;
        return 1;
    }
    for (int i = 1; i < len; ++i) {
        if (!IsContinuation(s[i])) {
            cp = kReplacement;
            return 1;
        }
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = kReplacement;
        return 1;
    }
    return len;
}

size_t Length16(const char16_t* p)
{
    size_t n = 0;
    while (p[n])
        ++n;
    return n;
}

} // namespace

int32_t Utf8ToWide(const char* p, char16_t* out, size_t outSize)
{
    if (!p)
        return 0;
    // Every byte yields at most one unit (four bytes yield two).
    if (!out)
        return static_cast<int32_t>(std::strlen(p) + 1);
    if (outSize == 0)
        return -1;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
    size_t n = 0;
    while (*s) {
        char32_t cp;
        int len = DecodeOne(s, cp);
        size_t units = cp >= 0x10000 ? 2 : 1;
        if (n + units >= outSize) {
            out[n] = 0;
            return -1;
        }
        if (units == 2) {
            out[n++] = static_cast<char16_t>((cp >> 10) + 0xD7C0);
            out[n++] = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out[n++] = static_cast<char16_t>(cp);
        }
        s += len;
    }
    out[n++] = 0;
    return static_cast<int32_t>(n);
}

std::u16string Utf8ToWide(const char* p) { return ConvertToString<std::u16string>(p, Utf8ToWide); }

int32_t WideToUtf8(const char16_t* p, char* out, size_t outSize)
{
    if (!p)
        return 0;
    // A unit yields at most three bytes (a pair of two yields four).
    if (!out)
        return static_cast<int32_t>(Length16(p) * 3 + 1);
    if (outSize == 0)
        return -1;
    size_t n = 0;
    for (size_t i = 0; p[i]; ++i) {
        char32_t cp = p[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        unsigned char bytes[4];
        size_t len;
        if (cp < 0x80) {
            bytes[0] = static_cast<unsigned char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        if (n + len >= outSize) {
            out[n] = 0;
            return -1;
        }
        std::memcpy(out + n, bytes, len);
        n += len;
    }
    out[n++] = 0;
    return static_cast<int32_t>(n);
}

std::string WideToUtf8(const char16_t* p) { return ConvertToString<std::string>(p, WideToUtf8); }

} // namespace zephTypes
