// The path resolver: turns a path that comes from a file, a setting or a
// command into a path of this file system. Projects are authored on
// case-insensitive file systems with "\" separators, so both separators are
// accepted and names are matched without regard to case where the exact
// name does not exist.
#pragma once

#include <string>
#include <string_view>

namespace zeph::platform {

// Separators become "/". When the path exists as written it is returned as
// is; otherwise each component that does not exist exactly is replaced by an
// entry of its folder that matches it without regard to ASCII case (the
// lowest name in byte order when several do). From the first component that
// matches nothing on, the rest is kept as written, so the result can name a
// file that is about to be created. Drive-letter paths are returned
// unchanged (see IsDrivePath). An empty path stays empty.
std::string ResolvePath(std::string_view path);

// True for "c:", "c:\..." and "c:relative": a path that names a drive, which
// has no meaning on this system; the caller decides what to do with it.
bool IsDrivePath(std::string_view path);

} // namespace zeph::platform
