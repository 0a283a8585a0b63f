// Linked into the searches over every order of events. They end a transfer hundreds of thousands of
// times, and each end gave the freed heap back to the system (the session trims it when a transfer
// ends, the allocator whenever the top of the heap is free past a threshold): most of a search's time
// went to the kernel unmapping and faulting in the same pages again. What goes back to the system is
// nothing a search checks, so here the heap is kept.
#include <malloc.h>

extern "C" int malloc_trim(size_t) noexcept {
    return 0;
}

namespace {
const bool heapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // A fixed threshold: the allocator no longer trims as it raises its own.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    return true;
}();
} // namespace
