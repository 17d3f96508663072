// The run converters of the GB family (gb_family_run.h), once for both
// encodings: the forward one reads UTF-8 forms derived from the encoding's
// table of values, the reverse one the two-byte codes that its descriptor's
// slots read too (gb18030_table.h), so that a run and the per-character step
// cannot disagree on any code. Included by the units that instantiate them.
#ifndef TWO_BYTE_RUN_H
#define TWO_BYTE_RUN_H

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ascii_run.h"
#include "encoding_constants.h"
#include "gb18030_table.h"
#include "loop/run_converter.h"
#include "pair_run.h"
#include "utf8_form.h"

// The form word of a value of the BMP above ASCII, written out rather than
// through a loop, so that a table's derivation stays within every compiler's
// budget of constant-evaluation steps.
constexpr form_word form_of(unsigned int value) {
    if (value < 0x800)
        return form_word{0xC0 | value >> 6} << form_byte_shift(0) |
               form_word{0x80 | (value & 0x3F)} << form_byte_shift(1) |
               form_word{2} << form_byte_shift(3);
    return form_word{0xE0 | value >> 12} << form_byte_shift(0) |
           form_word{0x80 | (value >> 6 & 0x3F)} << form_byte_shift(1) |
           form_word{0x80 | (value & 0x3F)} << form_byte_shift(2) |
           form_word{3} << form_byte_shift(3);
}

// The table's index of a two-byte code (0x8140).
constexpr unsigned int word_of_code(unsigned int code) {
    return std::endian::native == std::endian::little ? (code >> 8 | (code & 0xFF) << 8) : code;
}

// The forward run's table of forms (pair_run.h), derived from a table of
// values in pointer order when the unit is compiled.
template <class Values>
constexpr form_table derive_forms(const Values &values) {
    form_table forms{};
    for (std::size_t pointer = 0; pointer < gb18030_table::TWO_BYTE_CODES; ++pointer) {
        if (values[pointer] == 0) continue;
        forms[word_of_code(gb18030_table::two_byte_code(pointer))] = form_of(values[pointer]);
    }
    return forms;
}

// Every form of the codes from pointer first to last reads back as its
// value, as the UTF-8 reader reads it, and a code without a character has
// none.
template <class Values>
constexpr bool forms_read_back(const form_table &forms, const Values &values, std::size_t first,
                               std::size_t last) {
    for (std::size_t pointer = first; pointer < last; ++pointer) {
        const form_word form = forms[word_of_code(gb18030_table::two_byte_code(pointer))];
        if (values[pointer] == 0) {
            if (form != 0) return false;
            continue;
        }
        const unsigned char bytes[3] = {form_byte(form, 0), form_byte(form, 1), form_byte(form, 2)};
        const utf8_decoded read = decode_utf8(bytes, form_length(form));
        if (read.error != 0 || read.length != form_length(form) || read.value != values[pointer])
            return false;
    }
    return true;
}

#ifdef __SSE2__
constexpr std::size_t ASCII_BLOCK = 16;
// A run longer than this goes on in the widest kernel.
constexpr std::size_t LONG_ASCII = 4 * ASCII_BLOCK;

// The length of the ASCII run that begins the len bytes (16 or more) at p,
// copied exactly: block by block, the block where it ends by its binary
// digits.
inline std::size_t copy_ascii_blocks(const unsigned char *p, unsigned char *q, std::size_t len) {
    std::size_t n = 0;
    for (;;) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n));
        const unsigned stops = block_stops(block, nul_byte::ordinary);
        if (stops != 0) {
            const auto end = static_cast<std::size_t>(__builtin_ctz(stops));
            copy_below_block(p + n, q + n, end);
            return n + end;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(q + n), block);
        n += ASCII_BLOCK;
        if (len - n < ASCII_BLOCK || n >= LONG_ASCII)
            return n + copy_ascii_run(p + n, q + n, len - n, nul_byte::ordinary);
    }
}
#endif

// Copies the ASCII run at the cursor (NUL included): where SSE2 is the
// baseline and 16 bytes are left, block by block (copy_ascii_blocks); else
// one that ends within the first word with short stores, a longer one by
// the widest kernel.
template <bool Ample>
inline void copy_ascii(run_cursor<Ample> &c) {
    const std::size_t len = std::min(c.in_left(), c.out_left());
    std::size_t n = 0;
#ifdef __SSE2__
    if (len >= ASCII_BLOCK) {
        n = copy_ascii_blocks(c.p, c.q, len);
        c.advance(n, n);
        return;
    }
#endif
    n = copy_short_ascii_run(c.p, c.q, len, nul_byte::ordinary);
    if (n == ASCII_WORD) n = copy_ascii_run(c.p, c.q, len, nul_byte::ordinary);
    c.advance(n, n);
}

// Runs the steps of a run converter from the start of in and out while
// there is input and room and a step moves on; step(c) converts a run of
// one kind at the cursor, and moves it only as far as it converted.
template <class Step>
inline run_extent run_steps(const unsigned char *in, std::size_t in_left, unsigned char *out,
                            std::size_t out_left, Step step) {
    run_cursor<> c{in, in + in_left, out, out + out_left};
    while (c.more()) {
        const unsigned char *const start = c.p;
        step(c);
        if (c.p == start) break;
    }
    return {static_cast<std::size_t>(c.p - in), static_cast<std::size_t>(c.q - out)};
}

// The codes an encoding has beside ASCII and two-byte codes, as a run
// converter takes them: none (GBK), or GB18030's four-byte codes, by the
// computation its descriptor's slots use (gb18030_codes.h), so that they too
// cannot disagree with the per-character step. value_of gets a code whose
// bytes are each within their ranges; code_of a value without a two-byte
// code; either gives NO_CHARACTER for none.
struct no_wider_codes {
    static constexpr bool any = false;
    static unsigned int value_of(unsigned int) { return NO_CHARACTER; }
    static unsigned int code_of(unsigned int) { return NO_CHARACTER; }
};

// Writes the form of two, three or four bytes of v, written out rather than
// through put_utf8's loop.
inline void put_utf8_of_length(unsigned int v, std::size_t length, unsigned char *q) {
    const auto continuation = [v](unsigned shift) {
        return static_cast<unsigned char>(0x80 | (v >> shift & 0x3F));
    };
    if (length == 2) {
        q[0] = static_cast<unsigned char>(0xC0 | v >> 6);
        q[1] = continuation(0);
    } else if (length == 3) {
        q[0] = static_cast<unsigned char>(0xE0 | v >> 12);
        q[1] = continuation(6);
        q[2] = continuation(0);
    } else {
        q[0] = static_cast<unsigned char>(0xF0 | v >> 18);
        q[1] = continuation(12);
        q[2] = continuation(6);
        q[3] = continuation(0);
    }
}

// The four-byte codes with a character at the cursor, as many as fit,
// written as UTF-8.
template <class Wider, bool Ample, class Unit>
inline void convert_wider_codes(run_cursor<Ample, Unit> &c) {
    while (c.in_left() >= 4 && gb18030_table::is_digit(c.p[1]) && gb18030_table::is_lead(c.p[2]) &&
           gb18030_table::is_digit(c.p[3])) {
        const unsigned int code = static_cast<unsigned int>(c.p[0]) << 24 |
                                  static_cast<unsigned int>(c.p[1]) << 16 |
                                  static_cast<unsigned int>(c.p[2]) << 8 | c.p[3];
        const unsigned int value = Wider::value_of(code);
        if (value == NO_CHARACTER) return;
        const std::size_t length = value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        if (!c.room_for(length)) return;
        put_utf8_of_length(value, length, c.q);
        c.advance(4, length);
    }
}

// The step after a run of two-byte codes: the wider codes at the cursor
// (none for an encoding without them).
template <class Wider>
struct wider_codes_step {
    template <bool Ample, class Unit>
    [[gnu::always_inline]] void operator()(run_cursor<Ample, Unit> &c) const {
        if constexpr (Wider::any) {
            if (c.more()) convert_wider_codes<Wider>(c);
        }
    }
};

// ASCII runs, runs of two-byte codes with a character and runs of the
// wider codes, one after the other, until a byte that none takes or the end
// of the input or of the room. Where the room is ample (and ShortAscii's
// within_pairs says so), an ASCII run between codes goes on with them,
// measured and copied by ShortAscii. (pair_run.h's convert_runs_of is the
// same loop; this one keeps its own, with which the 32-bit build ran 0.5 to
// 1.1 % fewer instructions.)
template <const form_table &Forms, class Wider, bool Ample, class ShortAscii>
[[gnu::always_inline]] inline run_extent runs_to_utf8(const unsigned char *in, std::size_t in_left,
                                                      unsigned char *out, std::size_t out_left) {
    run_cursor<Ample> c{in, in + in_left, out, out + out_left};
    while (c.more()) {
        const unsigned char *const start = c.p;
        if (*c.p < 0x80) copy_ascii(c);
        convert_pairs<Forms, Ample, Ample && ShortAscii::within_pairs, ShortAscii>(
            c, nul_byte::ordinary);
        wider_codes_step<Wider>{}(c);
        if (c.p == start) break;
    }
    return {static_cast<std::size_t>(c.p - in), static_cast<std::size_t>(c.q - out)};
}

// ASCII runs, runs of two-byte codes with a character and runs of the
// wider codes, written as UTF-8. No code grows by more than half (two bytes
// to three, four to four), so the parts that surely fit the room go the copy
// of the loop that never looks at it, the rest the copy that counts it
// (pair_run.h's convert_sure_parts); a code cut by a part's end starts the
// next.
template <const form_table &Forms, class Wider = no_wider_codes, class ShortAscii = ascii_by_words>
[[gnu::always_inline]] inline run_extent two_byte_to_utf8_run(const unsigned char *in,
                                                              std::size_t in_left,
                                                              unsigned char *out,
                                                              std::size_t out_left) {
    // The most of a code that the end of a part may cut off.
    constexpr std::size_t CUT = Wider::any ? 3 : 1;
    const auto ample = [](const unsigned char *i, std::size_t il, unsigned char *o, std::size_t ol)
        __attribute__((always_inline)) {
        return runs_to_utf8<Forms, Wider, true, ShortAscii>(i, il, o, ol);
    };
    const auto counted = [](const unsigned char *i, std::size_t il, unsigned char *o,
                            std::size_t ol) __attribute__((always_inline)) {
        return runs_to_utf8<Forms, Wider, false, ShortAscii>(i, il, o, ol);
    };
    return convert_sure_parts<CUT>(in, in_left, out, out_left, ample, counted);
}

// The long input's forward runs as a function of their own for each way of
// taking the ASCII between codes, chosen once at load time by what the
// processor has: with AVX-512 (BW and VL), by one masked store.
using two_byte_runs_fn = run_extent (*)(const unsigned char *, std::size_t, unsigned char *,
                                        std::size_t);

template <const form_table &Forms, class Wider>
__attribute__((noinline)) run_extent two_byte_runs_by_words(const unsigned char *in,
                                                            std::size_t in_left, unsigned char *out,
                                                            std::size_t out_left) {
    return two_byte_to_utf8_run<Forms, Wider>(in, in_left, out, out_left);
}

#ifdef ICV_ASCII_SSE2
template <const form_table &Forms, class Wider>
__attribute__((noinline, target("avx2,avx512bw,avx512vl"))) run_extent two_byte_runs_by_mask(
    const unsigned char *in, std::size_t in_left, unsigned char *out, std::size_t out_left) {
    return two_byte_to_utf8_run<Forms, Wider, ascii_by_mask>(in, in_left, out, out_left);
}
#endif

template <const form_table &Forms, class Wider>
two_byte_runs_fn choose_two_byte_runs() {
#ifdef ICV_ASCII_SSE2
    if (ascii_kernel_available(ascii_kernel::avx512)) return two_byte_runs_by_mask<Forms, Wider>;
#endif
    return two_byte_runs_by_words<Forms, Wider>;
}

// A short input of the family (pair_run.h's convert_short_input), its wider
// codes taken after each run of two-byte codes as the long input's loop
// takes them; inlined where the caller converts.
template <const form_table &Forms, class Wider, class Unit>
[[gnu::always_inline]] inline run_extent two_byte_short_to_utf8(const unsigned char *in,
                                                                std::size_t in_left,
                                                                unsigned char *out,
                                                                std::size_t out_left) {
    return convert_short_input<Forms, Unit>(in, in_left, out, out_left, nul_byte::ordinary,
                                            wider_codes_step<Wider>{});
}

// Writes a code of two or four bytes, packed most significant first, in one
// store.
inline void store_two_byte_code(unsigned char *q, unsigned int code) {
    const auto packed = static_cast<std::uint16_t>(code);
    const std::uint16_t bytes =
        std::endian::native == std::endian::little ? __builtin_bswap16(packed) : packed;
    std::memcpy(q, &bytes, sizeof bytes);
}

inline void store_four_byte_code(unsigned char *q, unsigned int code) {
    const auto packed = static_cast<std::uint32_t>(code);
    const std::uint32_t bytes =
        std::endian::native == std::endian::little ? __builtin_bswap32(packed) : packed;
    std::memcpy(q, &bytes, sizeof bytes);
}

// A word of four bytes in memory order.
constexpr std::uint32_t bytes_word(unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
    return std::endian::native == std::endian::little ? b0 | b1 << 8 | b2 << 16 | b3 << 24
                                                      : b0 << 24 | b1 << 16 | b2 << 8 | b3;
}

// Up to count forms of three bytes whose value has a code (count: as many
// as leave a fourth byte of input to read and room for two bytes each), and
// with wider codes forms of four, in one loop without a test of length or
// room: most of Chinese text. Stops before the first form that is none.
template <const two_byte_tables &Tables, class Wider>
inline void convert_three_byte_forms(const unsigned char *&p, unsigned char *&q,
                                     std::size_t count) {
    constexpr std::uint32_t MASK = bytes_word(0xF0, 0xC0, 0xC0, 0);
    constexpr std::uint32_t MARKS = bytes_word(0xE0, 0x80, 0x80, 0);
    for (; count > 0; --count) {
        std::uint32_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if ((word & MASK) != MARKS) {
            // A form of four, whose code takes the room of two forms.
            if constexpr (!Wider::any) return;
            const utf8_decoded four = decode_utf8_four(p, 4);
            if (count < 2 || four.length == 0) return;
            store_four_byte_code(q, Wider::code_of(four.value));
            p += 4;
            q += 4;
            --count;
            continue;
        }
        const unsigned int value = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return;
        const unsigned int code = Tables.code_of_value[value];
        if (code != 0) [[likely]] {
            store_two_byte_code(q, code);
            q += 2;
        } else {
            // A wider code takes the room of two forms.
            if constexpr (!Wider::any) return;
            const unsigned int wide = Wider::code_of(value);
            if (count < 2 || wide == NO_CHARACTER || wide <= 0xFFFF) return;
            store_four_byte_code(q, wide);
            q += 4;
            --count;
        }
        p += 3;
    }
}

// The forms above ASCII at the cursor whose value has a code, as many as
// fit, written as that code: forms of two and three bytes, and with wider
// codes (whose values lie beyond the BMP too) forms of four, which go
// straight to the wider code.
template <const two_byte_tables &Tables, class Wider>
inline void convert_forms(run_cursor<> &c) {
    // The cursor in locals: a store through q may alias the cursor's own
    // fields, which would then be read again after every store.
    const unsigned char *p = c.p;
    unsigned char *q = c.q;
    while (p != c.in_end && *p >= 0x80) {
        const auto in_left = static_cast<std::size_t>(c.in_end - p);
        const auto room = static_cast<std::size_t>(c.out_end - q);
        if (*p >= 0xE0 && in_left >= 4) {
            const unsigned char *const start = p;
            convert_three_byte_forms<Tables, Wider>(p, q, std::min((in_left - 1) / 3, room / 2));
            if (p != start) continue;
        }
        const utf8_decoded form = decode_utf8_two_or_three(p, in_left);
        if (form.length == 0) {
            if constexpr (Wider::any) {
                const utf8_decoded four = decode_utf8_four(p, in_left);
                if (four.length == 0 || room < 4) break;
                store_four_byte_code(q, Wider::code_of(four.value));
                p += 4;
                q += 4;
                continue;
            }
            break;
        }
        const unsigned int code = Tables.code_of_value[form.value];
        if (code != 0) [[likely]] {
            if (room < 2) break;
            store_two_byte_code(q, code);
            q += 2;
        } else {
            if constexpr (!Wider::any) break;
            const unsigned int wide = Wider::code_of(form.value);
            if (wide == NO_CHARACTER || wide <= 0xFFFF || room < 4) break;
            store_four_byte_code(q, wide);
            q += 4;
        }
        p += form.length;
    }
    c.p = p;
    c.q = q;
}

// ASCII runs (NUL included) and runs of other forms whose value has a code,
// written as that code.
template <const two_byte_tables &Tables, class Wider = no_wider_codes>
run_extent utf8_to_two_byte_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                std::size_t out_left) {
    return run_steps(in, in_left, out, out_left, [](run_cursor<> &c) {
        if (*c.p < 0x80)
            copy_ascii(c);
        else
            convert_forms<Tables, Wider>(c);
    });
}

#endif
