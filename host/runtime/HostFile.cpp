/*
 * Opens regular files for reading and transfers bytes at explicit positions, keeping its texts in
 * blocks of the file's owner context. FileInit has to come first: it sets up the context and the
 * error text that the open, read, write and seek operations require. FileClose ends one open and
 * leaves the object usable for the next, while FileDone also closes the context and makes later
 * operations refuse the object.
 */
#include "host/runtime/HostFile.h"

#include "platform/PathResolve.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace waymark {
namespace {

constexpr const char* kLongPathPrefix = "\\\\?\\";

bool IsReady(const HostFile* file)
{
    return file && file->state == kStateOpen && file->errorText;
}

// A message appended to the error text, followed by CR LF.
void AppendError(HostFile* file, const std::string& message)
{
    std::string line = message + "\r\n";
    const size_t used = std::strlen(file->errorText);
    // One byte is held back for the terminating zero: with 16380 bytes used, 3 more fit and the
    // rest of the line is dropped.
    const size_t room = kFileErrorTextSize - 1 - used;
    std::memcpy(file->errorText + used, line.data(), std::min(room, line.size()));
}

// A system error replaces the whole text.
void SystemError(HostFile* file, int error)
{
    std::memset(file->errorText, 0, kFileErrorTextSize);
    AppendError(file, std::strerror(error));
}

char* Store(HostFile* file, const std::string& text)
{
    return static_cast<char*>(OwnerAllocCopy(file->inUse, static_cast<uint32_t>(text.size() + 1), text.c_str()));
}

void FreePathTexts(HostFile* file)
{
    for (char** text : {&file->fullPath, &file->fileName, &file->folder}) {
        OwnerRelease(file->inUse, *text);
        *text = nullptr;
    }
}

bool SetPath(HostFile* file, const char* path)
{
    // Working on a copy lets the caller pass one of the file's own texts, which are released
    // further down.
    std::string p = path ? path : "";
    for (char& c : p) {
        if (c == '/')
            c = '\\';
    }
    const size_t last = p.rfind('\\');
    // A path needs a backslash after its first character. "/data/a.txt" gives the folder "\data\"
    // and the name "a.txt"; "a.txt" and "/a.txt" are refused, and the texts of the earlier path
    // then stay.
    if (last == std::string::npos || last == 0) {
        AppendError(file, "Invalid filename !\r\n");
        return false;
    }
    FreePathTexts(file);
    file->fullPath = Store(file, kLongPathPrefix + p);
    file->folder = Store(file, p.substr(0, last + 1));
    file->fileName = Store(file, p.substr(last + 1));
    return file->fullPath && file->folder && file->fileName;
}

} // namespace

void FileInit(HostFile* file)
{
    if (!file)
        return;
    *file = {};
    OwnerOpen(&file->context);
    // This points into the object itself, so an initialised HostFile must not be copied or moved:
    // the copy would still use the first one's context.
    file->inUse = &file->context;
    file->errorText = static_cast<char*>(OwnerAlloc(file->inUse, kFileErrorTextSize));
    file->state = kStateOpen;
}

void FileClose(HostFile* file)
{
    if (!file || !file->open)
        return;
    ::close(file->handle);
    file->handle = -1;
    file->open = false;
    file->readable = false;
    file->size = 0;
    file->position = 0;
}

void FileDone(HostFile* file)
{
    if (!file || file->state != kStateOpen)
        return;
    FileClose(file);
    OwnerClose(&file->context);
    *file = {};
    file->state = kStateClosed;
}

bool FileOpenRead(HostFile* file, const char* path)
{
    if (!IsReady(file))
        return false;
    if (file->open) {
        AppendError(file, std::string("File [") + (path ? path : "") + "] has already been opened!\r\n");
        return false;
    }
    if (!SetPath(file, path))
        return false;

    // The prefix belongs to the stored text only and is skipped before the path is resolved.
    const std::string fsPath = zeph::platform::ResolvePath(file->fullPath + std::strlen(kLongPathPrefix));
    // Non-blocking, so that a pipe or a device is refused below instead of
    // waiting for a writer; reads of a regular file are unaffected.
    const int handle = ::open(fsPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        SystemError(file, errno);
        return false;
    }
    struct stat st;
    if (fstat(handle, &st) != 0) {
        // The error is taken before the handle is closed, since close may change errno.
        SystemError(file, errno);
        ::close(handle);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SystemError(file, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        ::close(handle);
        return false;
    }
    file->readable = true;
    // Size and position are 32-bit fields, so a file of 4294967295 bytes is the largest accepted.
    if (st.st_size > 0xFFFFFFFF) {
        ::close(handle);
        file->readable = false;
        AppendError(file, "The FileSize exceeds the max value of 0xFFFFFFFF!");
        return false;
    }
    file->handle = handle;
    file->size = static_cast<uint32_t>(st.st_size);
    file->position = 0;
    file->open = true;
    return true;
}

uint32_t FileRead(HostFile* file, uint32_t position, uint32_t count, void* buffer)
{
    if (!IsReady(file) || !file->open || !file->readable || position >= file->size || !buffer || count == 0)
        return 0;
    // With size 100, position 90 and count 20, the count drops to 10. A base offset at or past the
    // end leaves nothing to read.
    const uint32_t at = std::max<uint32_t>(position, file->baseOffset);
    // Never asks for bytes past the end of the file.
    count = at < file->size ? std::min(count, file->size - at) : 0;
    uint32_t done = 0;
    while (done < count) {
        // pread leaves the handle's own offset alone, so the position field is the only one kept.
        // A short read continues the loop, an interrupted one is repeated, and 0 means that the
        // file has become shorter since it was opened.
        const ssize_t n = ::pread(file->handle, static_cast<char*>(buffer) + done, count - done, off_t{at} + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                SystemError(file, errno);
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    file->position = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{at} + done, file->size));
    return done;
}

uint32_t FileWrite(HostFile* file, uint32_t position, uint32_t count, const void* buffer)
{
    if (!IsReady(file) || !file->open || !file->writable || !buffer || count == 0)
        return 0;
    // The start is held at the end of the file, so a write never leaves a gap: with size 100,
    // position 150 becomes 100.
    const uint32_t at = std::min<uint32_t>(std::max<uint32_t>(position, file->baseOffset), file->size);
    uint32_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(file->handle, static_cast<const char*>(buffer) + done, count - done, off_t{at} + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                SystemError(file, errno);
            break;
        }
        done += static_cast<uint32_t>(n);
    }
    file->position = at + done;
    file->size = std::max(file->size, file->position);
    return done;
}

void FileSeek(HostFile* file, uint32_t position)
{
    if (!IsReady(file))
        return;
    // The size is applied last, so it wins over a base offset that lies past the end.
    file->position = std::min<uint32_t>(std::max<uint32_t>(position, file->baseOffset), file->size);
}

const char* FileErrorText(const HostFile* file)
{
    return file && file->errorText ? file->errorText : "";
}

} // namespace waymark
