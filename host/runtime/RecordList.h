// RecordList: a lock-protected list of zero-filled records of one size,
// carved from the list's own owner. Records are 4-byte aligned: a record
// type that holds pointers is declared inside `#pragma pack(push, 4)`.
#pragma once

#include "host/runtime/Owner.h"

#include <cstdint>

namespace waymark {

#pragma pack(push, 4)
struct RecordLink {
    void* record;
    RecordLink* previous;
    RecordLink* next;
};
#pragma pack(pop)

struct RecordList {
    OwnerContext context;
    OwnerContext* inUse = nullptr;
    uint16_t state = 0;
    uint32_t recordSize = 0;
    uint32_t count = 0;
    RecordLink* first = nullptr;
    RecordLink* last = nullptr;
};

// Opens the list for records of the given size (the main window's lists
// use 16 bytes); opening an open list does nothing.
void ListOpen(RecordList* list, uint32_t recordSize = 16);
// A new zero-filled record appended last; null when the record size is 0
// or the list is not open.
void* ListAdd(RecordList* list);
// Removes one record by its link.
bool ListRemove(RecordList* list, RecordLink* link);
void ListClear(RecordList* list);
void ListClose(RecordList* list);
// Heap-allocated lists.
RecordList* ListNew(uint32_t recordSize);
void ListFree(RecordList* list);

} // namespace waymark
