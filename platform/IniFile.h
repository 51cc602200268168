// The INI reader and writer behind the toolkit's settings file: one value per
// call, with the private-profile semantics the core relies on. Sections and
// keys compare without regard to ASCII case and are trimmed of blanks; values
// are trimmed of blanks when read and otherwise returned as written. Lines are
// "key=value", comments begin with ";".
//
// Every write reads the file, changes the one line and replaces the file
// atomically (a temporary file in the same folder, then rename), so a crash
// or a full disk never leaves a half-written file; every other line, comment
// and section stays as it was. What is written is readable by Python's
// configparser (with interpolation off, since values may hold "%").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zeph::platform {

enum class IniStatus {
    Ok,
    // Text that would change the file's structure: a control character (a
    // line break would add lines of its own) in the section, key or value,
    // an empty section or key, or a key with "=" or beginning with "[", ";"
    // or "#". Nothing is written.
    Refused,
    // The file could not be read or replaced; it is unchanged.
    Failed,
};

// The value of `key` in the first section named `section`. False when the
// file, the section or the key is missing.
bool IniReadString(const std::string& file, const char* section, const char* key, std::string& value);

// The value as an integer (decimal, or hexadecimal after "0x"; a minus
// negates modulo 2^32; text that is no number gives 0); `fallback` when the
// key is missing or its value empty.
uint32_t IniReadInt(const std::string& file, const char* section, const char* key, uint32_t fallback);

// A block written by IniWriteStruct: `size` bytes as upper-case hex pairs
// followed by a checksum pair (the byte sum modulo 256). False when the key
// is missing, the length is not exactly that of `size` bytes or the checksum
// does not match; `data` is then left unchanged.
bool IniReadStruct(const std::string& file, const char* section, const char* key, void* data, size_t size);

// Sets key=value in the section (the section is added at the end when it is
// missing, a new key after the section's last entry). A null value removes
// the key.
IniStatus IniWriteString(const std::string& file, const char* section, const char* key, const char* value);

IniStatus IniWriteStruct(const std::string& file, const char* section, const char* key, const void* data,
                         size_t size);

// The names of the file's sections in file order, each once (as first
// written). False when the file cannot be read.
bool IniReadSectionNames(const std::string& file, std::vector<std::string>& names);

// The keys and values of the first section of that name in file order, each
// key once (the first). False when the file or the section is missing.
bool IniReadSection(const std::string& file, const char* section,
                    std::vector<std::pair<std::string, std::string>>& entries);

// Adds the section, empty, at the end of the file when it has none of that
// name (the file is made when missing).
IniStatus IniAddSection(const std::string& file, const char* section);

} // namespace zeph::platform
