/*
 * Replaces a file by writing a temporary file beside it and renaming that over the target. Callers
 * first pass a path through WriteTargetOf, because a rename onto a symbolic link would replace the
 * link itself.
 */
#include "platform/AtomicFile.h"

#include "platform/PathResolve.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zeph::platform {
namespace {

mode_t CurrentUmask()
{
    // Read, not set: umask() would change it for every thread for a moment.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The number is octal: 0022 after the six-character label gives 022, and a new file then
        // gets 0666 & ~022 = 0644.
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // A signal may interrupt a write, which is then repeated; a short write continues from the
        // new offset.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::string WriteTargetOf(const std::string& file)
{
    std::string path = ResolvePath(file);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    return path;
}

bool ReplaceFileContents(const std::string& path, const std::string& content)
{
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    // It must be in the target's folder, since rename cannot cross file systems.
    std::string temp = dir + "/ZEPHXXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    struct stat st;
    const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    // mkstemp creates the file with mode 0600, hence fchmod. The flush comes before the rename, so
    // the new name does not appear ahead of its data.
    bool ok = WriteAll(fd, content) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Flushes the folder entry too; a failure here is ignored because the replacement has already
    // happened.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace zeph::platform
