// The run converters of the GB family (gb_family_run.h), once for both
// encodings: the forward one reads UTF-8 forms derived from the encoding's
// table of values, the reverse one the two-byte codes that its descriptor's
// slots read too (gb18030_table.h), so that a run and the per-character step
// cannot disagree on any code. Included by the units that instantiate them.
#ifndef TWO_BYTE_RUN_H
#define TWO_BYTE_RUN_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "ascii_run.h"
#include "encoding_constants.h"
#include "gb18030_table.h"
#include "loop/run_converter.h"
#include "utf8_form.h"

// The UTF-8 form of every two-byte code, as the forward run writes it: one
// word whose four bytes in memory are the form's two or three bytes and then
// its length, indexed by the code's two bytes read as one 16-bit word in the
// processor's byte order; 0 (length 0) for every word that is no code with
// a character, ASCII bytes among them. Derived from a table of values in
// pointer order when the unit is compiled.
using form_word = std::uint32_t;
using form_table = std::array<form_word, std::size_t{1} << 16>;

constexpr unsigned form_byte_shift(unsigned position) {
    return std::endian::native == std::endian::little ? 8 * position : 8 * (3 - position);
}

constexpr unsigned form_length(form_word form) { return form >> form_byte_shift(3) & 0xFF; }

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
        const unsigned char bytes[3] = {static_cast<unsigned char>(form >> form_byte_shift(0)),
                                        static_cast<unsigned char>(form >> form_byte_shift(1)),
                                        static_cast<unsigned char>(form >> form_byte_shift(2))};
        const utf8_decoded read = decode_utf8(bytes, form_length(form));
        if (read.error != 0 || read.length != form_length(form) || read.value != values[pointer])
            return false;
    }
    return true;
}

template <const form_table &Forms>
inline form_word pair_form(const unsigned char *p) {
    std::uint16_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return Forms[word];
}

// Writes a form's bytes and nothing else.
inline void store_form_exactly(unsigned char *q, form_word form) {
    std::memcpy(q, &form, 2);
    if (form_length(form) == 3) q[2] = static_cast<unsigned char>(form >> form_byte_shift(2));
}

// The cursor of one run over its input and its output.
struct run_cursor {
    const unsigned char *p;
    const unsigned char *const in_end;
    unsigned char *q;
    unsigned char *const out_end;

    std::size_t in_left() const { return static_cast<std::size_t>(in_end - p); }
    std::size_t out_left() const { return static_cast<std::size_t>(out_end - q); }
    bool more() const { return p != in_end && q != out_end; }
    void advance(std::size_t read, std::size_t written) {
        p += read;
        q += written;
    }
};

// Copies the ASCII run at the cursor (NUL included): one that ends within
// the first block (16 bytes where SSE2 is the baseline, else 8) without a
// kernel's call, measured in one load and copied with short stores; a
// longer one by the widest kernel.
inline void copy_ascii(run_cursor &c) {
    const std::size_t len = std::min(c.in_left(), c.out_left());
    std::size_t n = 0;
#ifdef __SSE2__
    constexpr std::size_t BLOCK = 16;
    if (len >= BLOCK) {
        const unsigned stops = block_stops(_mm_loadu_si128(reinterpret_cast<const __m128i *>(c.p)),
                                           nul_byte::ordinary);
        if (stops != 0) {
            n = static_cast<std::size_t>(__builtin_ctz(stops));
            copy_short(c.p, c.q, n);
        } else {
            n = copy_ascii_run(c.p, c.q, len, nul_byte::ordinary);
        }
        c.advance(n, n);
        return;
    }
#endif
    n = copy_short_ascii_run(c.p, c.q, len, nul_byte::ordinary);
    if (n == ASCII_WORD) n = copy_ascii_run(c.p, c.q, len, nul_byte::ordinary);
    c.advance(n, n);
}

// The two-byte codes with a character at the cursor, as many as fit,
// written as UTF-8. It counts the codes that surely fit (three bytes each);
// a form is stored four bytes wide only once the next code is known to be
// written too, whose form then covers the fourth byte, and the last exactly,
// so nothing is left past the run. When the room is too short for three
// bytes, one code whose form fits exactly still goes.
template <const form_table &Forms>
inline void convert_one_code(run_cursor &c) {
    const form_word form = pair_form<Forms>(c.p);
    if (form_length(form) == 0 || form_length(form) > c.out_left()) return;
    store_form_exactly(c.q, form);
    c.advance(2, form_length(form));
}

template <const form_table &Forms>
inline void convert_codes(run_cursor &c) {
    if (c.in_left() < 2) return;
    // A lone code between ASCII (a full stop, a word) goes by itself.
    std::size_t count = std::min(c.in_left() / 2, c.out_left() / 3);
    if (count == 0 || (c.in_left() > 2 && c.p[2] < 0x80)) {
        convert_one_code<Forms>(c);
        return;
    }
    form_word form = pair_form<Forms>(c.p);
    if (form_length(form) == 0) return;
    // Four codes a step while all four have a character: lengths are 2 or
    // 3, so the forms' length bytes have a bit in common unless one is 0.
    for (; count > 4; count -= 4) {
        const form_word f1 = pair_form<Forms>(c.p + 2);
        const form_word f2 = pair_form<Forms>(c.p + 4);
        const form_word f3 = pair_form<Forms>(c.p + 6);
        const form_word f4 = pair_form<Forms>(c.p + 8);
        if (form_length(f1 & f2 & f3 & f4) == 0) break;
        for (const form_word f : {form, f1, f2, f3}) {
            std::memcpy(c.q, &f, sizeof f);
            c.q += form_length(f);
        }
        c.p += 8;
        form = f4;
    }
    for (; count > 1; --count) {
        const form_word next = pair_form<Forms>(c.p + 2);
        if (form_length(next) == 0) break;
        std::memcpy(c.q, &form, sizeof form);
        c.advance(2, form_length(form));
        form = next;
    }
    store_form_exactly(c.q, form);
    c.advance(2, form_length(form));
}

// Runs the steps of a run converter from the start of in and out while
// there is input and room and a step moves on; step(c) converts a run of
// one kind at the cursor, and moves it only as far as it converted.
template <class Step>
inline run_extent run_steps(const unsigned char *in, std::size_t in_left, unsigned char *out,
                            std::size_t out_left, Step step) {
    run_cursor c{in, in + in_left, out, out + out_left};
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
template <class Wider>
inline void convert_wider_codes(run_cursor &c) {
    while (c.in_left() >= 4 && gb18030_table::is_digit(c.p[1]) && gb18030_table::is_lead(c.p[2]) &&
           gb18030_table::is_digit(c.p[3])) {
        const unsigned int code = static_cast<unsigned int>(c.p[0]) << 24 |
                                  static_cast<unsigned int>(c.p[1]) << 16 |
                                  static_cast<unsigned int>(c.p[2]) << 8 | c.p[3];
        const unsigned int value = Wider::value_of(code);
        if (value == NO_CHARACTER) return;
        const std::size_t length = value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
        if (length > c.out_left()) return;
        put_utf8_of_length(value, length, c.q);
        c.advance(4, length);
    }
}

// ASCII runs, runs of two-byte codes with a character and runs of the
// wider codes, one after the other, written as UTF-8.
template <const form_table &Forms, class Wider = no_wider_codes>
run_extent two_byte_to_utf8_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                std::size_t out_left) {
    return run_steps(in, in_left, out, out_left, [](run_cursor &c) {
        if (*c.p < 0x80) copy_ascii(c);
        if (c.more()) convert_codes<Forms>(c);
        if constexpr (Wider::any) {
            if (c.more()) convert_wider_codes<Wider>(c);
        }
    });
}

// Writes the code of the value, two bytes or (Wider's) four, when it has one
// and it fits; false when not.
template <const two_byte_tables &Tables, class Wider>
inline bool write_code(run_cursor &c, unsigned int value) {
    const unsigned int code = value <= 0xFFFF ? Tables.code_of_value[value] : 0;
    if (code != 0) {
        if (c.out_left() < 2) return false;
        c.q[0] = static_cast<unsigned char>(code >> 8);
        c.q[1] = static_cast<unsigned char>(code);
        c.q += 2;
        return true;
    }
    if constexpr (Wider::any) {
        const unsigned int wide = Wider::code_of(value);
        if (wide == NO_CHARACTER || wide <= 0xFFFF || c.out_left() < 4) return false;
        for (unsigned i = 0; i < 4; ++i) c.q[i] = static_cast<unsigned char>(wide >> (24 - 8 * i));
        c.q += 4;
        return true;
    }
    return false;
}

// ASCII runs (NUL included) and runs of other forms whose value has a code,
// written as that code: forms of two and three bytes, and with wider codes
// (whose values lie beyond the BMP too) forms of four.
template <const two_byte_tables &Tables, class Wider = no_wider_codes>
run_extent utf8_to_two_byte_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                std::size_t out_left) {
    return run_steps(in, in_left, out, out_left, [](run_cursor &c) {
        if (*c.p < 0x80) {
            copy_ascii(c);
            return;
        }
        while (c.p != c.in_end && *c.p >= 0x80) {
            utf8_decoded form = decode_utf8_two_or_three(c.p, c.in_left());
            if constexpr (Wider::any) {
                if (form.length == 0) form = decode_utf8_four(c.p, c.in_left());
            }
            if (form.length == 0 || !write_code<Tables, Wider>(c, form.value)) return;
            c.p += form.length;
        }
    });
}

#endif
