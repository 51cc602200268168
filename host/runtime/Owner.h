// Owner contexts: every block an owner hands out is listed in it, so that
// closing the owner gives them all back to the host pool at once. The list
// is made of links taken from the owner system's link pages.
#pragma once

#include <cstdint>

namespace waymark {

inline constexpr uint32_t kLinksPerPage = 2048;
inline constexpr uint32_t kMaxLinkPages = 4096;
inline constexpr uint32_t kInitialLinkPages = 4;

enum : uint16_t {
    kStateOpen = 1,
    kStateClosed = 2,
};

// A link of an owner's list; a link whose three words are zero is free.
struct OwnerLink {
    void* block;
    OwnerLink* previous;
    OwnerLink* next;
};

struct OwnerContext {
    OwnerLink* first = nullptr;
    OwnerLink* last = nullptr;
    int32_t count = 0;
    uint16_t state = 0; // 0 never opened, kStateOpen, kStateClosed
};

// Once: the pool (PoolInit with the sizes), the owner lock and the link pages.
bool OwnerSystemInit(uint32_t chunkSize, uint32_t threshold);
// Frees the link pages and the page table, then shuts the pool down.
void OwnerSystemShutdown();
uint32_t OwnerLinksInUse();

// Opens an owner (the first open brings the owner system and the pool into
// being); opening an open owner does nothing.
void OwnerOpen(OwnerContext* owner);
// A heap-allocated, opened owner; OwnerDelete closes and frees it.
OwnerContext* OwnerNew();
void OwnerDelete(OwnerContext* owner);

// A zero-filled block of n bytes appended to the owner's list; null for
// n = 0, a closed or missing owner, or when the pool or the link pages
// refuse.
void* OwnerAlloc(OwnerContext* owner, uint32_t n);
void* OwnerAllocCopy(OwnerContext* owner, uint32_t n, const void* source);
// Gives one block of the owner back; false when the owner does not hold it.
bool OwnerRelease(OwnerContext* owner, void* block);
void OwnerReleaseAll(OwnerContext* owner);
// State closed and every block given back; closing a closed owner does nothing.
void OwnerClose(OwnerContext* owner);

} // namespace waymark
