// The ASCII run kernels: a portable one of 8-byte words, SSE2 and AVX2. The
// vector kernels are compiled for their instruction sets whatever the build's
// baseline (the 32-bit build targets processors without SSE2) and chosen when
// the module is loaded, from what the processor reports.
#include "ascii_run.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ICV_X86_KERNELS 1
#endif

namespace {

using kernel_fn = std::size_t (*)(const unsigned char *, unsigned char *, std::size_t);

// Lets copy_run_words store what it can, then tests the remaining bytes one by one from n. They
// are stored only once end is known, so nothing past the run is written.
template <nul_byte Nul>
std::size_t portable_run(const unsigned char *in, unsigned char *out, std::size_t len) {
    const std::size_t n = copy_run_words<0x80, Nul>(in, out, len);
    std::size_t end = n;
    while (end < len && in_run<0x80, Nul>(in[end])) ++end;
    copy_short(in + n, out + n, end - n);
    return end;
}

#ifdef ICV_X86_KERNELS

// Bit i set where byte i of the block ends the run.
template <nul_byte Nul>
__attribute__((target("sse2"))) unsigned stop_mask_16(__m128i block) {
    return block_stops(block, Nul);
}

template <nul_byte Nul>
__attribute__((target("avx2"))) unsigned stop_mask_32(__m256i block) {
    // The move mask takes each byte's top bit, so a byte of 0x80 or more sets its bit; a NUL needs
    // the separate compare. A stop in byte 31 makes the int negative, and the unsigned cast below
    // keeps its bits.
    int mask = _mm256_movemask_epi8(block);
    if constexpr (Nul == nul_byte::ends_run)
        mask |= _mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_setzero_si256()));
    return static_cast<unsigned>(mask);
}

// Copies the run's first end bytes when the first `done` of them (a multiple
// of 16, within 16 of end) are copied already: one store of the 16 bytes
// that end the run, or short stores when the run is shorter than 16.
__attribute__((target("sse2"))) std::size_t finish_16(const unsigned char *in, unsigned char *out,
                                                      std::size_t end) {
    if (end < 16) {
        copy_short(in, out, end);
    } else {
        // Reaches back over bytes already stored, so no gap is left: with 16 copied and end 19,
        // bytes 3 to 18 are stored.
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + end - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + end - 16), last);
    }
    return end;
}

template <nul_byte Nul>
__attribute__((target("sse2"))) std::size_t sse2_run(const unsigned char *in, unsigned char *out,
                                                     std::size_t len) {
    // The tail block below starts at len - 16, which must not fall before the input.
    if (len < 16) return portable_run<Nul>(in, out, len);
    std::size_t n = 0;
    for (; n + 16 <= len; n += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + n));
        const unsigned stop = stop_mask_16<Nul>(block);
        // The count of trailing zeros is undefined for 0, hence the test first. The block itself
        // is not stored, since its bytes from the stop on must stay unwritten in out.
        if (stop != 0) return finish_16(in, out, n + static_cast<unsigned>(__builtin_ctz(stop)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + n), block);
    }
    if (n == len) return n;
    // The 16 bytes that end the input, of which the first ones are known.
    const std::size_t base = len - 16;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + base));
    // With len 20, n is 16 and base 4: the low 12 bits are masked off, and a stop at byte 18 shows
    // as bit 14, giving 4 + 14 = 18.
    const unsigned stop = stop_mask_16<Nul>(block) & (~0u << (n - base));
    if (stop != 0) return finish_16(in, out, base + static_cast<unsigned>(__builtin_ctz(stop)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + base), block);
    return len;
}

// As finish_16, for a run whose first `done` bytes (a multiple of 32, within
// 32 of end) are copied.
__attribute__((target("avx2"))) std::size_t finish_32(const unsigned char *in, unsigned char *out,
                                                      std::size_t end) {
    // An end below 32 comes only from the first block of avx2_run's loop, when nothing is stored
    // yet, so the run is copied from its start.
    if (end < 32) {
        if (end < 16) {
            copy_short(in, out, end);
        } else {
            // Two overlapping stores cover any length from 16 to 31: for end 20, bytes 0 to 15 and
            // 4 to 19.
            const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
            const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + end - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), first);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + end - 16), last);
        }
    } else {
        const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + end - 32));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + end - 32), last);
    }
    return end;
}

template <nul_byte Nul>
__attribute__((target("avx2"))) std::size_t avx2_run(const unsigned char *in, unsigned char *out,
                                                     std::size_t len) {
    // Shorter input steps down to sse2_run, which in turn hands less than 16 bytes to
    // portable_run.
    if (len < 32) return sse2_run<Nul>(in, out, len);
    std::size_t n = 0;
    for (; n + 32 <= len; n += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + n));
        const unsigned stop = stop_mask_32<Nul>(block);
        if (stop != 0) return finish_32(in, out, n + static_cast<unsigned>(__builtin_ctz(stop)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + n), block);
    }
    // This return also keeps the shift below defined: n - base would be 32 here, the full width of
    // the mask. Past it, n - base is 1 to 31.
    if (n == len) return n;
    const std::size_t base = len - 32;
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + base));
    const unsigned stop = stop_mask_32<Nul>(block) & (~0u << (n - base));
    if (stop != 0) return finish_32(in, out, base + static_cast<unsigned>(__builtin_ctz(stop)));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + base), block);
    return len;
}

#endif

// One kernel compiled for both meanings of NUL, so that the choice is made once per call and not
// for each block.
struct kernel_pair {
    kernel_fn nul_ordinary;
    kernel_fn nul_ends_run;
};

template <ascii_kernel Kernel>
constexpr kernel_pair kernels_of() {
#ifdef ICV_X86_KERNELS
    // Both names give the same functions, as a run is copied with AVX2 in either case.
    if constexpr (Kernel == ascii_kernel::avx2 || Kernel == ascii_kernel::avx512)
        return {avx2_run<nul_byte::ordinary>, avx2_run<nul_byte::ends_run>};
    if constexpr (Kernel == ascii_kernel::sse2)
        return {sse2_run<nul_byte::ordinary>, sse2_run<nul_byte::ends_run>};
#endif
    return {portable_run<nul_byte::ordinary>, portable_run<nul_byte::ends_run>};
}

bool processor_has(ascii_kernel kernel) {
#ifdef ICV_X86_KERNELS
    // The initialiser of chosen gets here during static initialisation, so the processor data is
    // set up before it is queried.
    __builtin_cpu_init();
    switch (kernel) {
        case ascii_kernel::avx512:
            // AVX2 is required as well because this choice runs the AVX2 kernels.
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
        case ascii_kernel::avx2:
            return __builtin_cpu_supports("avx2");
        case ascii_kernel::sse2:
            return __builtin_cpu_supports("sse2");
        case ascii_kernel::portable:
            return true;
    }
    return false;
#else
    return kernel == ascii_kernel::portable;
#endif
}

// Turns the run-time choice into the template argument. It does not ask whether the processor has
// the kernel; that is left to the caller.
kernel_pair kernels_for(ascii_kernel kernel) {
    switch (kernel) {
        case ascii_kernel::avx512:
            return kernels_of<ascii_kernel::avx512>();
        case ascii_kernel::avx2:
            return kernels_of<ascii_kernel::avx2>();
        case ascii_kernel::sse2:
            return kernels_of<ascii_kernel::sse2>();
        case ascii_kernel::portable:
            break;
    }
    return kernels_of<ascii_kernel::portable>();
}

// Tries the widest first and takes the first one reported. avx512 is not listed, since it would
// give the same pair as avx2.
kernel_pair widest_kernels() {
    for (ascii_kernel kernel : {ascii_kernel::avx2, ascii_kernel::sse2})
        if (processor_has(kernel)) return kernels_for(kernel);
    return kernels_for(ascii_kernel::portable);
}

// Set by dynamic initialisation: until this unit's initialisers have run, both pointers are null
// and copy_ascii_run cannot be called.
const kernel_pair chosen = widest_kernels();

std::size_t run_with(const kernel_pair &kernels, const unsigned char *in, unsigned char *out,
                     std::size_t len, nul_byte nul) {
    return nul == nul_byte::ordinary ? kernels.nul_ordinary(in, out, len)
                                     : kernels.nul_ends_run(in, out, len);
}

}  // namespace

std::size_t copy_ascii_run(const unsigned char *in, unsigned char *out, std::size_t len,
                           nul_byte nul) {
    return run_with(chosen, in, out, len, nul);
}

bool ascii_kernel_available(ascii_kernel kernel) { return processor_has(kernel); }

// The caller must first have ascii_kernel_available confirm the kernel, or the processor may meet
// instructions it does not have.
std::size_t copy_ascii_run_with(ascii_kernel kernel, const unsigned char *in, unsigned char *out,
                                std::size_t len, nul_byte nul) {
    return run_with(kernels_for(kernel), in, out, len, nul);
}
