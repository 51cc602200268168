#include "core/kernel/OutOfMemory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/types/LittleEndian.h"
#include "platform/DebugOutput.h"
#include "platform/MessageBox.h"

// The core replaces the global allocation functions so that its handler
// learns the size of the failed request (the standard new handler is told
// nothing). They follow the standard protocol: call the installed handler
// and retry; the core's handler never returns, so it never loops.
namespace {
thread_local size_t t_failed_size = 0;

// Tries `allocate` until it gives a block, telling the handler the size of
// each failed request.
template <class Allocate>
void* AllocateOrHandle(std::size_t size, Allocate allocate)
{
    if (size == 0)
        size = 1;
    for (;;) {
        if (void* p = allocate(size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        t_failed_size = size;
        handler();
    }
}
} // namespace

ZEPH_EXPORT void* operator new(std::size_t size)
{
    return AllocateOrHandle(size, [](std::size_t n) { return std::malloc(n); });
}

ZEPH_EXPORT void* operator new[](std::size_t size) { return ::operator new(size); }

// The aligned forms too, so that the handler never reports a stale size.
// posix_memalign's blocks go back with free, as the library's delete does.
ZEPH_EXPORT void* operator new(std::size_t size, std::align_val_t alignment)
{
    size_t align = static_cast<size_t>(alignment);
    if (align < sizeof(void*))
        align = sizeof(void*);
    return AllocateOrHandle(size, [align](std::size_t n) {
        void* p = nullptr;
        return posix_memalign(&p, align, n) == 0 ? p : nullptr;
    });
}

ZEPH_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return ::operator new(size, alignment);
}

namespace zeph {

namespace {

std::new_handler g_previous = nullptr;
bool g_installed = false;

void CoreNewHandler()
{
    HandleOutOfMemory(t_failed_size);
    throw std::bad_alloc();
}

// glibc offers no check of a heap's consistency after the fact.
bool HeapIsDamaged() { return false; }

// The map images: 8 bits per pixel, 1024 x 512 pixels, one pixel per
// 4096-byte page of the lower 2 GB of the address space.
constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 512;
constexpr uint32_t kPixelBytes = kWidth * kHeight;
constexpr uint32_t kHeaderBytes = 14 + 40 + 256 * 4;
constexpr uint64_t kPage = 4096;
constexpr uint64_t kMapEnd = uint64_t(kPixelBytes) * kPage; // 2 GB

// Static: the maps are written when the heap has nothing left.
unsigned char g_pixels[kPixelBytes];
char g_folder[512];

// Windows page protections, which the pixel values are made of.
constexpr uint32_t kNoAccess = 0x01, kReadOnly = 0x02, kReadWrite = 0x04, kExecute = 0x10,
                   kExecuteRead = 0x20, kExecuteReadWrite = 0x40;
constexpr uint32_t kMemCommit = 0x1000, kMemReserve = 0x2000, kMemFree = 0x10000;

uint32_t Protection(bool r, bool w, bool x)
{
    if (x)
        return w ? kExecuteReadWrite : (r ? kExecuteRead : kExecute);
    if (w)
        return kReadWrite;
    return r ? kReadOnly : kNoAccess;
}

unsigned char PixelValue(uint32_t protect, bool reserved)
{
    uint32_t low = 0;
    while (low < 32 && !(protect & (1u << low)))
        ++low;
    if (low == 32)
        low = 0;
    uint32_t v = low * 32 | protect;
    if (reserved)
        v = (v & ~0x80u) | 0x40u;
    else
        v = (v & ~0x40u) | 0x80u;
    return static_cast<unsigned char>((v >> 6) & 0xFF);
}

void Fill(uint64_t from, uint64_t to, unsigned char value, bool combine)
{
    if (from >= kMapEnd)
        return;
    if (to > kMapEnd)
        to = kMapEnd;
    for (uint64_t page = from / kPage; page < (to + kPage - 1) / kPage; ++page) {
        if (combine)
            g_pixels[page] |= value;
        else
            g_pixels[page] = value;
    }
}

bool WriteAll(int fd, const unsigned char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes g_pixels as "<folder>/<name>"; a file that cannot be made is skipped.
bool WriteImage(const char* name)
{
    char path[600];
    std::snprintf(path, sizeof path, "%s/%s", g_folder, name);
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_DSYNC, 0600);
    if (fd < 0)
        return false;
    unsigned char header[kHeaderBytes] = {};
    header[0] = 'B';
    header[1] = 'M';
    zephTypes::PutU32LE(header + 2, kHeaderBytes + kPixelBytes);
    zephTypes::PutU32LE(header + 10, kHeaderBytes);
    unsigned char* info = header + 14;
    zephTypes::PutU32LE(info + 0, 40);
    zephTypes::PutU32LE(info + 4, kWidth);
    zephTypes::PutU32LE(info + 8, kHeight);
    zephTypes::PutU16LE(info + 12, 1);
    zephTypes::PutU16LE(info + 14, 8);
    zephTypes::PutU32LE(info + 20, kPixelBytes);
    unsigned char* palette = info + 40;
    for (uint32_t r = 0; r < 8; ++r) {
        for (uint32_t g = 0; g < 8; ++g) {
            for (uint32_t b = 0; b < 4; ++b) {
                unsigned char* entry = palette + 4 * (r * 32 + g * 4 + b);
                entry[0] = static_cast<unsigned char>(85 * b);
                entry[1] = static_cast<unsigned char>(36 * g);
                entry[2] = static_cast<unsigned char>(36 * r);
            }
        }
    }
    const bool ok = WriteAll(fd, header, sizeof header) && WriteAll(fd, g_pixels, sizeof g_pixels);
    close(fd);
    return ok;
}

// One line of /proc/self/maps: the range, the permissions and the name.
struct Region {
    uint64_t start = 0, end = 0;
    bool r = false, w = false, x = false;
    const char* name = "";
};

bool ParseRegion(char* line, Region& out)
{
    char perms[8] = {};
    int name_at = 0;
    unsigned long long start = 0, end = 0;
    if (std::sscanf(line, "%llx-%llx %7s %*s %*s %*s %n", &start, &end, perms, &name_at) < 3)
        return false;
    out.start = start;
    out.end = end;
    out.r = perms[0] == 'r';
    out.w = perms[1] == 'w';
    out.x = perms[2] == 'x';
    out.name = name_at > 0 ? line + name_at : "";
    return true;
}

// Calls `each` for every region of /proc/self/maps, reading through a fixed
// buffer (no heap). False when the file cannot be read.
template <class F>
bool ForEachRegion(F each)
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    static char buf[16384];
    size_t have = 0;
    for (;;) {
        const ssize_t n = read(fd, buf + have, sizeof buf - 1 - have);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
        buf[have] = 0;
        char* line = buf;
        while (char* nl = std::strchr(line, '\n')) {
            *nl = 0;
            Region region;
            if (ParseRegion(line, region))
                each(region);
            line = nl + 1;
        }
        have = static_cast<size_t>(buf + have - line);
        std::memmove(buf, line, have);
        if (have == sizeof buf - 1)
            have = 0; // a line longer than the buffer: drop it
    }
    close(fd);
    return true;
}

void DebugRegion(uint64_t base, uint64_t size, uint32_t state)
{
    char line[96];
    std::snprintf(line, sizeof line, "0x%08" PRIX64 " %" PRIu64 " 0x%08" PRIX32 "\n", base, size ? size : kPage, state);
    platform::DebugOutput(line);
}

bool WriteAddressMap()
{
    std::memset(g_pixels, 0, sizeof g_pixels);
    uint64_t next = 0; // start of the free range before the next region
    const bool read = ForEachRegion([&](const Region& region) {
        if (region.start >= kMapEnd)
            return;
        if (region.start > next)
            DebugRegion(next, region.start - next, kMemFree);
        // An inaccessible mapping only holds address space: reserved.
        const bool reserved = !region.r && !region.w && !region.x;
        const uint64_t end = region.end < kMapEnd ? region.end : kMapEnd;
        DebugRegion(region.start, end - region.start, reserved ? kMemReserve : kMemCommit);
        Fill(region.start, end, PixelValue(Protection(region.r, region.w, region.x), reserved), false);
        next = end;
    });
    if (!read)
        return false;
    if (next < kMapEnd)
        DebugRegion(next, kMapEnd - next, kMemFree);
    return WriteImage("virtdump.bmp");
}

bool WriteHeapMap()
{
    std::memset(g_pixels, 0, sizeof g_pixels);
    uint32_t k = 0;
    ForEachRegion([&](const Region& region) {
        if (std::strcmp(region.name, "[heap]") != 0)
            return;
        Fill(region.start, region.end, static_cast<unsigned char>(k), true);
        ++k;
    });
    return WriteImage("heapdump.bmp");
}

} // namespace

void InstallOutOfMemoryHandler()
{
    if (g_installed)
        return;
    g_previous = std::set_new_handler(CoreNewHandler);
    g_installed = true;
}

void RemoveOutOfMemoryHandler()
{
    if (!g_installed)
        return;
    std::set_new_handler(g_previous);
    g_previous = nullptr;
    g_installed = false;
}

const char* MemoryDumpFolder()
{
    // Made again when it was removed since (a test cleaning up after itself).
    struct stat st {};
    if (g_folder[0] && lstat(g_folder, &st) != 0)
        g_folder[0] = 0;
    if (!g_folder[0]) {
        const char* tmp = std::getenv("TMPDIR");
        if (!tmp || !*tmp)
            tmp = "/tmp";
        char pattern[sizeof g_folder];
        const int n = std::snprintf(pattern, sizeof pattern, "%s/zeph-memdump-XXXXXX", tmp);
        if (n > 0 && static_cast<size_t>(n) < sizeof pattern && mkdtemp(pattern))
            std::memcpy(g_folder, pattern, static_cast<size_t>(n) + 1);
    }
    return g_folder;
}

bool WriteMemoryMaps()
{
    if (!*MemoryDumpFolder())
        return false;
    const bool virt = WriteAddressMap();
    const bool heap = WriteHeapMap();
    return virt && heap;
}

zephTypes::String OutOfMemoryText(size_t bytes)
{
    const char* cause = HeapIsDamaged() ? "probable heap corruption."
                        : bytes > 100000000 ? "probable streaming error."
                                            : "out of memory.";
    return zephTypes::String::Format("Failed to allocate %zu bytes: %s", bytes, cause);
}

bool HandleOutOfMemory(size_t bytes)
{
    WriteMemoryMaps();
    const zephTypes::String text = OutOfMemoryText(bytes);
    platform::MessageBox("Memory Error", text.c_str(), platform::kMbOk);
    return false;
}

} // namespace zeph
