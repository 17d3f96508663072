// Copying runs of ASCII bytes, which every ASCII-based encoding reads as the
// character of the same value and UTF-8 writes as that same byte. The kernels
// read no byte past the length they are given and write exactly the bytes of
// the run: nothing past it, even within the destination's room.
#ifndef ASCII_RUN_H
#define ASCII_RUN_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ascii_word.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define ICV_ASCII_SSE2 1
#endif

// Copies the longest prefix of the len bytes at in that are below 0x80 (and
// not NUL, when NUL ends the run) to out; returns its length. Takes the widest
// kernel the processor has.
std::size_t copy_ascii_run(const unsigned char *in, unsigned char *out, std::size_t len,
                           nul_byte nul);

// A short ASCII run, copied without a kernel's call and set-up: one that ends
// within the first 8 of the len bytes (len may be less), or all len bytes
// when len is below 8. Returns its length, or ASCII_WORD when the first 8
// bytes all belong to the run and nothing was written.
inline std::size_t copy_short_ascii_run(const unsigned char *in, unsigned char *out,
                                        std::size_t len, nul_byte nul) {
    std::size_t end = 0;
    if (len >= ASCII_WORD) {
        std::uint64_t word = 0;
        std::memcpy(&word, in, sizeof word);
        const std::uint64_t stops = word_stops(word, nul);
        if (stops == 0) return ASCII_WORD;
        end = first_stop(stops);
    } else {
        while (end < len && in[end] < 0x80 && (nul == nul_byte::ordinary || in[end] != 0)) ++end;
    }
    copy_short(in, out, end);
    return end;
}

// The ASCII runs between two codes that a run of two-byte codes takes in its
// stride.
constexpr std::size_t SHORT_ASCII = 2 * ASCII_WORD;

// The length of the ASCII run at in (which has SHORT_ASCII bytes), or
// SHORT_ASCII when it is that long or longer; the second word's test taken
// whatever the first's, so that nothing branches on the length.
inline std::size_t short_ascii_length(const unsigned char *in, nul_byte nul) {
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    std::memcpy(&first, in, sizeof first);
    std::memcpy(&second, in + ASCII_WORD, sizeof second);
    const std::uint64_t first_stops = word_stops(first, nul);
    const std::size_t in_second = ASCII_WORD + first_stop(word_stops(second, nul));
    return first_stops != 0 ? first_stop(first_stops) : in_second;
}

#ifdef ICV_ASCII_SSE2
// Bit i set where byte i of the 16-byte block ends an ASCII run.
__attribute__((target("sse2"))) inline unsigned block_stops(__m128i block, nul_byte nul) {
    int mask = _mm_movemask_epi8(block);
    if (nul == nul_byte::ends_run)
        mask |= _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128()));
    return static_cast<unsigned>(mask);
}
#endif

// The kernels one by one, for the tests that hold them to the same results.
// avx512 copies a run as avx2 does; a run converter that has it ends the
// short ASCII runs between its codes by one of AVX-512's byte-masked stores.
enum class ascii_kernel { portable, sse2, avx2, avx512 };
bool ascii_kernel_available(ascii_kernel kernel);
std::size_t copy_ascii_run_with(ascii_kernel kernel, const unsigned char *in, unsigned char *out,
                                std::size_t len, nul_byte nul);

#endif
