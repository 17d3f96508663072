// Counts of heap allocations made by the whole process, so the memory report
// can show what a peer allocates at open and in a conversion call. Counting
// replaces the C library's allocator entry points; sanitized builds bring
// their own allocator and count nothing.
#ifndef BENCH_ALLOC_COUNT_H
#define BENCH_ALLOC_COUNT_H

#include <cstddef>

namespace bench {

struct alloc_counts {
    std::size_t calls = 0;
    std::size_t bytes = 0;

    alloc_counts operator-(const alloc_counts &earlier) const {
        return {calls - earlier.calls, bytes - earlier.bytes};
    }
};

bool alloc_counting_available();
alloc_counts alloc_snapshot();

}  // namespace bench

#endif
