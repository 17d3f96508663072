// Sanitized builds: the sanitizer owns the allocator, so nothing is counted.
#include "bench_alloc_count.h"

namespace bench {

bool alloc_counting_available() { return false; }
alloc_counts alloc_snapshot() { return {}; }

}  // namespace bench
