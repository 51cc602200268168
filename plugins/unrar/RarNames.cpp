/*
 * Folds, compares, cuts and matches UTF-8 names. SameName builds on LowerName, which folds case in
 * UTF-16 under a locale of its own, while cutting and matching work on the bytes and use the
 * 10xxxxxx continuation bytes to keep characters whole.
 */
#include "plugins/unrar/RarNames.h"

#include <locale.h>
#include <wctype.h>

#include "platform/Locale.h"
#include "support/Utf.h"

namespace zephunrar {
namespace {

// Case mapping needs a character set; the program's own locale may be "C".
locale_t Utf8Locale()
{
    static const zeph::platform::ModuleLocale locale(LC_CTYPE_MASK, "C.UTF-8");
    return locale.Get();
}

char16_t Lower(char16_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + ('a' - 'A')) : c;
    // Half of a surrogate pair is no character by itself, so characters beyond U+FFFF keep their
    // case.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    const locale_t locale = Utf8Locale();
    // Without the locale only ASCII letters are folded.
    return locale ? static_cast<char16_t>(::towlower_l(c, locale)) : c;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t CharLength(std::string_view text, size_t at)
{
    size_t n = 1;
    while (at + n < text.size() && IsContinuation(text[at + n]))
        ++n;
    return n;
}

} // namespace

std::string CutUtf8(std::string_view text, size_t max)
{
    if (text.size() <= max)
        return std::string(text);
    size_t end = max;
    // text[end] is the first byte dropped; a continuation byte there means the cut splits a
    // character. "aé" (61 C3 A9) with max 2 steps back from A9 to C3 and gives "a".
    while (end > 0 && IsContinuation(text[end]))
        --end;
    return std::string(text.substr(0, end));
}

std::string LowerName(std::string_view text)
{
    const std::string copy(text);
    std::u16string wide = zephTypes::Utf8ToWide(copy.c_str());
    for (char16_t& c : wide)
        c = Lower(c);
    return zephTypes::WideToUtf8(wide.c_str());
}

bool SameName(std::string_view a, std::string_view b)
{
    std::string la = LowerName(a), lb = LowerName(b);
    for (std::string* s : {&la, &lb})
        for (char& c : *s)
            if (c == '\\')
                c = '/';
    return la == lb;
}

std::string_view FilePart(std::string_view name)
{
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

bool MatchPattern(std::string_view pattern, std::string_view name)
{
    // Greedy matching with one back-track point: the last "*" seen.
    size_t p = 0, n = 0;
    size_t star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = ++p;
            resume = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += CharLength(name, n);
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            // The last star takes one more character and matching restarts behind it: "*bc" on
            // "abbc" fails at "a" and at the second "b", then matches from there.
            p = star;
            resume += CharLength(name, resume);
            n = resume;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "a*" matches "a".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

} // namespace zephunrar
