// Allocation failure inside the module: this program replaces malloc, calloc,
// realloc and free with forwarders that watch every call made from the
// module's own code, can make the n-th of them fail, and keep their own
// account of what the module holds. So it needs no leak checker: it works
// the same in the plain, 32-bit and sanitizer builds and under valgrind.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "generic_iconv.h"

namespace {

// ---- the forwarders -------------------------------------------------------

using malloc_fn = void *(*)(size_t);
using calloc_fn = void *(*)(size_t, size_t);
using realloc_fn = void *(*)(void *, size_t);
using free_fn = void (*)(void *);

malloc_fn next_malloc;
calloc_fn next_calloc;
realloc_fn next_realloc;
free_fn next_free;

// The loader may allocate while the next allocator is being looked up; those
// few early blocks come from here and are never released.
alignas(16) unsigned char bootstrap_arena[16384];
size_t bootstrap_used;

void *bootstrap_alloc(size_t size) {
    const size_t rounded = (size + 15) & ~static_cast<size_t>(15);
    if (rounded > sizeof bootstrap_arena - bootstrap_used) return nullptr;
    void *p = bootstrap_arena + bootstrap_used;
    bootstrap_used += rounded;
    return p;
}

bool from_bootstrap(const void *p) {
    const auto *b = static_cast<const unsigned char *>(p);
    return b >= bootstrap_arena && b < bootstrap_arena + sizeof bootstrap_arena;
}

bool resolve_next() {
    static bool resolving = false;
    if (next_free != nullptr) return true;
    if (resolving) return false;
    resolving = true;
    next_malloc = reinterpret_cast<malloc_fn>(dlsym(RTLD_NEXT, "malloc"));
    next_calloc = reinterpret_cast<calloc_fn>(dlsym(RTLD_NEXT, "calloc"));
    next_realloc = reinterpret_cast<realloc_fn>(dlsym(RTLD_NEXT, "realloc"));
    next_free = reinterpret_cast<free_fn>(dlsym(RTLD_NEXT, "free"));
    resolving = false;
    return next_free != nullptr;
}

// The address range of the module's mapped segments.
uintptr_t module_begin;
uintptr_t module_end;

bool called_from_module(const void *return_address) {
    const auto a = reinterpret_cast<uintptr_t>(return_address);
    return a >= module_begin && a < module_end;
}

// The module's live blocks, and the failure plan: the n-th allocation from
// the module (counting from 1) fails; 0 fails none.
constexpr size_t MAX_LIVE = 256;
void *live[MAX_LIVE];
size_t live_count;
size_t module_allocations;
size_t module_frees;
size_t fail_at;

void remember(void *p) {
    if (p != nullptr && live_count < MAX_LIVE) live[live_count++] = p;
}

bool forget(void *p) {
    for (size_t i = 0; i < live_count; ++i) {
        if (live[i] == p) {
            live[i] = live[--live_count];
            return true;
        }
    }
    return false;
}

// True when this allocation from the module is the one to fail.
bool module_allocation_fails() {
    ++module_allocations;
    return fail_at != 0 && module_allocations == fail_at;
}

}  // namespace

extern "C" {

void *malloc(size_t size) {
    if (!resolve_next()) return bootstrap_alloc(size);
    if (called_from_module(__builtin_return_address(0))) {
        if (module_allocation_fails()) {
            errno = ENOMEM;
            return nullptr;
        }
        void *p = next_malloc(size);
        remember(p);
        return p;
    }
    return next_malloc(size);
}

void *calloc(size_t count, size_t size) {
    if (!resolve_next()) {
        if (size != 0 && count > SIZE_MAX / size) return nullptr;
        return bootstrap_alloc(count * size);  // the arena is zero until used
    }
    if (called_from_module(__builtin_return_address(0))) {
        if (module_allocation_fails()) {
            errno = ENOMEM;
            return nullptr;
        }
        void *p = next_calloc(count, size);
        remember(p);
        return p;
    }
    return next_calloc(count, size);
}

void *realloc(void *old, size_t size) {
    if (from_bootstrap(old)) {
        void *p = malloc(size);
        if (p != nullptr) std::memcpy(p, old, size);  // the arena block is at least as large
        return p;
    }
    if (!resolve_next()) return bootstrap_alloc(size);
    if (called_from_module(__builtin_return_address(0))) {
        if (module_allocation_fails()) {
            errno = ENOMEM;
            return nullptr;
        }
        forget(old);
        void *p = next_realloc(old, size);
        remember(p);
        return p;
    }
    return next_realloc(old, size);
}

void free(void *p) {
    if (p == nullptr || from_bootstrap(p)) return;
    if (forget(p)) ++module_frees;
    if (resolve_next()) next_free(p);
}

}  // extern "C"

namespace {

// ---- the tests ------------------------------------------------------------

int find_module_segments(dl_phdr_info *info, size_t, void *base) {
    if (reinterpret_cast<void *>(info->dlpi_addr) != base) return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t begin = info->dlpi_addr + ph.p_vaddr;
        const uintptr_t end = begin + ph.p_memsz;
        if (module_begin == 0 || begin < module_begin) module_begin = begin;
        if (end > module_end) module_end = end;
    }
    return 1;
}

class AllocationFailure : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<void *>(&_icv_open), &info), 0);
        dl_iterate_phdr(find_module_segments, info.dli_fbase);
        ASSERT_LT(module_begin, module_end);
    }
    void SetUp() override { plan(0); }
    void TearDown() override { plan(0); }

    static void plan(size_t n) {
        fail_at = n;
        module_allocations = 0;
        module_frees = 0;
    }

    // How many allocations a successful open makes.
    static size_t allocations_of_an_open() {
        plan(0);
        void *cd = _icv_open();
        EXPECT_NE(cd, reinterpret_cast<void *>(-1));
        const size_t n = module_allocations;
        _icv_close(cd);
        return n;
    }
};

TEST_F(AllocationFailure, AnOpenAllocatesTheRecordAndUtf8sBlockAndCloseFreesThem) {
    void *cd = _icv_open();
    ASSERT_NE(cd, reinterpret_cast<void *>(-1));
    EXPECT_EQ(module_allocations, 2u);
    EXPECT_EQ(live_count, 2u);
    _icv_close(cd);
    EXPECT_EQ(module_frees, 2u);
    EXPECT_EQ(live_count, 0u);
}

TEST_F(AllocationFailure, EachAllocationOfAnOpenFailsWithEnomemAndLeavesNothing) {
    const size_t n = allocations_of_an_open();
    ASSERT_GE(n, 2u);
    for (size_t k = 1; k <= n; ++k) {
        for (bool with_flags : {false, true}) {
            plan(k);
            errno = 0;
            void *cd = with_flags ? _icv_open_attr(FLAG_ILSEQ_HEX, nullptr) : _icv_open();
            EXPECT_EQ(cd, reinterpret_cast<void *>(-1)) << "allocation " << k;
            EXPECT_EQ(errno, ENOMEM) << "allocation " << k;
            EXPECT_EQ(live_count, 0u) << "allocation " << k << " left blocks behind";
            EXPECT_EQ(module_allocations, k) << "the open went on after a failed allocation";
        }
    }
}

TEST_F(AllocationFailure, WholeStringConversionFailsWithEnomemAndTouchesNothing) {
    const size_t n = allocations_of_an_open();
    for (size_t k = 1; k <= n; ++k) {
        plan(k);
        char src[] = "\xB0\xA1 text";
        char dst[16];
        std::memset(dst, 0x5A, sizeof dst);
        size_t src_len = sizeof src - 1;
        size_t dst_len = sizeof dst;
        errno = 0;
        EXPECT_EQ(_icv_iconvstr(src, &src_len, dst, &dst_len, FLAG_ILSEQ_SUBST),
                  static_cast<size_t>(-1));
        EXPECT_EQ(errno, ENOMEM);
        EXPECT_EQ(src_len, sizeof src - 1);
        EXPECT_EQ(dst_len, sizeof dst);
        EXPECT_EQ(dst[0], 0x5A);
        EXPECT_EQ(live_count, 0u) << "allocation " << k << " left blocks behind";
    }
    plan(0);
    char src[] = "\xB0\xA1";
    char dst[8];
    size_t src_len = 2;
    size_t dst_len = sizeof dst;
    EXPECT_EQ(_icv_iconvstr(src, &src_len, dst, &dst_len, 0), 0u);
    EXPECT_EQ(std::string(dst, sizeof dst - dst_len), "\xE5\x95\x8A");
    EXPECT_EQ(live_count, 0u);
}

// Conversion calls, flushes and control requests allocate nothing, on any
// path: policies, escapes, restoration, errors.
TEST_F(AllocationFailure, ConversionCallsAllocateNothing) {
    const int flag_sets[] = {0, FLAG_ILSEQ_DROP, FLAG_ILSEQ_SUBST, FLAG_ILSEQ_HEX,
                             FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX | FLAG_ILSEQ_HEX};
    for (int flags : flag_sets) {
        void *cd = _icv_open_attr(flags, nullptr);
        ASSERT_NE(cd, reinterpret_cast<void *>(-1));
        plan(1);  // any allocation from here on fails, and is counted
        std::string input = "A\xB0\xA1\x80\xB0\x41 IL--41 NI--e9 IL-";
        for (size_t cut = 0; cut <= input.size(); cut += 3) {
            char *in = input.data();
            size_t left = cut;
            char out[64];
            char *op = out;
            size_t room = sizeof out;
            _icv_iconv(cd, &in, &left, &op, &room);
            op = out;
            room = 2;
            _icv_iconv(cd, &in, &left, &op, &room);
            int value = 0;
            _icv_iconvctl(cd, CTL_GET_FLAGS, &value);
            op = out;
            room = sizeof out;
            _icv_iconv(cd, nullptr, nullptr, &op, &room);
        }
        EXPECT_EQ(module_allocations, 0u) << "flags " << flags;
        plan(0);
        _icv_close(cd);
        EXPECT_EQ(live_count, 0u);
    }
}

}  // namespace
