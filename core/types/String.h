// Texts of the type library: `String`, a 255-character text held by value,
// and `DynString`, one owned heap text where null means empty.
#pragma once

#include <cstdint>

namespace zephTypes {

class String {
public:
    static constexpr int kMax = 255;

    String() { buf_[0] = 0; }
    String(const char* text) { Assign(text); }
    String(const String& other) = default;
    String& operator=(const String& other) = default;
    String& operator=(const char* text) { Assign(text); return *this; }

    const char* c_str() const { return buf_; }
    operator const char*() const { return buf_; }
    int Length() const;
    bool IsEmpty() const { return buf_[0] == 0; }
    char* Buffer() { return buf_; }

    String& operator+=(const char* text);
    friend String operator+(const String& a, const char* b) { String r(a); r += b; return r; }

    // Puts `text` in front of the string.
    String& InsertFront(const char* text);
    // Removes the characters 1 to 32 from both ends.
    String& Trim();
    // Keeps the first n characters (n < 0 gives "", n > 255 counts as 255).
    String& Cut(int n);
    // Replaces every occurrence left to right; returns the number replaced.
    int Replace(const char* find, const char* with);
    // True (and removes it) when the text begins with `prefix`.
    bool RemovePrefix(const char* prefix);

    static String Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    static String FromInt(int32_t value);
    // First element of a ";"-separated list: copies it to `first` and returns
    // the text after the ";", or null when the list has no ";".
    static const char* FirstElement(const char* list, String& first);

    friend bool operator==(const String& a, const String& b);
    friend bool operator!=(const String& a, const String& b) { return !(a == b); }
    friend bool operator<(const String& a, const String& b);
    friend bool operator>(const String& a, const String& b) { return b < a; }
    friend bool operator<=(const String& a, const String& b) { return !(b < a); }
    friend bool operator>=(const String& a, const String& b) { return !(a < b); }

private:
    void Assign(const char* text);
    char buf_[kMax + 1];
};

class DynString {
public:
    DynString() = default;
    DynString(const char* text) { Assign(text); }
    DynString(const DynString& other) { Assign(other.text_); }
    DynString(DynString&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    ~DynString();
    DynString& operator=(const char* text);
    DynString& operator=(const DynString& other) { return *this = other.text_; }
    DynString& operator=(DynString&& other) noexcept;

    // Null when empty; c_str() gives "" instead.
    const char* get() const { return text_; }
    const char* c_str() const { return text_ ? text_ : ""; }
    bool IsEmpty() const { return text_ == nullptr; }
    int Length() const;

    DynString& operator+=(const char* text);
    DynString operator+(const char* text) const;
    // A new text made of two texts.
    static DynString Join(const char* a, const char* b);
    // The text "name=value" (custom properties hold both in one text).
    static DynString NameValue(const char* name, const char* value);

    friend bool operator==(const DynString& a, const DynString& b);

private:
    void Assign(const char* text);
    char* text_ = nullptr;
};

} // namespace zephTypes
