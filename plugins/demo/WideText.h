// UTF-16 to UTF-8 steps of the demo plug-in. Pages and files send UTF-8
// here, so the XML wrapper works in UTF-8 throughout; these remain for the
// texts that still come as UTF-16. A lone surrogate becomes U+FFFD, and a
// character that does not fit the destination is left out whole: the
// result always ends with its zero inside the capacity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace hxdemo {

// The bytes the UTF-8 form needs at most, without its zero: per code unit 1
// below 0x80, 2 below 0x800, else 3 (a surrogate pair counts 6); 0 for none.
size_t Utf8SizeOfWide(const char16_t* text);

// Writes the UTF-8 form and its zero into `destination` (room for
// `capacity` bytes) and returns the bytes written before the zero; stops
// before the first character that would not fit. Without a destination,
// returns Utf8SizeOfWide. With no text or no capacity nothing is written.
size_t WideToUtf8Buffer(const char16_t* text, char* destination, size_t capacity);

// The UTF-8 form; empty for none.
std::string WideToUtf8Copy(const char16_t* text);

} // namespace hxdemo
