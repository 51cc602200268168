/*
 * Finds files by reading a whole folder at once, sorting the matching names and handing them out
 * one by one. DFindFirst fills the record's pending list and calls DFindNext, which takes names
 * off it until one can be examined with stat. The directory is closed before the first result is
 * returned, so a record dropped halfway leaves nothing open. DFindFileOnPath runs the same search
 * for each folder and keeps the first hit.
 */
#include "support/FileSearch.h"

#include "platform/PathResolve.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace zephTypes {
namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

char Fold(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Wildcard match without regard to ASCII case: "*" any run, "?" one
// character; every other character (also "[") stands for itself.
bool MatchNoCase(const char* pattern, const char* name)
{
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && Fold(*pattern) == Fold(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // On a mismatch the last "*" takes one more character and matching resumes behind it.
            // For "*ab" and "aab", "b" fails against the second "a", so the star takes the first
            // "a" and the rest matches.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end of the name match an empty run.
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

// Leaves the record untouched when stat fails, as it does for a link whose target is gone.
bool Fill(DFindRecord& record, std::string path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return false;
    record.path = std::move(path);
    // Going through uint32_t keeps the low 32 bits, so a file of 3 GiB gives -1073741824.
    record.size = S_ISDIR(st.st_mode) ? -1 : static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
    record.handle = 0;
    return true;
}

} // namespace

bool DFindFirst(const char* pattern, DFindRecord& record)
{
    // The record is cleared before the pattern is copied, so pattern must not point into the
    // record itself.
    record = DFindRecord();
    record.pattern = pattern ? pattern : "";
    if (record.pattern.empty() || IsSeparator(record.pattern.back()))
        record.pattern += '*';
    if (zeph::platform::IsDrivePath(record.pattern))
        return false;

    size_t cut = record.pattern.find_last_of("\\/");
    size_t nameAt = cut == std::string::npos ? 0 : cut + 1;
    std::string name = record.pattern.substr(nameAt);
    // Without wildcards the one path is examined directly and no folder is listed.
    if (name.find_first_of("*?") == std::string::npos) {
        std::string path = zeph::platform::ResolvePath(record.pattern);
        return name != "." && name != ".." && Fill(record, std::move(path));
    }

    // "*.*" means every name, with or without a dot.
    if (name == "*.*")
        name = "*";
    std::string folder = zeph::platform::ResolvePath(record.pattern.substr(0, nameAt));
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return false;
    std::vector<std::string> found;
    while (const dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            MatchNoCase(name.c_str(), e->d_name))
            found.emplace_back(e->d_name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    // Kept in reverse, so that the next match comes off the back.
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        record.pending.push_back(folder + *it);
    return DFindNext(record);
}

bool DFindNext(DFindRecord& record)
{
    while (!record.pending.empty()) {
        std::string path = std::move(record.pending.back());
        record.pending.pop_back();
        // An entry that vanished since the folder was read is passed over.
        if (Fill(record, std::move(path)))
            return true;
    }
    DFindClose(record);
    return false;
}

void DFindClose(DFindRecord& record)
{
    record.handle = -1;
    record.pending.clear();
}

namespace {

bool FindOne(std::string& destination, const std::string& candidate)
{
    DFindRecord record;
    if (!DFindFirst(candidate.c_str(), record))
        return false;
    destination = record.path;
    DFindClose(record);
    return true;
}

} // namespace

bool DFindFileOnPath(std::string& destination, const char* name, const char* searchPath)
{
    // Cleared before the arguments are read, so neither name nor searchPath may point into
    // destination.
    destination.clear();
    if (!name || !*name)
        return false;
    if (!searchPath || !*searchPath)
        return FindOne(destination, name);

    std::string_view file(name);
    if (IsSeparator(file.front()) || file.find(':') != std::string_view::npos) {
        if (FindOne(destination, name))
            return true;
    }
    size_t cut = file.find_last_of("\\/");
    if (cut != std::string_view::npos)
        file.remove_prefix(cut + 1);
    if (file.empty())
        return false; // a folder name names no file

    std::string_view list(searchPath);
    for (;;) {
        size_t end = list.find_first_of(";,");
        // For the last folder end is npos, and substr takes all that is left. An empty folder
        // entry leaves the bare file name, which is looked up without a folder.
        std::string candidate(list.substr(0, end));
        if (!candidate.empty() && !IsSeparator(candidate.back()))
            candidate += '\\';
        candidate += file;
        if (FindOne(destination, candidate))
            return true;
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return false;
}

} // namespace zephTypes
