/*
 * Reads and edits INI text as a list of lines, parsing a line again whenever its meaning is
 * needed. Readers load the file afresh on each call and go through Lookup or walk the lines
 * themselves. The writers end in Store, which validates its text, then holds one mutex while it
 * reads, edits the list and replaces the file. Numbers and byte blocks are layers on top:
 * IniReadInt and IniReadStruct interpret what Lookup returns, and IniWriteStruct hands its hex
 * text to Store.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/NoCase.h"
#include "platform/PathResolve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace zeph::platform {
namespace {

// Writers in this process take turns, so that two read-change-replace rounds
// never lose each other's change.
std::mutex& WriteMutex()
{
    static std::mutex m;
    return m;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool HasControl(std::string_view s)
{
    for (char c : s) {
        // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and
        // count as control characters. Tab is below 0x20, so it counts too.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

// One line of the file, kept with its own line end so that lines we do not
// change are written back byte for byte.
struct Line {
    std::string text; // without the line end
    std::string eol;  // "\n", "\r\n" or "" for a last line without one
};

enum class Kind { Other, Section, Key };

struct Parsed {
    Kind kind = Kind::Other;
    // Both views point into the parsed line and die when its text changes or goes.
    std::string_view name; // section name or key
    std::string_view value;
};

// Classifies one line without its line end. Only ";" marks a comment; blank lines, comments and
// text without "=" come back as Other, and Store carries those along untouched.
Parsed ParseLine(std::string_view text)
{
    Parsed p;
    std::string_view t = Trim(text);
    if (t.empty() || t.front() == ';')
        return p;
    if (t.front() == '[') {
        // The last "]" closes the name, so "[a]b]" names "a]b", and text behind that bracket is
        // ignored. With no "]" the line falls through and may still be a key.
        size_t close = t.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            p.kind = Kind::Section;
            p.name = Trim(t.substr(1, close - 1));
            return p;
        }
    }
    // The first "=" splits the line: " a = b=c " gives key "a" and value "b=c".
    size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return p;
    p.kind = Kind::Key;
    p.name = Trim(t.substr(0, eq));
    p.value = Trim(t.substr(eq + 1));
    return p;
}

// Cuts the content so that joining each text and eol again restores it exactly: "a\r\nb" becomes
// "a" with "\r\n" and "b" with an empty eol. A final line break adds no empty line, and an empty
// file gives no lines.
std::vector<Line> SplitLines(const std::string& content)
{
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t nl = content.find('\n', pos);
        Line line;
        if (nl == std::string::npos) {
            line.text = content.substr(pos);
            pos = content.size();
        } else {
            size_t end = nl;
            if (end > pos && content[end - 1] == '\r') {
                --end;
                line.eol = "\r\n";
            } else {
                line.eol = "\n";
            }
            line.text = content.substr(pos, end - pos);
            pos = nl + 1;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The whole file; nullopt when it cannot be read. A missing file is empty
// when `missing_ok`.
std::optional<std::string> ReadFile(const std::string& path, bool missing_ok)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        struct stat st;
        // Only a file that is absent counts as empty. If an unreadable one did, Store would
        // replace its contents with just the new entry.
        if (missing_ok && stat(path.c_str(), &st) != 0 && errno == ENOENT)
            return std::string();
        return std::nullopt;
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return content;
}

// The lines of the file (through path resolution), or nothing when it
// cannot be read.
std::optional<std::vector<Line>> ReadLines(const std::string& file)
{
    std::optional<std::string> content = ReadFile(ResolvePath(file), false);
    if (!content)
        return std::nullopt;
    return SplitLines(*content);
}

// The range of lines that belong to the first section of that name: the
// header's index and the index after its last line. Nothing when missing.
struct SectionRange {
    size_t header;
    size_t end;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, std::string_view section)
{
    for (size_t i = 0; i < lines.size(); ++i) {
        Parsed p = ParseLine(lines[i].text);
        if (p.kind != Kind::Section || !EqualNoCase(p.name, section))
            continue;
        size_t end = i + 1;
        // The section runs to the next header, whatever its name, or to the end of the file. With
        // headers at indices 0 and 4 the first range is {0, 4}.
        while (end < lines.size() && ParseLine(lines[end].text).kind != Kind::Section)
            ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<Line>& lines, const SectionRange& range, std::string_view key)
{
    for (size_t i = range.header + 1; i < range.end; ++i) {
        Parsed p = ParseLine(lines[i].text);
        if (p.kind == Kind::Key && EqualNoCase(p.name, key))
            return i;
    }
    return std::nullopt;
}

// Finds the value in a fresh read of the file. `value` is assigned only on success, so it keeps
// its old content on false.
bool Lookup(const std::string& file, const char* section, const char* key, std::string& value)
{
    if (!section || !key)
        return false;
    const std::optional<std::vector<Line>> read = ReadLines(file);
    if (!read)
        return false;
    const std::vector<Line>& lines = *read;
    std::optional<SectionRange> range = FindSection(lines, Trim(section));
    if (!range)
        return false;
    std::optional<size_t> at = FindKey(lines, *range, Trim(key));
    if (!at)
        return false;
    value = std::string(ParseLine(lines[*at].text).value);
    return true;
}

// Carries out the writes: a null key makes the section, a null value removes the key, anything
// else sets it. A change that would have no effect returns Ok before the file is written.
IniStatus Store(const std::string& file, const char* section_text, const char* key_text, const char* value)
{
    // Without a key only the section is made (when it is missing).
    if (!section_text)
        return IniStatus::Refused;
    const bool section_only = key_text == nullptr;
    const std::string_view section = Trim(section_text);
    // With no key given, "-" gets through the key checks below and is never written.
    const std::string_view key = section_only ? std::string_view("-") : Trim(key_text);
    // The empty tests come first because front() needs at least one character. The value is
    // checked untrimmed, so a tab at its end is refused too.
    if (section.empty() || key.empty() || HasControl(section) || HasControl(key) ||
        key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';' ||
        key.front() == '#' || (value && HasControl(value)))
        return IniStatus::Refused;

    // Held until the file is replaced; if it were released after the read, another thread's change
    // could be overwritten.
    std::lock_guard lock(WriteMutex());
    const std::string path = WriteTargetOf(file);
    std::optional<std::string> content = ReadFile(path, true);
    if (!content)
        return IniStatus::Failed;
    std::vector<Line> lines = SplitLines(*content);
    // Added lines follow the first line's ending; an empty file gets "\n".
    const std::string eol = (!lines.empty() && lines.front().eol == "\r\n") ? "\r\n" : "\n";

    std::optional<SectionRange> range = FindSection(lines, section);
    if (section_only) {
        if (range)
            return IniStatus::Ok;
        // A blank line sets the new section off, unless the file is empty or already ends in one.
        if (!lines.empty() && !Trim(lines.back().text).empty())
            lines.push_back(Line{"", eol});
        lines.push_back(Line{"[" + std::string(section) + "]", eol});
    } else if (!value) {
        if (!range)
            return IniStatus::Ok;
        std::optional<size_t> at = FindKey(lines, *range, key);
        if (!at)
            return IniStatus::Ok;
        lines.erase(lines.begin() + static_cast<ptrdiff_t>(*at));
    } else if (range) {
        std::optional<size_t> at = FindKey(lines, *range, key);
        if (at) {
            // The key keeps the spelling it has in the file.
            const std::string written(ParseLine(lines[*at].text).name);
            // Blanks around "=" go when a line is rewritten: setting "name" to 2 on "Name = 1"
            // gives "Name=2".
            std::string text = written + "=" + value;
            if (text == lines[*at].text)
                return IniStatus::Ok;
            lines[*at].text = std::move(text);
        } else {
            // After the section's last entry, so that blank lines and
            // comments in front of the next section stay with it.
            size_t insert = range->header + 1;
            // With the header at 0, keys at 1 and 2, a blank at 3 and the next header at 4, insert
            // ends as 3. Without keys it stays right below the header.
            for (size_t i = range->header + 1; i < range->end; ++i)
                if (ParseLine(lines[i].text).kind == Kind::Key)
                    insert = i + 1;
            lines.insert(lines.begin() + static_cast<ptrdiff_t>(insert),
                         Line{std::string(key) + "=" + value, eol});
        }
    } else {
        if (!lines.empty() && !Trim(lines.back().text).empty())
            lines.push_back(Line{"", eol});
        lines.push_back(Line{"[" + std::string(section) + "]", eol});
        lines.push_back(Line{std::string(key) + "=" + value, eol});
    }

    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        out += lines[i].text;
        // A last line without a line end gets one only when something follows.
        out += (lines[i].eol.empty() && i + 1 < lines.size()) ? eol : lines[i].eol;
    }
    return ReplaceFileContents(path, out) ? IniStatus::Ok : IniStatus::Failed;
}

// Takes either case and gives -1 for anything else, including the terminating zero that ends the
// scan in IniReadInt.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

bool IniReadString(const std::string& file, const char* section, const char* key, std::string& value)
{
    return Lookup(file, section, key, value);
}

// Converts the leading digits and ignores what follows: "0x1F" gives 31, "12abc" gives 12.
uint32_t IniReadInt(const std::string& file, const char* section, const char* key, uint32_t fallback)
{
    std::string text;
    if (!Lookup(file, section, key, text) || text.empty())
        return fallback;
    const char* p = text.c_str();
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // Too many digits wrap modulo 2^32 without an error: "4294967297" gives 1.
    uint32_t value = 0;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        for (p += 2; HexValue(*p) >= 0; ++p)
            value = value * 16 + static_cast<uint32_t>(HexValue(*p));
    } else {
        for (; *p >= '0' && *p <= '9'; ++p)
            value = value * 10 + static_cast<uint32_t>(*p - '0');
    }
    // Unsigned subtraction wraps, so "-1" gives 4294967295.
    return negative ? 0u - value : value;
}

bool IniReadStruct(const std::string& file, const char* section, const char* key, void* data, size_t size)
{
    std::string text;
    // Two digits a byte plus two for the checksum, so size 2 needs 6 characters. This check also
    // keeps the indexing below in range.
    if (!data || !Lookup(file, section, key, text) || text.size() != 2 * size + 2)
        return false;
    std::vector<uint8_t> bytes(size + 1);
    for (size_t i = 0; i <= size; ++i) {
        const int hi = HexValue(text[2 * i]);
        const int lo = HexValue(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
    }
    // The sum keeps its low 8 bits: 01 and FF add up to 0x100, which leaves 00, so "01FF00"
    // passes.
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    if (sum != bytes[size])
        return false;
    std::memcpy(data, bytes.data(), size);
    return true;
}

IniStatus IniWriteString(const std::string& file, const char* section, const char* key, const char* value)
{
    // Store takes a null key as a request to add a section, so it must be stopped here.
    if (!key)
        return IniStatus::Refused;
    return Store(file, section, key, value);
}

bool IniReadSectionNames(const std::string& file, std::vector<std::string>& names)
{
    names.clear();
    const std::optional<std::vector<Line>> lines = ReadLines(file);
    if (!lines)
        return false;
    for (const Line& line : *lines) {
        Parsed p = ParseLine(line.text);
        if (p.kind != Kind::Section)
            continue;
        bool seen = false;
        for (const std::string& name : names)
            seen = seen || EqualNoCase(name, p.name);
        if (!seen)
            names.emplace_back(p.name);
    }
    return true;
}

bool IniReadSection(const std::string& file, const char* section,
                    std::vector<std::pair<std::string, std::string>>& entries)
{
    entries.clear();
    if (!section)
        return false;
    const std::optional<std::vector<Line>> read = ReadLines(file);
    if (!read)
        return false;
    const std::vector<Line>& lines = *read;
    std::optional<SectionRange> range = FindSection(lines, Trim(section));
    if (!range)
        return false;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        Parsed p = ParseLine(lines[i].text);
        if (p.kind != Kind::Key)
            continue;
        bool seen = false;
        // Keeping the first of equal keys matches what IniReadString returns for them.
        for (const auto& entry : entries)
            seen = seen || EqualNoCase(entry.first, p.name);
        if (!seen)
            entries.emplace_back(std::string(p.name), std::string(p.value));
    }
    return true;
}

IniStatus IniAddSection(const std::string& file, const char* section) { return Store(file, section, nullptr, nullptr); }

IniStatus IniWriteStruct(const std::string& file, const char* section, const char* key, const void* data,
                         size_t size)
{
    // Null data is accepted for size 0, which stores just the checksum "00".
    if (!key || (!data && size > 0))
        return IniStatus::Refused;
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(2 * size + 2);
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) {
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 15];
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    text += hex[sum >> 4];
    text += hex[sum & 15];
    return Store(file, section, key, text.c_str());
}

} // namespace zeph::platform
