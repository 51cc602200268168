// Replacing a whole file so that it is never seen half-written: the new
// content goes to a temporary file in the same folder, which is flushed to
// disk and then renamed over the old file. A failure at any step leaves the
// old file as it was. The INI writer and the project settings use it.
#pragma once

#include <string>

namespace zeph::platform {

// The file that writing `file` changes: the resolved path, with a symbolic
// link followed so that the link itself stays.
std::string WriteTargetOf(const std::string& file);

// Replaces the file (a path of this file system, as WriteTargetOf gives)
// with `content`, keeping an existing file's mode (a new file gets 0666
// minus the umask). False, and the old file unchanged, on any failure.
bool ReplaceFileContents(const std::string& path, const std::string& content);

} // namespace zeph::platform
