/*
 * Finds the real spelling of a path written for a case-insensitive system. ResolvePath turns the
 * separators, returns the path if it exists, and otherwise rebuilds it from the left, looking up
 * each missing component in the folder resolved so far.
 */
#include "platform/PathResolve.h"

#include "platform/NoCase.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zeph::platform {
namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat, so a link whose target is missing still counts as an entry.
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` that equals `name` without regard to case, or "".
std::string FindNoCase(const std::string& dir, std::string_view name)
{
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d)
        return {};
    std::string best;
    while (const dirent* e = readdir(d)) {
        // readdir has no fixed order; taking the lowest name makes the answer the same every time.
        if (EqualNoCase(e->d_name, name) && (best.empty() || std::strcmp(e->d_name, best.c_str()) < 0))
            best = e->d_name;
    }
    closedir(d);
    return best;
}

} // namespace

bool IsDrivePath(std::string_view path)
{
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'));
}

std::string ResolvePath(std::string_view path)
{
    if (path.empty() || IsDrivePath(path))
        return std::string(path);
    std::string p(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (Exists(p))
        return p;

    std::vector<std::string_view> parts;
    std::string_view rest(p);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (!part.empty())
            parts.push_back(part);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }

    std::string out = p[0] == '/' ? "/" : "";
    bool matching = true;
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string_view part = parts[i];
        if (i > 0)
            out += '/';
        if (matching && part != "." && part != ".." && !Exists(out + std::string(part))) {
            std::string found = FindNoCase(out, part);
            if (!found.empty()) {
                out += found;
                continue;
            }
            // Nothing below a missing folder can be looked up. With only "data" present,
            // "Data\New\a.txt" becomes "data/New/a.txt".
            matching = false;
        }
        out += part;
    }
    // Splitting dropped the trailing slash along with the empty parts, so it is put back here.
    if (p.back() == '/' && out.back() != '/')
        out += '/';
    return out;
}

} // namespace zeph::platform
