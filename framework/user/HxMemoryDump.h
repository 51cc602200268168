// The two memory-map pictures of the "MEMDUMP " command: the process's
// address space and its heaps, drawn from what the system tells about them
// (/proc/self/maps and malloc_info).
//
// Address space: one row of 2 pixels per mapping, in address order, its bar
// as long as the mapping's size on a logarithmic scale (4 KB one step of 16
// pixels, up to the full 512); red for readable, green for writable, blue
// for executable parts, mixed as the permissions are; shared mappings a
// lighter tone; a grey tick at the left for mappings of a file.
// Heaps: one row of 8 pixels per malloc arena and one for all of them, the
// bar as long as the arena's share of the largest arena: green for memory
// in use, red for memory the arena holds free.
#pragma once

#include <memory>
#include <string>

#include "core/types/DBitmap.h"

namespace hxcommands {

// The address-space picture of the given maps text (the format of
// /proc/self/maps); at least one row.
std::unique_ptr<zephTypes::DBitmap> DrawAddressSpace(const std::string& maps);
// The heap picture of the given malloc_info text; at least one row.
std::unique_ptr<zephTypes::DBitmap> DrawHeaps(const std::string& info);

// The texts of the running process.
std::string ReadAddressSpace();
std::string ReadHeapInfo();

} // namespace hxcommands
