#include "core/stream/DFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/stream/FilePath.h"
#include "core/types/LittleEndian.h"
#include "platform/PathResolve.h"

using zephTypes::String;

namespace {

// write(2) on a pipe or socket whose reader is gone raises SIGPIPE, which
// ends a program that did not ask for it: the signal is held back for the
// call, and one that the call raised is taken away again, so that only the
// short or failed write (EPIPE) remains. A SIGPIPE that was pending before
// (from elsewhere) is left alone.
ssize_t WriteWithoutSigPipe(int fd, const void* data, size_t size)
{
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    const ssize_t put = ::write(fd, data, size);
    const int error = errno;
    // Raised also by a write that put part of its bytes before the reader
    // went (the next one then fails).
    sigemptyset(&pending);
    sigpending(&pending);
    if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = error;
    return put;
}

} // namespace

// ---- DFile ---------------------------------------------------------------------

DFile::~DFile() { Close(); }

bool DFile::OpenWith(const char* name, int flags)
{
    Close();
    if (!name || !*name || zeph::platform::IsDrivePath(name))
        return false;
    const std::string path = zeph::platform::ResolvePath(name);
    // A pipe opened for reading and writing would be a reader of itself:
    // with its reader gone, a writing would fill the pipe and wait for ever.
    // Written only, it fails at once when nobody reads (and later when the
    // reader goes).
    struct stat st;
    if ((flags & O_ACCMODE) == O_RDWR && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        flags = (flags & ~O_ACCMODE) | O_WRONLY;
    // Opening never waits: a pipe without a writer or a device would hold
    // the caller for ever. Reads and writes block as usual afterwards.
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    pipe_ = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    return true;
}

bool DFile::Open(const char* name, bool write) { return OpenWith(name, write ? O_RDWR : O_RDONLY); }

bool DFile::Create(const char* name, bool write)
{
    return OpenWith(name, (write ? O_RDWR : O_RDONLY) | O_CREAT | O_TRUNC);
}

bool DFile::Append(const char* name)
{
    if (!OpenWith(name, O_RDWR | O_CREAT))
        return false;
    ::lseek(fd_, 0, SEEK_END);
    return true;
}

bool DFile::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pipe_ = false;
    return true;
}

void DFile::BorrowHandle(int fd)
{
    fd_ = fd;
    struct stat st;
    pipe_ = fd >= 0 && ::fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

bool DFile::IsRegular() const
{
    struct stat st;
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
}

bool DFile::IsEOF() const { return fd_ < 0 || GetPos() >= GetSize(); }

bool DFile::Seek(int64_t distance) { return fd_ >= 0 && ::lseek(fd_, distance, SEEK_CUR) >= 0; }

bool DFile::SetPos(int64_t position) { return fd_ >= 0 && position >= 0 && ::lseek(fd_, position, SEEK_SET) >= 0; }

int64_t DFile::GetPos() const { return fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1; }

int64_t DFile::GetSize() const
{
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return 0;
    return st.st_size;
}

int32_t DFile::Read(void* buffer, int32_t count)
{
    if (fd_ < 0 || count <= 0)
        return 0;
    char* out = static_cast<char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd_, out + done, static_cast<size_t>(count - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

int32_t DFile::Write(const void* buffer, int32_t count)
{
    if (fd_ < 0 || count <= 0)
        return 0;
    const char* in = static_cast<const char*>(buffer);
    int32_t done = 0;
    while (done < count) {
        const ssize_t put = pipe_ ? WriteWithoutSigPipe(fd_, in + done, static_cast<size_t>(count - done))
                                  : ::write(fd_, in + done, static_cast<size_t>(count - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<int32_t>(put);
    }
    return done;
}

int32_t DFile::ReadInt()
{
    unsigned char b[4];
    if (Read(b, 4) != 4)
        return -1;
    return static_cast<int32_t>(zephTypes::GetU32LE(b));
}

bool DFile::ReadLine(String& line)
{
    char buffer[String::kMax];
    const int32_t got = Read(buffer, sizeof buffer);
    if (got <= 0) {
        line = "";
        return false;
    }
    int32_t length = 0;
    while (length < got && buffer[length] != '\n' && buffer[length] != '\r' && buffer[length] != 0)
        ++length;
    int32_t used = length;
    if (length < got) {
        used = length + 1;
        const char end = buffer[length];
        if (used < got && ((end == '\n' && buffer[used] == '\r') || (end == '\r' && buffer[used] == '\n')))
            ++used;
    }
    if (used < got)
        Seek(used - got);
    line = std::string(buffer, static_cast<size_t>(length)).c_str();
    return true;
}

int32_t DFile::WriteLine(const char* text)
{
    std::string out = text ? text : "";
    out += "\r\n";
    return Write(out.data(), static_cast<int32_t>(out.size()));
}

// ---- DFile_temp ----------------------------------------------------------------

std::string DFile_temp::TemporaryFolder()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

DFile_temp::DFile_temp(const char* prefix, const char* suffix)
{
    const std::string tail = suffix ? suffix : "";
    std::string path = TemporaryFolder() + "/" + (prefix ? prefix : "") + "XXXXXX" + tail;
    if (path.size() > static_cast<size_t>(String::kMax))
        return;
    // mkstemps makes the file with mode 0600 and never follows a name that
    // someone else put there first.
    const int fd = ::mkostemps(path.data(), static_cast<int>(tail.size()), O_CLOEXEC);
    if (fd < 0)
        return;
    BorrowHandle(fd);
    name_ = path.c_str();
}

DFile_temp::~DFile_temp() { Remove(); }

void DFile_temp::Remove()
{
    Close();
    if (!name_.IsEmpty())
        ::unlink(name_.c_str());
    name_ = "";
}

// ---- DFindFile -----------------------------------------------------------------

namespace {

// Windows patterns know only "*" and "?": a "[" is an ordinary character.
std::string FnmatchPattern(const char* pattern)
{
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        if (*p == '[')
            out += '\\';
        out += *p;
    }
    return out;
}

} // namespace

bool DFindFile::FindFirst(const char* search)
{
    Close();
    pattern = search ? search : "";
    const int length = pattern.Length();
    if (length == 0 || pattern.c_str()[length - 1] == '\\' || pattern.c_str()[length - 1] == '/')
        pattern += "*";
    const String folder = zephTypes::GetFolderPart(pattern);
    const std::string wanted = FnmatchPattern(zephTypes::GetFileNamePart(pattern));
    if (zeph::platform::IsDrivePath(folder.c_str()))
        return false;
    std::string dir_path = folder.IsEmpty() ? std::string(".") : zeph::platform::ResolvePath(folder.c_str());
    DIR* dir = ::opendir(dir_path.c_str());
    if (!dir)
        return false;
    const int dir_fd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* found = entry->d_name;
        if (std::strcmp(found, ".") == 0 || std::strcmp(found, "..") == 0)
            continue;
        if (::fnmatch(wanted.c_str(), found, FNM_CASEFOLD) != 0)
            continue;
        struct stat st;
        if (::fstatat(dir_fd, found, &st, 0) != 0)
            continue;
        const int32_t found_size =
            S_ISDIR(st.st_mode) ? -1 : static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
        matches_.push_back({found, found_size});
    }
    ::closedir(dir);
    if (matches_.empty())
        return false;
    // Directory order is arbitrary; results come in byte order of the names.
    std::sort(matches_.begin(), matches_.end(), [](const Match& a, const Match& b) { return a.name < b.name; });
    handle = 0;
    return Deliver();
}

bool DFindFile::Deliver()
{
    if (handle < 0 || handle >= static_cast<int32_t>(matches_.size())) {
        Close();
        return false;
    }
    const Match& m = matches_[static_cast<size_t>(handle)];
    name = zephTypes::GetFolderPart(pattern);
    name += m.name.c_str();
    size = m.size;
    return true;
}

bool DFindFile::FindNext()
{
    if (handle < 0)
        return false;
    ++handle;
    return Deliver();
}

void DFindFile::Close()
{
    matches_.clear();
    handle = -1;
}
