/*
 * Edits two kinds of text: one in a fixed buffer of 256 bytes, one on the heap. The fixed kind
 * silently drops whatever passes 255 characters. The heap kind builds a new text before it frees
 * the old one, so an argument may point into the text being changed.
 */
#include "core/types/String.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace zephTypes {

void String::Assign(const char* text)
{
    if (!text) {
        buf_[0] = 0;
        return;
    }
    // Past this test, text may still lie inside buf_, as in s = s.c_str() + 2, so the copy below
    // has to be a memmove.
    if (text == buf_)
        return;
    size_t n = strnlen(text, kMax);
    std::memmove(buf_, text, n);
    buf_[n] = 0;
}

int String::Length() const { return static_cast<int>(std::strlen(buf_)); }

String& String::operator+=(const char* text)
{
    if (!text)
        return *this;
    size_t have = std::strlen(buf_);
    // With 250 characters held and 10 to add, 5 fit. The length is taken before the copy
    // overwrites the old zero, so a string can be appended to itself.
    size_t n = strnlen(text, kMax - have);
    std::memmove(buf_ + have, text, n);
    buf_[have + n] = 0;
    return *this;
}

String& String::InsertFront(const char* text)
{
    // Joined in a separate object because text may point into buf_. Past 255 characters the end of
    // the old text is lost.
    String joined(text);
    joined += buf_;
    *this = joined;
    return *this;
}

String& String::Trim()
{
    auto blank = [](char c) {
        unsigned char u = static_cast<unsigned char>(c);
        return u >= 1 && u <= 32;
    };
    size_t len = std::strlen(buf_);
    while (len > 0 && blank(buf_[len - 1]))
        --len;
    buf_[len] = 0;
    size_t start = 0;
    while (start < len && blank(buf_[start]))
        ++start;
    // The extra byte moves the terminating zero along.
    std::memmove(buf_, buf_ + start, len - start + 1);
    return *this;
}

String& String::Cut(int n)
{
    if (n < 0)
        n = 0;
    if (n > kMax)
        n = kMax;
    if (static_cast<size_t>(n) < std::strlen(buf_))
        buf_[n] = 0;
    return *this;
}

int String::Replace(const char* find, const char* with)
{
    // An empty text would match at p every time and the loop would never advance.
    if (!find || !*find)
        return 0;
    if (!with)
        with = "";
    std::string out;
    const size_t find_len = std::strlen(find);
    int count = 0;
    const char* p = buf_;
    while (const char* hit = std::strstr(p, find)) {
        out.append(p, hit - p);
        out += with;
        // The search resumes behind the match in the old text, so inserted text is not searched
        // again: "aba" with "a" replaced by "aa" gives "aabaa" and 2.
        p = hit + find_len;
        ++count;
    }
    out += p;
    Assign(out.c_str());
    return count;
}

bool String::RemovePrefix(const char* prefix)
{
    if (!prefix || !*prefix)
        return true;
    // strncmp stops at the zero of a shorter buf_, so after a match buf_ + n is at most its end.
    size_t n = std::strlen(prefix);
    if (std::strncmp(buf_, prefix, n) != 0)
        return false;
    std::memmove(buf_, buf_ + n, std::strlen(buf_ + n) + 1);
    return true;
}

String String::Format(const char* fmt, ...)
{
    String s;
    if (!fmt)
        return s;
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(s.buf_, sizeof s.buf_, fmt, args);
    va_end(args);
    return s;
}

String String::FromInt(int32_t value) { return Format("%" PRId32, value); }

const char* String::FirstElement(const char* list, String& first)
{
    if (!list) {
        first = "";
        return nullptr;
    }
    const char* semi = std::strchr(list, ';');
    if (!semi) {
        first = list;
        return nullptr;
    }
    // "a;b" gives "a" and a pointer to "b" inside list; "a;" gives a pointer to "", so one empty
    // element still follows.
    std::string part(list, semi - list);
    first = part.c_str();
    return semi + 1;
}

bool operator==(const String& a, const String& b) { return std::strcmp(a.buf_, b.buf_) == 0; }
bool operator<(const String& a, const String& b) { return std::strcmp(a.buf_, b.buf_) < 0; }

// --- DynString ---

DynString::~DynString() { std::free(text_); }

void DynString::Assign(const char* text)
{
    // An empty text is stored as null, which is what IsEmpty tests.
    char* copy = (text && *text) ? strdup(text) : nullptr;
    std::free(text_);
    text_ = copy;
}

DynString& DynString::operator=(const char* text)
{
    if (text != text_)
        Assign(text);
    return *this;
}

DynString& DynString::operator=(DynString&& other) noexcept
{
    // Moving a text onto itself would otherwise free it and then lose it.
    if (this != &other) {
        std::free(text_);
        text_ = other.text_;
        other.text_ = nullptr;
    }
    return *this;
}

int DynString::Length() const { return text_ ? static_cast<int>(std::strlen(text_)) : 0; }

DynString& DynString::operator+=(const char* text)
{
    if (!text || !*text)
        return *this;
    if (!text_) {
        Assign(text);
        return *this;
    }
    *this = Join(text_, text);
    return *this;
}

DynString DynString::operator+(const char* text) const { return Join(text_, text); }

DynString DynString::Join(const char* a, const char* b)
{
    std::string s(a ? a : "");
    s += b ? b : "";
    return DynString(s.c_str());
}

DynString DynString::NameValue(const char* name, const char* value)
{
    std::string s(name ? name : "");
    s += '=';
    s += value ? value : "";
    return DynString(s.c_str());
}

bool operator==(const DynString& a, const DynString& b) { return std::strcmp(a.c_str(), b.c_str()) == 0; }

} // namespace zephTypes
