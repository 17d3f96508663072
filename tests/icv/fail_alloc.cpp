// Preloaded into a command under test: makes its n-th allocation fail, with n
// from ICV_FAIL_ALLOC_AT (counting from 1, from when this library starts), and
// says on standard error when it did, so that a test knows the failure was
// reached. glibc's own entry points serve the rest, so no lookup is needed.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *p, size_t size);
void *__libc_memalign(size_t alignment, size_t size);
}

namespace {

unsigned long fail_at;
unsigned long calls;

__attribute__((constructor)) void read_plan() {
    const char *at = std::getenv("ICV_FAIL_ALLOC_AT");
    fail_at = at != nullptr ? std::strtoul(at, nullptr, 10) : 0;
}

bool fails_now() {
    if (fail_at == 0 || ++calls != fail_at) return false;
    static const char said[] = "[fail_alloc: an allocation failed]\n";
    (void)!write(STDERR_FILENO, said, sizeof said - 1);
    errno = ENOMEM;
    return true;
}

}  // namespace

extern "C" {

void *malloc(size_t size) { return fails_now() ? nullptr : __libc_malloc(size); }

void *calloc(size_t count, size_t size) {
    return fails_now() ? nullptr : __libc_calloc(count, size);
}

void *realloc(void *p, size_t size) { return fails_now() ? nullptr : __libc_realloc(p, size); }

void *aligned_alloc(size_t alignment, size_t size) {
    return fails_now() ? nullptr : __libc_memalign(alignment, size);
}

int posix_memalign(void **out, size_t alignment, size_t size) {
    if (fails_now()) return ENOMEM;
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : ENOMEM;
}

}  // extern "C"
