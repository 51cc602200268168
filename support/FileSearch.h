// File search: find-first over a name or a wildcard pattern, and the search
// for a file along a list of folders. Names are matched without regard to
// case and both "\" and "/" are separators, because projects are authored
// on case-insensitive file systems.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zephTypes {

// The result of find-first for one pattern.
struct DFindRecord {
    std::string path;    // the folder of the pattern followed by the found name
    int32_t size = -1;   // -1 for a directory, else the low 32 bits of the file size
    std::string pattern; // as searched ("*" appended to a folder)
    int32_t handle = -1; // -1 when closed; nothing stays open between calls
    // The matches DFindNext has still to give, in order (wildcard patterns).
    std::vector<std::string> pending;
};

// Finds the first entry matching `pattern`: a path whose last component may
// hold the wildcards "*" and "?"; an empty pattern or one ending with "\" or
// "/" gets "*" appended. Among several matches the lowest name in byte
// order wins ("." and ".." are never found). The found path is the resolved
// folder (real separators and case) followed by the found name. Drive-letter
// patterns find nothing. False, with the handle -1, when nothing matches.
bool DFindFirst(const char* pattern, DFindRecord& record);
// The next match of the record's pattern, in the same order; false (and the
// record closed) when there is none.
bool DFindNext(DFindRecord& record);
void DFindClose(DFindRecord& record);

// Finds `name` along `searchPath` (folders separated by ";" or ","); writes
// the found path to `destination`, or "" when nothing is found. Without a
// search path the name itself is looked up. A name that begins with "\" or
// "/" or contains ":" is first looked up as it is; otherwise, and when that
// fails, only its last component is looked up in each folder in order.
bool DFindFileOnPath(std::string& destination, const char* name, const char* searchPath);

} // namespace zephTypes
