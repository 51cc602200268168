// The core's out-of-memory handler. While the core is started, a failed
// allocation writes two memory-map images (the address space and the heap),
// shows the "Memory Error" box with the size and a probable cause, and then
// fails (std::bad_alloc); it never retries.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/object/Export.h"
#include "core/types/String.h"

namespace zeph {

// Installs the handler, remembering the one it replaces (once until removed).
void InstallOutOfMemoryHandler();
// Puts the remembered handler back.
void RemoveOutOfMemoryHandler();

// What the handler does for a failed allocation of `bytes`: maps, text, box.
// Returns false: the allocation is not retried.
ZEPH_EXPORT bool HandleOutOfMemory(size_t bytes);
// The box text for a failed allocation of `bytes`.
ZEPH_EXPORT zephTypes::String OutOfMemoryText(size_t bytes);

// The private folder the map images go to ("virtdump.bmp", "heapdump.bmp"),
// made on first use (and again when it was removed); empty when it cannot
// be made.
ZEPH_EXPORT const char* MemoryDumpFolder();
// Writes the two map images now; false when the folder or a file could not
// be made.
ZEPH_EXPORT bool WriteMemoryMaps();

} // namespace zeph
