/*
 * Creates files so that a name already in use, or a symbolic link planted there, is not written
 * through. WriteNewFileIn opens the folder, checks the target name, makes an empty private file
 * beside it, lets the caller's writer fill that by path and only then moves it to the final name.
 * Failure after the private file exists removes it again. WriteNextNewFileIn picks a free name
 * from a series and hands it to the same steps.
 */
#include "platform/NewFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace zeph::platform {
namespace {

// A NUL is refused as well as a slash, since the system calls take C strings and would see only
// the part before it.
bool IsSingleName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// A private name beside the file's own, with its extension kept last
// (writers may choose the format by it): ".<stem>.<random><extension>".
std::string PrivateName(const std::string& name)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char number[20];
    std::snprintf(number, sizeof number, ".%016llx", static_cast<unsigned long long>(random()));
    // A leading dot starts no extension: ".profile" is all stem, while "shot.tar.gz" splits into
    // "shot.tar" and ".gz".
    const size_t dot = name.find_last_of('.');
    const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    const std::string stem = name.substr(0, name.size() - extension.size());
    // At most 1 + 180 + 17 + 20 = 218 bytes, which stays below the usual limit of 255 for a file
    // name.
    return "." + stem.substr(0, 180) + number + extension.substr(0, 20);
}

// Gives the private file its name without replacing anything: renameat2
// with RENAME_NOREPLACE, or, where the file system lacks it, a hard link
// (which never replaces either) and the private name removed.
bool PublishNew(int dir, const std::string& from, const std::string& to)
{
    if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean that the flag or the call is not supported. Others, EEXIST above
    // all, go back to the caller in errno.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0)
        return false;
    ::unlinkat(dir, from.c_str(), 0);
    return true;
}

} // namespace

int OpenNewFile(const char* path, mode_t mode)
{
    if (!path || !*path)
        return -1;
    return ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool WriteNewFileIn(const std::string& folder, const std::string& name, Replace replace,
                    const std::function<bool(const std::string& path)>& write, std::string& why)
{
    if (!IsSingleName(name)) {
        why = "not a single file name";
        return false;
    }
    // Checking, creating, renaming and removing all work relative to this descriptor, so they stay
    // in one folder even if its path is renamed meanwhile.
    const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        why = "the folder cannot be opened";
        return false;
    }
    struct stat existing {};
    // Links are not followed, so a dangling one counts as existing and is refused below, as is a
    // folder even with RegularFile.
    const bool exists = ::fstatat(dir, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && (replace == Replace::Never || !S_ISREG(existing.st_mode))) {
        ::close(dir);
        why = S_ISLNK(existing.st_mode) ? "a link of that name exists" : "a file of that name exists";
        return false;
    }
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = PrivateName(name);
        // O_EXCL makes a name clash fail, and the next attempt draws another number. The umask
        // applies to 0666, so the finished file has ordinary permissions.
        fd = ::openat(dir, temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        ::close(dir);
        why = std::string("cannot create a file in the folder: ") + std::strerror(errno);
        return false;
    }
    ::close(fd);
    const std::string base = folder.empty() ? std::string() : (folder.back() == '/' ? folder : folder + "/");
    bool ok = write(base + temp);
    if (!ok) {
        why = "the file could not be written";
    } else {
        // Replacing renames over the name itself: a link put there since
        // the check above is replaced, never followed.
        ok = replace == Replace::Never ? PublishNew(dir, temp, name)
                                       : ::renameat(dir, temp.c_str(), dir, name.c_str()) == 0;
        // Reads the errno of the failed rename or link, so it has to come before the clean-up
        // calls below.
        if (!ok)
            why = errno == EEXIST ? "a file of that name exists" : std::string("cannot name the file: ") + std::strerror(errno);
    }
    if (!ok)
        ::unlinkat(dir, temp.c_str(), 0);
    ::close(dir);
    return ok;
}

bool WriteNextNewFileIn(const std::string& folder, const std::function<std::string(int32_t)>& name_for,
                        int32_t& next, const std::function<bool(const std::string& path)>& write, std::string& why)
{
    const std::string base = folder.empty() ? std::string() : (folder.back() == '/' ? folder : folder + "/");
    for (int tries = 0; tries < 10000; ++tries) {
        // Counted up before the outcome is known: with 3 and 4 taken, 5 is tried and `next` is 6
        // even if the writer fails.
        const std::string name = name_for(next++);
        struct stat taken {};
        if (::lstat((base + name).c_str(), &taken) == 0)
            continue;
        return WriteNewFileIn(folder, name, Replace::Never, write, why);
    }
    why = "every name of the series is taken";
    return false;
}

} // namespace zeph::platform
