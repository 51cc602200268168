// Entry names inside archives: lower-casing and comparing them without
// regard to case (UTF-8 aware; "/" and "\" count as the same separator, as
// RAR 4 stores "\" where RAR 5 and libarchive give "/"), cutting them to
// the 255 characters of a name record, and the "*" and "?" patterns of a
// package search.
#pragma once

#include <string>
#include <string_view>

namespace zephunrar {

inline constexpr size_t kMaxName = 255;

// At most `max` bytes, never cut inside a UTF-8 character.
std::string CutUtf8(std::string_view text, size_t max = kMaxName);
// Lower case for every letter that has one; bytes that are no UTF-8 become
// U+FFFD, as everywhere in the toolkit.
std::string LowerName(std::string_view text);
// Whether the names are the same ignoring case and the kind of separator.
bool SameName(std::string_view a, std::string_view b);
// The part behind the last "/" or "\".
std::string_view FilePart(std::string_view name);
// "*" matches any run of characters, "?" any one (UTF-8) character, every
// other character itself. Both texts are taken as they are (lower-case them
// first for a search without regard to case).
bool MatchPattern(std::string_view pattern, std::string_view name);

} // namespace zephunrar
