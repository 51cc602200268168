// How the process keeps its heap: glibc's defaults hand freed memory back to
// the system and serve large blocks from fresh mappings, so a frame that
// frees and allocates again faults its pages in anew (about 11 us a page on
// a loaded machine). The viewer and the benchmarks that time its frames
// keep the heap instead.
#pragma once

namespace zeph::platform {

// Keeps freed memory with the process (no trimming, 64 MB of slack at the
// top) and serves blocks under 32 MB from the heap. Call it first in main,
// before anything allocates much.
void KeepHeap();

} // namespace zeph::platform
