// UTF-8 <-> UTF-16 (char16_t) conversion. "ANSI" texts are UTF-8 here, so a
// byte that is not part of a well-formed UTF-8 sequence becomes U+FFFD, and
// an unpaired surrogate becomes U+FFFD on the way back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zephTypes {

// Decodes the zero-terminated UTF-8 text `p` into `out` (room for `outSize`
// units) and returns the number of units written including the terminator.
// Without `out`, returns a size (in units, terminator included) that always
// suffices; without `p`, returns 0. When `out` is too small it receives what
// fits, terminated, and the result is -1.
int32_t Utf8ToWide(const char* p, char16_t* out, size_t outSize);
std::u16string Utf8ToWide(const char* p);

// Encodes the zero-terminated UTF-16 text `p` into `out` (room for `outSize`
// bytes); results as for Utf8ToWide, in bytes.
int32_t WideToUtf8(const char16_t* p, char* out, size_t outSize);
std::string WideToUtf8(const char16_t* p);

} // namespace zephTypes
