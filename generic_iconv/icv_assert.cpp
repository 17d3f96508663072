/*
 * Prints a failed assertion's report to stderr, flushes it, then aborts the process.
 */
#include "icv_assert.h"

#include <cstdio>
#include <cstdlib>

void icv_assert_fail(const char *expr, const char *unit, int line, const char *func) noexcept {
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", unit, line, func, expr);
    std::fflush(stderr);
    std::abort();
}
