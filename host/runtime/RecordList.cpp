/*
 * Keeps fixed-size records in a doubly linked list whose records and links are both blocks of the
 * list's own owner. ListAdd allocates the pair, ListRemove gives the pair back, and ListClear
 * drops everything through the owner without walking the list. A list must be opened before use,
 * and since inUse points at the context inside the same structure, an open list must not be copied
 * or moved.
 */
#include "host/runtime/RecordList.h"

#include <mutex>

namespace waymark {
namespace {

// One lock for every RecordList, taken before the owner lock.
std::recursive_mutex& ListLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

} // namespace

void ListOpen(RecordList* list, uint32_t recordSize)
{
    if (!list)
        return;
    std::lock_guard lock(ListLock());
    if (list->state == kStateOpen)
        return;
    *list = {};
    OwnerOpen(&list->context);
    list->inUse = &list->context;
    list->recordSize = recordSize;
    list->state = kStateOpen;
}

void* ListAdd(RecordList* list)
{
    if (!list)
        return nullptr;
    std::lock_guard lock(ListLock());
    if (list->state != kStateOpen || list->recordSize == 0)
        return nullptr;
    void* record = OwnerAlloc(list->inUse, list->recordSize);
    if (!record)
        return nullptr;
    auto* link = static_cast<RecordLink*>(OwnerAlloc(list->inUse, sizeof(RecordLink)));
    if (!link) {
        // Undoes the first allocation, so that a failed add leaves no unlisted record in the
        // owner.
        OwnerRelease(list->inUse, record);
        return nullptr;
    }
    link->record = record;
    link->previous = list->last;
    if (list->last)
        list->last->next = link;
    else
        list->first = link;
    list->last = link;
    ++list->count;
    return record;
}

bool ListRemove(RecordList* list, RecordLink* link)
{
    if (!list || !link)
        return false;
    std::lock_guard lock(ListLock());
    if (list->state != kStateOpen)
        return false;
    // The link is only compared by address until it is found, so one already removed or belonging
    // to another list is refused without being read.
    RecordLink* found = list->first;
    while (found && found != link)
        found = found->next;
    if (!found)
        return false;
    if (link->previous)
        link->previous->next = link->next;
    else
        list->first = link->next;
    if (link->next)
        link->next->previous = link->previous;
    else
        list->last = link->previous;
    // The record goes first, since its address is read from the link that the next call releases.
    OwnerRelease(list->inUse, link->record);
    OwnerRelease(list->inUse, link);
    --list->count;
    return true;
}

void ListClear(RecordList* list)
{
    if (!list)
        return;
    std::lock_guard lock(ListLock());
    if (list->state != kStateOpen)
        return;
    // Records and links live in the same owner, so this frees both; the end pointers would
    // otherwise point at released blocks.
    OwnerReleaseAll(list->inUse);
    list->first = nullptr;
    list->last = nullptr;
    list->count = 0;
}

void ListClose(RecordList* list)
{
    if (!list)
        return;
    std::lock_guard lock(ListLock());
    if (list->state != kStateOpen)
        return;
    // ListClear takes the lock a second time, which the recursive mutex allows.
    ListClear(list);
    OwnerClose(&list->context);
    *list = {};
    list->state = kStateClosed;
}

RecordList* ListNew(uint32_t recordSize)
{
    auto* list = new RecordList;
    ListOpen(list, recordSize);
    return list;
}

void ListFree(RecordList* list)
{
    ListClose(list);
    delete list;
}

} // namespace waymark
