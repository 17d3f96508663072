// Copying runs of ASCII bytes, which every ASCII-based encoding reads as the
// character of the same value and UTF-8 writes as that same byte. The kernels
// read no byte past the length they are given and write exactly the bytes of
// the run: nothing past it, even within the destination's room.
#ifndef ASCII_RUN_H
#define ASCII_RUN_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Whether NUL belongs to a run: it is an ordinary byte for a plain
// conversion, but a whole-string conversion must see it by itself.
enum class nul_byte { ordinary, ends_run };

// Copies the longest prefix of the len bytes at in that are below 0x80 (and
// not NUL, when NUL ends the run) to out; returns its length. Takes the widest
// kernel the processor has.
std::size_t copy_ascii_run(const unsigned char *in, unsigned char *out, std::size_t len,
                           nul_byte nul);

// Copies the first count bytes (below 16) with at most two stores per width,
// overlapping where count is not a power of two; every byte read is one of
// the count.
inline void copy_short(const unsigned char *in, unsigned char *out, std::size_t count) {
    auto copy_pair = [&](auto word) {
        constexpr std::size_t width = sizeof word;
        std::memcpy(&word, in, width);
        std::memcpy(out, &word, width);
        std::memcpy(&word, in + count - width, width);
        std::memcpy(out + count - width, &word, width);
    };
    if (count >= 8) {
        copy_pair(std::uint64_t{});
    } else if (count >= 4) {
        copy_pair(std::uint32_t{});
    } else if (count >= 2) {
        copy_pair(std::uint16_t{});
    } else if (count == 1) {
        out[0] = in[0];
    }
}

constexpr std::size_t ASCII_WORD = 8;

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
        std::uint64_t stops = word & 0x8080808080808080ull;
        // Marks the first NUL exactly (the bits above it may be wrong).
        if (nul == nul_byte::ends_run)
            stops |= (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
        if (stops == 0) return ASCII_WORD;
        end = static_cast<std::size_t>(std::endian::native == std::endian::little
                                           ? std::countr_zero(stops)
                                           : std::countl_zero(stops)) /
              8;
    } else {
        while (end < len && in[end] < 0x80 && (nul == nul_byte::ordinary || in[end] != 0)) ++end;
    }
    copy_short(in, out, end);
    return end;
}

// The kernels one by one, for the tests that hold them to the same results.
enum class ascii_kernel { portable, sse2, avx2 };
bool ascii_kernel_available(ascii_kernel kernel);
std::size_t copy_ascii_run_with(ascii_kernel kernel, const unsigned char *in, unsigned char *out,
                                std::size_t len, nul_byte nul);

#endif
