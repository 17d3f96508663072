// The pair UTF-8 to GB2312 run converter: ASCII runs copied in words and
// blocks, and two- and three-byte forms written as the two bytes of their
// GB2312 code through a lookup indexed by the form's own bytes, four
// three-byte forms at a time while they last.
#include "utf8_gb2312_run.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "ascii_run.h"
#include "gb2312_reverse.h"
#include "utf8_form.h"

namespace {

using gb2312_reverse::code_of_value;
using gb2312_reverse::code_word;
using gb2312_reverse::FOUND;
using gb2312_reverse::lookup;
using gb2312_reverse::THREE_BYTE_ROWS;

// The code of a complete, legal three-byte form at p; of a two-byte one.
// Within a form, the value's bits above its last six are the first byte's
// low bits and the second's (of a three-byte form) and the row index is
// these bits read from the bytes whole, less the marks that the first and
// continuation bytes carry.
constexpr std::ptrdiff_t THREE_BYTE_MARKS = (0xE0 << 6) + 0x80;
constexpr std::ptrdiff_t TWO_BYTE_MARKS = 0xC0 - std::ptrdiff_t{THREE_BYTE_ROWS};
constexpr std::ptrdiff_t CONTINUATION_MARK = 0x80;

inline code_word code_of_three(const unsigned char *p) {
    const std::ptrdiff_t row = (std::ptrdiff_t{p[0]} << 6) + p[1] - THREE_BYTE_MARKS;
    return lookup.codes[lookup.row_start[row] + std::ptrdiff_t{p[2]} - CONTINUATION_MARK];
}

inline code_word code_of_two(const unsigned char *p) {
    const std::ptrdiff_t row = std::ptrdiff_t{p[0]} - TWO_BYTE_MARKS;
    return lookup.codes[lookup.row_start[row] + std::ptrdiff_t{p[1]} - CONTINUATION_MARK];
}

// A word of four bytes in memory order.
constexpr std::uint32_t bytes_word(unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
    return std::endian::native == std::endian::little ? b0 | b1 << 8 | b2 << 16 | b3 << 24
                                                      : b0 << 24 | b1 << 16 | b2 << 8 | b3;
}

// Whether the two bytes at p are continuation bytes.
inline bool two_continuations(const unsigned char *p) {
    std::uint16_t pair = 0;
    std::memcpy(&pair, p, sizeof pair);
    return (pair & 0xC0C0u) == 0x8080u;
}

struct run_cursor {
    const unsigned char *p;
    unsigned char *q;
};

// Writes the code of the form of length bytes at the cursor, when it is one.
inline bool take(run_cursor &c, code_word code, std::size_t length) {
    if ((code & FOUND) == 0) return false;
    std::memcpy(c.q, &code, sizeof code);
    c.p += length;
    c.q += sizeof code;
    return true;
}

// The three-byte form at the cursor converted, when it is one (Word: tested
// in one 4-byte load, which needs a fourth byte of input) and has a code.
template <bool Word>
inline bool convert_three_byte_form(run_cursor &c) {
    if constexpr (Word) {
        constexpr std::uint32_t mask = bytes_word(0xF0, 0xC0, 0xC0, 0);
        constexpr std::uint32_t marks = bytes_word(0xE0, 0x80, 0x80, 0);
        std::uint32_t word = 0;
        std::memcpy(&word, c.p, sizeof word);
        if ((word & mask) != marks) return false;
    } else {
        if ((c.p[0] & 0xF0) != 0xE0 || !two_continuations(c.p + 1)) return false;
    }
    return take(c, code_of_three(c.p), 3);
}

// Three-byte forms that end within limit, as far as they go: one loop with
// one exit a character, four characters a step while 13 bytes are left (the
// last one's test reads a fourth byte); false when the first is not taken.
inline bool convert_three_byte_forms(run_cursor &c, const unsigned char *limit) {
    const unsigned char *const start = c.p;
    constexpr std::ptrdiff_t STEP = 4 * 3 + 1;
    while (limit - c.p >= STEP) {
        for (int form = 0; form < 4; ++form)
            if (!convert_three_byte_form<true>(c)) return c.p != start;
    }
    while (limit - c.p >= 3 && convert_three_byte_form<false>(c)) {
    }
    return c.p != start;
}

inline bool convert_two_byte_form(run_cursor &c, const unsigned char *limit) {
    if (limit - c.p < 2 || (c.p[1] & 0xC0) != 0x80) return false;
    return take(c, code_of_two(c.p), 2);
}

// The first 8 bytes at an ASCII run, in one word where words have 64 bits;
// in the 32-bit build two words of four, so that it needs no 64-bit count of
// trailing zeros (a library call there).
struct ascii_word_pair {
    std::uint32_t low;   // bytes 0-3
    std::uint32_t high;  // bytes 4-7
};

constexpr std::uint32_t HIGH_BITS = 0x80808080u;

// All ones when flag is set, else 0: to choose between words without a
// branch, which the compiler would make of a conditional expression here.
constexpr std::uint32_t all_ones_if(bool flag) { return 0u - static_cast<std::uint32_t>(flag); }

// What the ASCII path asks of the 8 bytes in either form: whether they hold
// a byte that ends the run, and the ASCII bytes that begin them when they do
// (below 8).
template <typename Word>
struct eight_bytes;

template <>
struct eight_bytes<std::uint64_t> {
    using word = std::uint64_t;
    static constexpr std::uint64_t high_bits = HIGH_BITS * 0x100000001ull;
    static word load(const unsigned char *p) {
        word w = 0;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static bool holds_a_stop(word w) { return (w & high_bits) != 0; }
    static std::size_t head(word w) {
        return static_cast<std::size_t>(std::countr_zero(w & high_bits)) / 8;
    }
};

template <>
struct eight_bytes<ascii_word_pair> {
    using word = ascii_word_pair;
    static word load(const unsigned char *p) {
        word pair{};
        std::memcpy(&pair.low, p, sizeof pair.low);
        std::memcpy(&pair.high, p + sizeof pair.low, sizeof pair.high);
        return pair;
    }
    static bool holds_a_stop(word pair) { return ((pair.low | pair.high) & HIGH_BITS) != 0; }
    static std::size_t head(word pair) {
        const std::uint32_t low_stops = pair.low & HIGH_BITS;
        const std::uint32_t none_low = all_ones_if(low_stops == 0);
        const std::uint32_t stops = low_stops | (pair.high & HIGH_BITS & none_low);
        return (none_low & 4) + static_cast<std::size_t>(std::countr_zero(stops)) / 8;
    }
};

using ascii_eight = eight_bytes<
    std::conditional_t<sizeof(void *) >= sizeof(std::uint64_t), std::uint64_t, ascii_word_pair>>;

// Copies the piece of Width bytes at offset `at` when n has the bit Width,
// else to scratch, and moves `at` past what it copied.
template <std::size_t Width>
inline void copy_piece(const unsigned char *in, unsigned char *out, std::size_t n, std::size_t &at,
                       unsigned char *scratch) {
    unsigned char piece[Width];
    std::memcpy(piece, in + at, Width);
    std::memcpy((n & Width) != 0 ? out + at : scratch, piece, Width);
    at += n & Width;
}

// Copies the first n of the Block bytes at in (n below Block, 8 or 16) and
// nothing after them, without a branch on n: pieces of 8, 4, 2 and 1 bytes as
// the bits of n ask, each piece that n leaves out copied to scratch instead.
// Run lengths vary too much for a branch on them to be foreseen.
template <std::size_t Block>
inline void copy_head(const unsigned char *in, unsigned char *out, std::size_t n,
                      unsigned char *scratch) {
    std::size_t at = 0;
    if constexpr (Block > 8) copy_piece<8>(in, out, n, at, scratch);
    copy_piece<4>(in, out, n, at, scratch);
    copy_piece<2>(in, out, n, at, scratch);
    copy_piece<1>(in, out, n, at, scratch);
}

// Room in scratch for any piece.
constexpr std::size_t SCRATCH = 8;

// The ASCII run at the cursor, up to limit: one that ends within a block (16
// bytes with SSE2, else 8) by itself, a longer one by the widest kernel.
#ifdef ICV_ASCII_SSE2
constexpr std::size_t BLOCK = 16;

// The bytes of the 16 at p that end an ASCII run, a bit each.
__attribute__((target("sse2"))) inline unsigned ascii_block_stops(const unsigned char *p) {
    return block_stops(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), nul_byte::ordinary);
}
#endif

template <bool Sse2>
[[gnu::always_inline]] inline void copy_ascii(run_cursor &c, const unsigned char *limit,
                                              unsigned char *scratch) {
    const auto len = static_cast<std::size_t>(limit - c.p);
    std::size_t n = 0;
#ifdef ICV_ASCII_SSE2
    if (Sse2 && len >= BLOCK) {
        const unsigned stops = ascii_block_stops(c.p);
        if (stops != 0) {
            n = static_cast<std::size_t>(std::countr_zero(stops));
            copy_head<BLOCK>(c.p, c.q, n, scratch);
        } else {
            n = copy_ascii_run(c.p, c.q, len, nul_byte::ordinary);
        }
        c.p += n;
        c.q += n;
        return;
    }
#endif
    if (std::endian::native == std::endian::little && len >= ASCII_WORD) {
        const auto word = ascii_eight::load(c.p);
        if (ascii_eight::holds_a_stop(word)) {
            n = ascii_eight::head(word);
            copy_head<ASCII_WORD>(c.p, c.q, n, scratch);
        } else {
            n = copy_ascii_run(c.p, c.q, len, nul_byte::ordinary);
        }
    } else {
        n = copy_short_ascii_run(c.p, c.q, len, nul_byte::ordinary);
        if (n == ASCII_WORD) n = copy_ascii_run(c.p, c.q, len, nul_byte::ordinary);
    }
    c.p += n;
    c.q += n;
}

// Every character that ends within limit, as far as they go. No form is
// longer in GB2312 than in UTF-8, so when limit lies within as many bytes of
// the cursor as there is room, whatever ends within it fits.
template <bool Sse2>
[[gnu::always_inline]] inline void convert_within(run_cursor &c, const unsigned char *limit) {
    unsigned char scratch[SCRATCH];
    while (c.p != limit) {
        const unsigned int first = c.p[0];
        if (first < 0x80) {
            copy_ascii<Sse2>(c, limit, scratch);
        } else if ((first & 0xF0) == 0xE0) {
            if (!convert_three_byte_forms(c, limit)) return;
        } else if ((first & 0xE0) == 0xC0) {
            if (!convert_two_byte_form(c, limit)) return;
        } else {
            return;  // four-byte forms (no GB2312 character lies above U+FFFF), illegal bytes
        }
    }
}

// The character at the cursor where the input or the room ends within it:
// read with the input's end, written when its code fits.
bool convert_one_at_the_end(run_cursor &c, const unsigned char *in_end,
                            const unsigned char *out_end) {
    if (c.p == in_end || out_end - c.q < 2) return false;
    const utf8_decoded form = decode_utf8_two_or_three(c.p, static_cast<std::size_t>(in_end - c.p));
    return form.length != 0 && take(c, code_of_value(form.value), form.length);
}

// ASCII runs and runs of forms, one after the other, until a character that
// neither takes or the end of the input or of the room.
template <bool Sse2>
[[gnu::always_inline]] inline run_extent convert_runs(const unsigned char *in, std::size_t in_left,
                                                      unsigned char *out, std::size_t out_left) {
    run_cursor c{in, out};
    const unsigned char *const in_end = in + in_left;
    unsigned char *const out_end = out + out_left;
    for (;;) {
        const unsigned char *const start = c.p;
        const auto surely_fits = std::min(static_cast<std::size_t>(in_end - c.p),
                                          static_cast<std::size_t>(out_end - c.q));
        convert_within<Sse2>(c, c.p + surely_fits);
        // Each pass that stops at its limit leaves more room than input taken.
        if (c.p != start) continue;
        if (!convert_one_at_the_end(c, in_end, out_end)) break;
    }
    return {static_cast<std::size_t>(c.p - in), static_cast<std::size_t>(c.q - out)};
}

#ifdef ICV_ASCII_SSE2
__attribute__((target("sse2"))) run_extent convert_runs_sse2(const unsigned char *in,
                                                             std::size_t in_left,
                                                             unsigned char *out,
                                                             std::size_t out_left) {
    return convert_runs<true>(in, in_left, out, out_left);
}
#endif

// SSE2 is the x86-64 baseline; the 32-bit build asks the processor once.
#ifndef __SSE2__
using runs_fn = run_extent (*)(const unsigned char *, std::size_t, unsigned char *, std::size_t);

runs_fn choose_runs() {
#ifdef ICV_ASCII_SSE2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) return convert_runs_sse2;
#endif
    return convert_utf8_gb2312_run_portable;
}

const runs_fn chosen_runs = choose_runs();
#endif

}  // namespace

// Out of line (the module is linked with link-time optimisation), with
// pointers for its cursor: the loop then keeps all it needs in registers, the
// 32-bit build's few included.
__attribute__((noinline)) run_extent convert_utf8_gb2312_run(const unsigned char *in,
                                                             std::size_t in_left,
                                                             unsigned char *out,
                                                             std::size_t out_left) {
#if defined(__SSE2__)
    return convert_runs_sse2(in, in_left, out, out_left);
#else
    return chosen_runs(in, in_left, out, out_left);
#endif
}

run_extent convert_utf8_gb2312_run_portable(const unsigned char *in, std::size_t in_left,
                                            unsigned char *out, std::size_t out_left) {
    return convert_runs<false>(in, in_left, out, out_left);
}
