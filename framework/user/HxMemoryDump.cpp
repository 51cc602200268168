/*
 * Turns two system reports about the running process into bar pictures 512 pixels wide.
 * ReadAddressSpace and ReadHeapInfo fetch the texts, while DrawAddressSpace and DrawHeaps only
 * parse the text they are given, so they also work on a stored sample. Both drawers first collect
 * their records, then size the picture with Blank, then paint one row per record with Bar. The
 * parsing is plain text search, tied to the layout of the two formats.
 */
#include "framework/user/HxMemoryDump.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace hxcommands {
namespace {

using zephTypes::Color32;
using zephTypes::DBitmap;

constexpr int32_t kWidth = 512;
constexpr int32_t kMapRow = 2;
constexpr int32_t kHeapRow = 8;
// Pictures stay below this many rows, whatever the process holds.
constexpr int32_t kMaxRows = 4096;

struct Mapping {
    uint64_t size = 0;
    bool read = false, write = false, exec = false, shared = false, file = false;
};

// At least one pixel row is created, so an empty record list still yields a valid picture.
std::unique_ptr<DBitmap> Blank(int32_t rows, int32_t row_height)
{
    auto picture = std::make_unique<DBitmap>();
    picture->Create(kWidth, std::max(1, rows * row_height), Color32(0xFF000000u));
    return picture;
}

void Bar(DBitmap& picture, int32_t row, int32_t height, int32_t from, int32_t to, Color32 colour)
{
    if (to <= from)
        return;
    const int32_t top = row * height;
    picture.FillRect(zephTypes::DRectI(from, top, std::min(to, kWidth) - 1, top + height - 1), colour);
}

// The number after `name="` in the text from `at`, within `end`.
uint64_t Attribute(const std::string& text, size_t at, size_t end, const char* name)
{
    const std::string key = std::string(name) + "=\"";
    const size_t found = text.find(key, at);
    // A match at or past the end belongs to a later tag and counts as missing, which reads as 0.
    if (found == std::string::npos || found >= end)
        return 0;
    return std::strtoull(text.c_str() + found + key.size(), nullptr, 10);
}

// Free and held bytes of one <heap> block or of the closing totals: the
// "fast" and "rest" totals are free, "current" system memory is held.
void HeapFigures(const std::string& text, size_t at, size_t end, uint64_t& free_bytes, uint64_t& held)
{
    free_bytes = 0;
    held = 0;
    for (size_t tag = text.find('<', at); tag != std::string::npos && tag < end; tag = text.find('<', tag + 1)) {
        // Attributes are accepted only before this tag's own ">". A failed find gives npos, which
        // is not below close, so it fails the same tests.
        const size_t close = std::min(text.find('>', tag), end);
        if (text.compare(tag, 7, "<total ") == 0 &&
            (text.find("type=\"fast\"", tag) < close || text.find("type=\"rest\"", tag) < close))
            free_bytes += Attribute(text, tag, close, "size");
        else if (text.compare(tag, 8, "<system ") == 0 && text.find("type=\"current\"", tag) < close)
            held = Attribute(text, tag, close, "size");
    }
}

} // namespace

std::unique_ptr<DBitmap> DrawAddressSpace(const std::string& maps)
{
    std::vector<Mapping> mappings;
    std::istringstream in(maps);
    for (std::string line; std::getline(in, line) && static_cast<int32_t>(mappings.size()) < kMaxRows / kMapRow;) {
        unsigned long long begin = 0, end = 0;
        char perms[8] = {};
        unsigned long long offset = 0;
        char device[32] = {};
        unsigned long long inode = 0;
        // The range and the permissions must be there; the later fields may be missing, and then
        // inode stays 0 and the mapping counts as having no file. The widths 7 and 31 leave room
        // for the terminator.
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %llx %31s %llu", &begin, &end, perms, &offset, device,
                        &inode) < 3 ||
            end < begin)
            continue;
        Mapping m;
        m.size = end - begin;
        m.read = perms[0] == 'r';
        m.write = perms[1] == 'w';
        m.exec = perms[2] == 'x';
        m.shared = perms[3] == 's';
        m.file = inode != 0;
        mappings.push_back(m);
    }
    auto picture = Blank(static_cast<int32_t>(mappings.size()), kMapRow);
    for (size_t i = 0; i < mappings.size(); ++i) {
        const Mapping& m = mappings[i];
        // 4 KB gives 12 - 11 = 1 step, 16 pixels; 1 MB gives 20 - 11 = 9 steps, 144 pixels. Size 0
        // is kept away from the logarithm, and the clamp leaves at least one pixel.
        const double steps = m.size > 0 ? std::log2(static_cast<double>(m.size)) - 11.0 : 0.0;
        const int32_t length = std::clamp(static_cast<int32_t>(steps * 16.0), 1, kWidth);
        // Missing permissions use 0x20 instead of 0, so a mapping with none of them still stands
        // out from the black background.
        const uint8_t on = m.shared ? 0xFF : 0xC0;
        const Color32 colour(0xFF, m.read ? on : 0x20, m.write ? on : 0x20, m.exec ? on : 0x20);
        Bar(*picture, static_cast<int32_t>(i), kMapRow, 0, length, colour);
        if (m.file)
            Bar(*picture, static_cast<int32_t>(i), kMapRow, 0, 2, Color32(0xFF808080u));
    }
    return picture;
}

std::unique_ptr<DBitmap> DrawHeaps(const std::string& info)
{
    struct Heap {
        uint64_t free_bytes, held;
    };
    std::vector<Heap> heaps;
    size_t last_end = 0;
    for (size_t at = info.find("<heap "); at != std::string::npos && heaps.size() < kMaxRows / kHeapRow;
         at = info.find("<heap ", at + 1)) {
        const size_t end = info.find("</heap>", at);
        if (end == std::string::npos)
            break;
        Heap heap{};
        HeapFigures(info, at, end, heap.free_bytes, heap.held);
        heaps.push_back(heap);
        last_end = end;
    }
    Heap all{};
    // The closing totals are read from after the last complete block, so the arenas' own totals
    // are not added again. Without any block this is the whole text.
    HeapFigures(info, last_end, info.size(), all.free_bytes, all.held);
    heaps.push_back(all);

    // Starting at 1 keeps the division below valid when nothing is held. The closing totals are in
    // the list too and take part in the maximum.
    uint64_t largest = 1;
    for (const Heap& heap : heaps)
        largest = std::max(largest, heap.held);
    auto picture = Blank(static_cast<int32_t>(heaps.size()), kHeapRow);
    for (size_t i = 0; i < heaps.size(); ++i) {
        const Heap& heap = heaps[i];
        // Free bytes are capped at the held bytes because the unsigned subtraction below would
        // otherwise wrap.
        const uint64_t free_bytes = std::min(heap.free_bytes, heap.held);
        const auto scale = [&](uint64_t bytes) {
            return static_cast<int32_t>(static_cast<double>(bytes) / static_cast<double>(largest) * kWidth);
        };
        // With a largest of 8 MB, an arena holding 2 MB of which 0.5 MB is free gets held = 128
        // and used = 96: green up to column 95, red from 96 to 127.
        const int32_t held = scale(heap.held);
        const int32_t used = scale(heap.held - free_bytes);
        Bar(*picture, static_cast<int32_t>(i), kHeapRow, 0, used, Color32(0xFF20C020u));
        Bar(*picture, static_cast<int32_t>(i), kHeapRow, used, held, Color32(0xFFC02020u));
    }
    return picture;
}

std::string ReadAddressSpace()
{
    std::ifstream in("/proc/self/maps");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ReadHeapInfo()
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    if (!out)
        return {};
    malloc_info(0, out);
    // Closing the stream brings buffer and size up to date, so both are read only after it; the
    // buffer then belongs to the caller and is freed once copied.
    std::fclose(out);
    std::string text(buffer ? buffer : "", size);
    std::free(buffer);
    return text;
}

} // namespace hxcommands
