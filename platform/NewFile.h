// Files written on behalf of a page, a model, a project or a session peer:
// they are created new inside their folder and never reach another file
// through a symbolic link. Writers that take a file name (exporters,
// object streams) write into a private new file of the same folder, which
// then gets its name without ever replacing a file it must not.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace zeph::platform {

// Opens `path` for reading and writing as a new file (O_CREAT | O_EXCL |
// O_NOFOLLOW): -1 when a file or a link of that name exists or it cannot
// be made. `mode` goes through the umask.
int OpenNewFile(const char* path, mode_t mode = 0666);

enum class Replace {
    Never,       // only a name that does not exist yet
    RegularFile, // also over an existing plain file, never over a link
};

// Writes the file `name` (a single name, no folder) in `folder`: `write`
// gets the path of a new private file in that folder and answers whether
// it wrote it whole; the file then takes `name` as `replace` allows. False
// with `why` (and nothing left behind) when the name is no single name, the
// folder cannot be used, the name is taken, or the writer failed.
bool WriteNewFileIn(const std::string& folder, const std::string& name, Replace replace,
                    const std::function<bool(const std::string& path)>& write, std::string& why);

// The same for a numbered series (snapshots, movie frames): the first name
// `name_for(n)` with n from `next` on that is not taken gets the file, and
// `next` ends one past it. A taken name (an earlier run's file, or a link)
// is skipped, never replaced; after 10,000 taken names it gives up.
bool WriteNextNewFileIn(const std::string& folder, const std::function<std::string(int32_t)>& name_for,
                        int32_t& next, const std::function<bool(const std::string& path)>& write, std::string& why);

} // namespace zeph::platform
