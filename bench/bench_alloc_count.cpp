/*
 * Replaces the C library's allocation functions with wrappers that add each request to two
 * process-wide totals, then forward it to the library's own allocator. Subtracting an earlier
 * snapshot from a later one gives the requests made between them. Freeing leaves the totals alone,
 * so they measure requests, not live memory.
 */
#include "bench_alloc_count.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

// The C library's own allocator, under the names it exports for wrappers.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *ptr, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *ptr);
}

namespace {

// Constant initialization makes both counters usable by allocations that happen before main.
std::atomic<std::size_t> g_calls{0};
std::atomic<std::size_t> g_bytes{0};

void count(std::size_t bytes) {
    // Relaxed order is enough because no other data is published through the counters. Nothing
    // here may allocate, or malloc would re-enter itself.
    g_calls.fetch_add(1, std::memory_order_relaxed);
    g_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

}  // namespace

extern "C" {

void *malloc(std::size_t size) {
    count(size);
    return __libc_malloc(size);
}

void *calloc(std::size_t n, std::size_t size) {
    count(n * size);
    return __libc_calloc(n, size);
}

void *realloc(void *ptr, std::size_t size) {
    count(size);
    return __libc_realloc(ptr, size);
}

void *memalign(std::size_t alignment, std::size_t size) {
    count(size);
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) {
    count(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size) {
    count(size);
    void *p = __libc_memalign(alignment, size);
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}

void free(void *ptr) { __libc_free(ptr); }

}  // extern "C"

namespace bench {

bool alloc_counting_available() { return true; }

alloc_counts alloc_snapshot() {
    return {g_calls.load(std::memory_order_relaxed), g_bytes.load(std::memory_order_relaxed)};
}

}  // namespace bench
