/*
 * Hands out blocks of the host pool on behalf of owners and takes them back singly or all at once.
 * OwnerAlloc pairs a pool block with a link from the link pages and appends that link to the
 * owner's doubly linked list; the release functions undo both halves. The lists, the pages and the
 * index of the first possibly free link share one recursive lock, which stays held across the pool
 * calls and lets the functions here call one another. An owner must be open before it can
 * allocate, and opening one starts the system if needed.
 */
#include "host/runtime/Owner.h"

#include "host/runtime/HostLog.h"
#include "host/runtime/HostPool.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace waymark {
namespace {

struct LinkPages {
    std::recursive_mutex lock; // the owner lock: link pages and owner lists
    bool initialised = false;
    OwnerLink** pages = nullptr; // table of kMaxLinkPages entries
    uint32_t pageCount = 0;
    uint32_t inUse = 0;
    // No link below this index is free; the search for a free link starts here.
    uint64_t firstMaybeFree = 0;
};

LinkPages& TheLinks()
{
    // Allocated on first use and never deleted, so the lock still exists for owners closed while
    // static objects are being destroyed.
    static LinkPages* links = new LinkPages;
    return *links;
}

bool IsFree(const OwnerLink& link)
{
    return !link.block && !link.previous && !link.next;
}

bool AddPage(LinkPages& links)
{
    if (links.pageCount >= kMaxLinkPages) {
        HostErrorLine("host owners: the link page table is full (" + std::to_string(kMaxLinkPages) + " pages)");
        return false;
    }
    // The zeroes from calloc are what make every link of the new page read as free in IsFree.
    auto* page = static_cast<OwnerLink*>(std::calloc(kLinksPerPage, sizeof(OwnerLink)));
    if (!page) {
        HostErrorLine("host owners: the heap refused a link page");
        return false;
    }
    links.pages[links.pageCount++] = page;
    return true;
}

// Scans upwards from firstMaybeFree and adds a page only when no free link is left. The link comes
// back still zero, so the caller must store a block in it before letting go of the lock; until
// then it reads as free.
OwnerLink* TakeLink(LinkPages& links)
{
    for (uint64_t i = links.firstMaybeFree; i < uint64_t{links.pageCount} * kLinksPerPage; ++i) {
        // The index runs across all pages: 5000 is link 904 of page 2, as 2 * 2048 = 4096.
        OwnerLink& link = links.pages[i / kLinksPerPage][i % kLinksPerPage];
        if (IsFree(link)) {
            links.firstMaybeFree = i + 1;
            ++links.inUse;
            return &link;
        }
    }
    if (!AddPage(links))
        return nullptr;
    // Link 0 of the new page is handed out here, so the next search starts at link 1. With four
    // full pages the fifth starts at 8192 and the index becomes 8193.
    links.firstMaybeFree = uint64_t{links.pageCount - 1} * kLinksPerPage + 1;
    ++links.inUse;
    return &links.pages[links.pageCount - 1][0];
}

// Finds the page whose address range holds the link, then zeroes the link, which marks it free. A
// pointer outside all pages changes nothing.
void ReturnLink(LinkPages& links, OwnerLink* link)
{
    auto at = reinterpret_cast<uintptr_t>(link);
    for (uint32_t p = 0; p < links.pageCount; ++p) {
        auto start = reinterpret_cast<uintptr_t>(links.pages[p]);
        if (at >= start && at < start + kLinksPerPage * sizeof(OwnerLink)) {
            *link = {};
            --links.inUse;
            // Link 2 of page 1 has index 2048 + 2 = 2050. Lowering firstMaybeFree to it keeps the
            // rule that nothing below that index is free.
            const uint64_t index = uint64_t{p} * kLinksPerPage + (at - start) / sizeof(OwnerLink);
            if (index < links.firstMaybeFree)
                links.firstMaybeFree = index;
            return;
        }
    }
}

// Closes the gap between the neighbours; a missing neighbour means the link was at an end, so the
// owner's first or last moves instead. The link keeps its own pointers.
void Unlink(OwnerContext* owner, OwnerLink* link)
{
    if (link->previous)
        link->previous->next = link->next;
    else
        owner->first = link->next;
    if (link->next)
        link->next->previous = link->previous;
    else
        owner->last = link->previous;
}

} // namespace

bool OwnerSystemInit(uint32_t chunkSize, uint32_t threshold)
{
    LinkPages& links = TheLinks();
    std::lock_guard lock(links.lock);
    if (links.initialised)
        return true;
    if (!PoolInit(chunkSize, threshold))
        return false;
    links.pages = static_cast<OwnerLink**>(std::calloc(kMaxLinkPages, sizeof(OwnerLink*)));
    if (!links.pages) {
        HostErrorLine("host owners: the heap refused the link page table");
        return false;
    }
    links.pageCount = 0;
    links.inUse = 0;
    links.firstMaybeFree = 0;
    for (uint32_t i = 0; i < kInitialLinkPages; ++i)
        AddPage(links);
    links.initialised = true;
    return true;
}

void OwnerSystemShutdown()
{
    LinkPages& links = TheLinks();
    std::lock_guard lock(links.lock);
    if (links.initialised) {
        for (uint32_t p = 0; p < links.pageCount; ++p)
            std::free(links.pages[p]);
        std::free(links.pages);
        links.pages = nullptr;
        links.pageCount = 0;
        links.inUse = 0;
        links.initialised = false;
    }
    PoolShutdown();
}

uint32_t OwnerLinksInUse()
{
    LinkPages& links = TheLinks();
    std::lock_guard lock(links.lock);
    return links.inUse;
}

void OwnerOpen(OwnerContext* owner)
{
    if (!owner)
        return;
    LinkPages& links = TheLinks();
    std::lock_guard lock(links.lock);
    if (owner->state == kStateOpen)
        return;
    // Taking the lock again inside OwnerSystemInit works because it is recursive. If the start
    // fails the owner still becomes open, but OwnerAlloc returns null while the system is not
    // initialised.
    if (!links.initialised)
        OwnerSystemInit(0, 0);
    *owner = {};
    owner->state = kStateOpen;
}

OwnerContext* OwnerNew()
{
    auto* owner = new OwnerContext;
    OwnerOpen(owner);
    return owner;
}

void OwnerDelete(OwnerContext* owner)
{
    OwnerClose(owner);
    delete owner;
}

void* OwnerAlloc(OwnerContext* owner, uint32_t n)
{
    if (!owner || n == 0)
        return nullptr;
    LinkPages& links = TheLinks();
    std::lock_guard lock(links.lock);
    if (owner->state != kStateOpen || !links.initialised)
        return nullptr;
    void* block = nullptr;
    if (!PoolAlloc(n, &block))
        return nullptr;
    OwnerLink* link = TakeLink(links);
    if (!link) {
        // Without a link the block would be in no list and closing the owner could not give it
        // back, so it returns to the pool at once.
        PoolFree(block);
        return nullptr;
    }
    *link = {block, owner->last, nullptr};
    if (owner->last)
        owner->last->next = link;
    else
        owner->first = link;
    owner->last = link;
    ++owner->count;
    return block;
}

void* OwnerAllocCopy(OwnerContext* owner, uint32_t n, const void* source)
{
    void* block = OwnerAlloc(owner, n);
    if (block && source)
        std::memcpy(block, source, n);
    return block;
}

bool OwnerRelease(OwnerContext* owner, void* block)
{
    if (!owner || !block)
        return false;
    LinkPages& links = TheLinks();
    std::lock_guard lock(links.lock);
    if (owner->state != kStateOpen)
        return false;
    // The list is searched from its oldest block, so the cost grows with the number of blocks
    // held.
    for (OwnerLink* link = owner->first; link; link = link->next) {
        if (link->block != block)
            continue;
        PoolFree(block);
        // Unlinking comes before ReturnLink, which zeroes the neighbour pointers that Unlink
        // reads.
        Unlink(owner, link);
        ReturnLink(links, link);
        --owner->count;
        return true;
    }
    return false;
}

void OwnerReleaseAll(OwnerContext* owner)
{
    if (!owner)
        return;
    LinkPages& links = TheLinks();
    std::lock_guard lock(links.lock);
    OwnerLink* link = owner->first;
    while (link) {
        // Read first, because ReturnLink clears the link and the walk would stop after one block.
        OwnerLink* next = link->next;
        PoolFree(link->block);
        ReturnLink(links, link);
        link = next;
    }
    owner->first = nullptr;
    owner->last = nullptr;
    owner->count = 0;
}

void OwnerClose(OwnerContext* owner)
{
    if (!owner)
        return;
    LinkPages& links = TheLinks();
    std::lock_guard lock(links.lock);
    if (owner->state != kStateOpen)
        return;
    // After a shutdown the link pages are already freed, so the list must not be walked; the owner
    // is then only reset.
    if (links.initialised)
        OwnerReleaseAll(owner);
    *owner = {};
    owner->state = kStateClosed;
}

} // namespace waymark
