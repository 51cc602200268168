/*
 * Sets three glibc malloc parameters; with another C library KeepHeap does nothing.
 */
#include "platform/Heap.h"

#include <malloc.h>

namespace zeph::platform {

void KeepHeap()
{
#ifdef __GLIBC__
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
}

} // namespace zeph::platform
