// The one scanner of low-byte runs that the engine's pair road and the
// encodings' run converters share: which bytes of an 8-byte word end a run,
// and a run copied a word at a time. A run is made of bytes below a bound
// (0x80 for ASCII, lower for an encoding that holds fewer bytes as they are);
// NUL belongs to it or ends it. The copies read no byte past the length they
// are given and write exactly the bytes of the run.
#ifndef ASCII_WORD_H
#define ASCII_WORD_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Whether NUL belongs to a run: it is an ordinary byte for a plain
// conversion, but a whole-string conversion must see it by itself.
enum class nul_byte { ordinary, ends_run };

inline constexpr std::size_t ASCII_WORD = sizeof(std::uint64_t);

// The top bit of every byte of word that ends a run of bytes below Below:
// exact for the first such byte in memory order (the bits above a NUL that
// ends the run may be wrong). Adding 0x80 - Below to every byte carries one at
// or above Below into its top bit; a carry out of a byte comes only from one
// already flagged.
template <unsigned Below = 0x80>
constexpr std::uint64_t word_stops(std::uint64_t word, nul_byte nul) {
    static_assert(Below > 0 && Below <= 0x80, "the word test holds for bounds up to 0x80");
    constexpr std::uint64_t low_bits = 0x0101010101010101ull;
    constexpr std::uint64_t high_bits = 0x8080808080808080ull;
    constexpr std::uint64_t lift = low_bits * (0x80 - Below);
    std::uint64_t stops = ((word + lift) | word) & high_bits;
    if (nul == nul_byte::ends_run) stops |= (word - low_bits) & ~word & high_bits;
    return stops;
}

// The index of the first byte that word_stops flags (8 for none). A 32-bit
// build counts in the half that holds it, chosen without a branch: its 64-bit
// count is a call of the compiler's library with a branch on the low half,
// mispredicted at the end of many short runs.
constexpr std::size_t first_stop(std::uint64_t stops) {
    if constexpr (sizeof(std::size_t) < sizeof stops &&
                  std::endian::native == std::endian::little) {
        const auto low = static_cast<std::uint32_t>(stops);
        const auto high = static_cast<std::uint32_t>(stops >> 32);
        const std::uint32_t none_low = 0u - std::uint32_t{low == 0};
        // The half's stops moved to the bottom bit of each byte, over a bit of
        // its own at the top, so that the count never sees 0 and none gives 4.
        const std::uint32_t half = (low | (high & none_low)) >> 7 | 0x80000000u;
        return (none_low & 4u) + static_cast<std::size_t>(__builtin_ctz(half) + 1) / 8;
    }
    return static_cast<std::size_t>(std::endian::native == std::endian::little
                                        ? std::countr_zero(stops)
                                        : std::countl_zero(stops)) /
           8;
}
static_assert(first_stop(0) == 8 && first_stop(0x80) == 0 && first_stop(0x8000000000ull) == 4 &&
              first_stop(0x8000000000000080ull) == 0 && first_stop(0x8000000000000000ull) == 7);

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

// Whether byte b belongs to the run.
template <unsigned Below, nul_byte Nul>
constexpr bool in_run(unsigned char b) {
    return b < Below && (Nul == nul_byte::ordinary || b != 0);
}

// Copies the whole words that begin the len bytes at in and belong to the
// run, and returns their length: the run's length but for the bytes left
// after its last whole word, which the caller copies as suits it.
template <unsigned Below, nul_byte Nul>
inline std::size_t copy_run_words(const unsigned char *in, unsigned char *out, std::size_t len) {
    std::size_t n = 0;
    for (; n + ASCII_WORD <= len; n += ASCII_WORD) {
        std::uint64_t word = 0;
        std::memcpy(&word, in + n, sizeof word);
        if (word_stops<Below>(word, Nul) != 0) break;
        std::memcpy(out + n, &word, sizeof word);
    }
    return n;
}

#endif
