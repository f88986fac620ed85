#include "common/utils/malloc_settings.h"

#include <malloc.h>

namespace lumora {

// Every tile job allocates and frees the same large working memory (the
// unassigned-sequence lists, the demultiplexer's output, table buffers).
// By default the C library maps each block above a few MB on its own and
// unmaps it when it is freed, trims the free top of its heap, and gives each
// thread an arena of its own whose heaps are unmapped as soon as they are
// empty. So the next job, often on another worker, faults in and zeroes the
// same amount of memory again: at -j 8 that is most of the program's system
// time. With these settings freed memory stays in one heap, where any worker's
// next job finds it; the peak stays what the jobs running at once need.
namespace {

// Blocks at least this large are still mapped on their own; the largest
// buffers (masks, polony lists) come from pools that keep them anyway.
constexpr int MMAP_THRESHOLD_BYTES = 32 << 20;
// Free memory at the heap's top is given back only above this much.
constexpr int TRIM_THRESHOLD_BYTES = 1 << 30;
// One arena for all threads: a worker's freed memory serves whichever worker
// allocates next. The jobs allocate per plane and per tile, not per polony,
// and small blocks come from each thread's own cache without the arena's
// lock, so the threads seldom wait for it.
constexpr int ARENAS = 1;

} // namespace

void keepFreedMemoryForReuse() {
    (void)mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD_BYTES);
    (void)mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD_BYTES);
    (void)mallopt(M_ARENA_MAX, ARENAS);
}

} // namespace lumora
