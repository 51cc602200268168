#include "core/render/XoCached.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "core/kernel/ZephEngine.h"
#include "core/stream/DFile.h"
#include "core/stream/FileStream.h"

ZEPH_IMPLEMENT_CLASS(XoCached, XoNamed, "Cached", "zeph")

namespace {

// The process-wide list of swap files on disk. The library removes what is
// left of them when it unloads; an object removes its own file earlier.
struct SwapFile {
    std::string name;
    dev_t device;
    ino_t inode;
};

// Removes the file only while the name still leads to the file we made.
void RemoveIfOurs(const SwapFile& file)
{
    struct stat info;
    if (lstat(file.name.c_str(), &info) == 0 && info.st_dev == file.device && info.st_ino == file.inode)
        unlink(file.name.c_str());
}

struct SwapFileList {
    std::mutex lock;
    std::vector<SwapFile> files;
    ~SwapFileList();
};

// Set once the list is gone at unload: objects destroyed later (held by
// other statics) must not touch it.
bool g_swap_list_gone = false;

SwapFileList& SwapFiles()
{
    static SwapFileList list;
    return list;
}

SwapFileList::~SwapFileList()
{
    for (const SwapFile& file : files)
        RemoveIfOurs(file);
    files.clear();
    g_swap_list_gone = true;
}

void ListSwapFile(const std::string& name, int fd)
{
    struct stat info;
    if (g_swap_list_gone || fstat(fd, &info) != 0)
        return;
    SwapFileList& list = SwapFiles();
    std::lock_guard<std::mutex> guard(list.lock);
    list.files.push_back({name, info.st_dev, info.st_ino});
}

// Takes the file off the list and removes it.
void RemoveSwapFileNamed(const std::string& name)
{
    if (g_swap_list_gone)
        return;
    SwapFileList& list = SwapFiles();
    std::lock_guard<std::mutex> guard(list.lock);
    for (auto it = list.files.begin(); it != list.files.end(); ++it)
        if (it->name == name) {
            RemoveIfOurs(*it);
            list.files.erase(it);
            return;
        }
}

// An object stream over an open descriptor of our own: reading and writing
// go through a private duplicate of it, so the caller may close its own
// descriptor at any time without the stream touching another file.
class DescriptorStream : public XoFileStreamReader {
public:
    DescriptorStream(int fd, const std::string& name) : fd_(dup(fd)), name_(name)
    {
        if (fd_ >= 0)
            fcntl(fd_, F_SETFD, FD_CLOEXEC);
    }
    ~DescriptorStream() override
    {
        if (IsWriting())
            CloseStream();
        StopReading();
        if (fd_ >= 0)
            close(fd_);
    }

    bool OpenFile(const char*) override
    {
        pos_ = 0;
        return fd_ >= 0;
    }
    bool CreateFile(const char*) override
    {
        pos_ = 0;
        failed_ = false;
        return fd_ >= 0 && ftruncate(fd_, 0) == 0;
    }
    void CloseFile() override {}

    const char* GetCurrentURL() const override { return name_.c_str(); }
    int64_t GetCurrentPosition() const override { return pos_; }
    int32_t ReadBlock(void* buffer, int32_t count) override
    {
        if (fd_ < 0 || count <= 0)
            return 0;
        int32_t done = 0;
        while (done < count) {
            const ssize_t n = pread(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done), pos_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<int32_t>(n);
            pos_ += n;
        }
        return done;
    }
    bool WriteBlock(const void* buffer, int32_t count) override
    {
        if (fd_ < 0 || count < 0)
            return false;
        int32_t done = 0;
        while (done < count) {
            const ssize_t n =
                pwrite(fd_, static_cast<const char*>(buffer) + done, static_cast<size_t>(count - done), pos_);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                failed_ = true;
                return false;
            }
            done += static_cast<int32_t>(n);
            pos_ += n;
        }
        return true;
    }
    bool SeekBy(int64_t distance) override
    {
        if (pos_ + distance < 0)
            return false;
        pos_ += distance;
        return true;
    }

    bool Failed() const { return failed_ || fd_ < 0; }

private:
    int fd_;
    std::string name_;
    int64_t pos_ = 0;
    bool failed_ = false;
};

// Write mask of a swap file: the object's data chunks (0x10) and the bits
// that the object-file writer interprets.
constexpr uint32_t kSwapWriteMask = 0x111;

} // namespace

XoCached::XoCached(const char* name)
{
    if (name && *name)
        SetName(name);
}

XoCached::~XoCached() { RemoveSwapFile(); }

void XoCached::DoAddProperties()
{
    XoNamed::DoAddProperties();
    AddPropertyRO("Swapped")->_Set(static_cast<const bool&>(swapped_));
    AddPropertyRO("Locked")->_Set(static_cast<const int&>(lock_count_));
    AddPropertyRO("Cached")->_Set(static_cast<const bool&>(cached_));
    AddPropertyRO("FrameID_Used")->_SetDWord(static_cast<const uint32_t&>(last_used_));
}

void XoCached::Invalidate()
{
    if (cached_ && swapped_)
        RemoveSwapFile();
    RemoveRestorePoint();
    XoNamed::Invalidate();
}

bool XoCached::Lock()
{
    if (!_CacheData())
        return false;
    ++lock_count_;
    return true;
}

bool XoCached::TryLock()
{
    if (!cached_)
        return false;
    ++lock_count_;
    return true;
}

uint32_t XoCached::GetIdle() const { return zeph_GetFrameID() - last_used_; }

void XoCached::_SetUsed() { last_used_ = zeph_GetFrameID(); }

bool XoCached::_CacheData()
{
    if (cached_) {
        _SetUsed();
        return true;
    }
    if (swapped_ && !SwapFromFile() && swapped_)
        RemoveSwapFile();
    // Even after a swap read: a subclass that took its data there forgot its
    // restore point, so this answers false then.
    if (!RestoreFileData() && !cached_ && !DoCache())
        return false;
    cached_ = true;
    _SetUsed();
    return true;
}

bool XoCached::_CreateData()
{
    if (lock_count_ > 0)
        return false;
    cached_ = true;
    Invalidate();
    ++lock_count_;
    return true;
}

bool XoCached::_RemoveData()
{
    if (lock_count_ > 0)
        return false;
    if (cached_) {
        cached_ = false;
        Invalidate();
    }
    RemoveRestorePoint();
    ++lock_count_;
    return true;
}

bool XoCached::Flush()
{
    if (lock_count_ > 0)
        return false;
    if (!cached_)
        return true;
    if (swappable_ && !swapped_ && !SwapToFile()) {
        swappable_ = false;
        return false;
    }
    DoFlush();
    cached_ = false;
    return true;
}

bool XoCached::SwapToFile()
{
    std::string name = DFile_temp::TemporaryFolder() + "/ZEPHXXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    swap_fd_ = fd;
    swap_name_ = name;
    ListSwapFile(name, fd);

    // The swap write names the swap file as the restore point; the data
    // comes back from the file only through the kept descriptor, never by
    // opening that name again.
    const std::string url_before = GetRestoreURL() ? GetRestoreURL() : "";
    const int64_t pos_before = GetRestorePosition();
    bool ok;
    {
        DescriptorStream stream(swap_fd_, swap_name_);
        stream.SetLevelOfDetail(kSwapWriteMask);
        ok = stream.CreateStream(swap_name_.c_str());
        if (ok) {
            stream.WriteObjectData(this);
            ok = stream.CloseStream() && !stream.Failed();
        }
    }
    const char* url_after = GetRestoreURL();
    if ((url_after ? url_after : "") != url_before || GetRestorePosition() != pos_before)
        RemoveRestorePoint();

    struct stat info;
    if (ok && fstat(swap_fd_, &info) == 0 && info.st_size > 0) {
        swap_size_ = info.st_size;
        swapped_ = true;
        return true;
    }
    // A file begun and not finished goes.
    swapped_ = true;
    RemoveSwapFile();
    return false;
}

bool XoCached::SwapFromFile()
{
    struct stat info;
    // Only the file this object wrote, whole.
    if (swap_fd_ < 0 || fstat(swap_fd_, &info) != 0 || info.st_size != swap_size_)
        return false;
    DescriptorStream stream(swap_fd_, swap_name_);
    return stream.ReadSendDataTo(swap_name_.c_str(), this);
}

void XoCached::RemoveSwapFile()
{
    if (!swapped_)
        return;
    swapped_ = false;
    if (swap_fd_ >= 0) {
        RemoveSwapFileNamed(swap_name_);
        close(swap_fd_);
        swap_fd_ = -1;
    }
    swap_size_ = 0;
}

std::vector<std::string> XoCached::GetSwapFiles()
{
    if (g_swap_list_gone)
        return {};
    SwapFileList& list = SwapFiles();
    std::lock_guard<std::mutex> guard(list.lock);
    std::vector<std::string> names;
    for (const SwapFile& file : list.files)
        names.push_back(file.name);
    return names;
}
