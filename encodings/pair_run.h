// The loop of a forward run over pairs (two-byte codes) with a table of
// their UTF-8 forms, once for every run converter that reads pairs: the
// GB2312 one (gb2312_utf8_run.cpp) and the GB family's (two_byte_run.h).
// Each unit derives its own table; the loop is instantiated on it.
#ifndef PAIR_RUN_H
#define PAIR_RUN_H

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "ascii_run.h"
#include "exact_copy.h"
#include "loop/run_converter.h"

#ifdef ICV_ASCII_SSE2
#include <immintrin.h>
#endif

// The UTF-8 form of every pair, as the run writes it: one word whose four
// bytes in memory are the form's two or three bytes and then its length, so
// that one 4-byte store writes the form. The table is indexed by the pair's
// two bytes read as one 16-bit word in the processor's byte order: one load
// finds the entry, and every word that is no pair with a character (ASCII, a
// byte outside the ranges, an empty cell) holds 0 (length 0).
using form_word = std::uint32_t;
using form_table = std::array<form_word, std::size_t{1} << 16>;

constexpr unsigned form_byte_shift(unsigned position) {
    return std::endian::native == std::endian::little ? 8 * position : 8 * (3 - position);
}

constexpr unsigned char form_byte(form_word form, unsigned position) {
    return static_cast<unsigned char>(form >> form_byte_shift(position));
}

constexpr unsigned form_length(form_word form) { return form_byte(form, 3); }

// Room for the widest form of a pair.
constexpr std::size_t WIDEST_FORM = 3;
static_assert(WIDEST_FORM + 1 == sizeof(form_word), "a form and its length fill one word");

// The input that surely fits room bytes of output: no pair grows by more
// than half (two bytes to three), and nothing else grows.
constexpr std::size_t input_sure_to_fit(std::size_t room) { return room / WIDEST_FORM * 2; }

// The form of the pair at p, 0 (length 0) when it has no character.
template <const form_table &Forms>
inline form_word pair_form(const unsigned char *p) {
    std::uint16_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return Forms[word];
}

// Writes a form's bytes and nothing else: its first two bytes as they lie in
// the word, then the third of a form of three.
inline void store_form_exactly(unsigned char *q, form_word form) {
    std::memcpy(q, &form, 2);
    if (form_length(form) == 3) q[2] = form_byte(form, 2);
}

// The cursor of one run over its input and its output. With Ample the
// output surely holds whatever the input converts to, and no step looks at
// the room: out_left() then stands for the room by the input that is left,
// which is never less than a step needs. Unit, a tag of a unit's own (a
// type of internal linkage), makes the cursor that unit's own type, whose
// functions the compiler then inlines as the unit's own: with the shared
// type the GB2312 run converter's loops came out otherwise, a short string
// three instructions more.
template <bool Ample = false, class Unit = void>
struct run_cursor {
    const unsigned char *p;
    const unsigned char *const in_end;
    unsigned char *q;
    unsigned char *const out_end;

    std::size_t in_left() const { return static_cast<std::size_t>(in_end - p); }
    std::size_t out_left() const {
        return Ample ? in_left() : static_cast<std::size_t>(out_end - q);
    }
    bool room_for(std::size_t bytes) const {
        return Ample || static_cast<std::size_t>(out_end - q) >= bytes;
    }
    bool more() const { return p != in_end && room_for(1); }
    void advance(std::size_t read, std::size_t written) {
        p += read;
        q += written;
    }
};

// The pair at the cursor, converted when it has a character and its form
// fits. Without the hint inline: with it the 32-bit GB2312 run converter's
// loops came out otherwise.
template <const form_table &Forms, bool Ample, class Unit>
void convert_one_pair(run_cursor<Ample, Unit> &c) {
    const form_word form = pair_form<Forms>(c.p);
    if (form_length(form) == 0 || !c.room_for(form_length(form))) return;
    store_form_exactly(c.q, form);
    c.advance(2, form_length(form));
}

// An ASCII run of fewer than SHORT_ASCII bytes that a run of pairs takes in
// its stride: measured where it starts (the cursor has SHORT_ASCII bytes
// there), and copied from there once the pair after it is known to be
// converted. By two word tests, and a store for each binary digit of its
// length.
struct ascii_by_words {
    // Whether a run of pairs takes such runs in its stride where the room is
    // ample: not in the 32-bit build, whose few registers the word tests and
    // stores spilled (fortunes and manual pages were slower there with it).
    static constexpr bool within_pairs = sizeof(void *) == 8;
    std::size_t length;
    ascii_by_words(const unsigned char *p, nul_byte nul) : length(short_ascii_length(p, nul)) {}
    void copy(const unsigned char *p, unsigned char *q) const { copy_below_block(p, q, length); }
};

#ifdef ICV_ASCII_SSE2
// The same by one load of its 16 bytes, its length by their high bits (and
// NULs, where NUL ends it), copied by one byte-masked store of AVX-512: no
// branch on its length, and a few instructions against two word tests and
// four stores. For a run converter's copy built for AVX-512 (BW and VL).
struct ascii_by_mask {
    static constexpr bool within_pairs = true;
    __m128i block;
    std::size_t length;
    __attribute__((target("avx512bw,avx512vl"))) ascii_by_mask(const unsigned char *p, nul_byte nul)
        : block(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
          length(static_cast<std::size_t>(
              __builtin_ctz(block_stops(block, nul) | 1u << SHORT_ASCII))) {}
    __attribute__((target("avx512bw,avx512vl"))) void copy(const unsigned char *,
                                                           unsigned char *q) const {
        _mm_mask_storeu_epi8(q, static_cast<__mmask16>((1u << length) - 1), block);
    }
};
static_assert(SHORT_ASCII == sizeof(__m128i), "a short run lies within one block");
#endif

// How many steps of four pairs test each pair by itself before a longer run
// goes on with one test for four.
constexpr unsigned CHECKED_STEPS = 16;

// Converts the pairs with a character at the cursor, as many as fit, and
// stops before the first that has none. It counts the pairs that surely fit
// (room for the widest form of each); a form is stored four bytes wide only
// once the next pair is known to be converted too, whose bytes then cover
// the fourth, and the last one is stored exactly, so nothing is left past
// the run. The first steps of four test each pair by itself, so that the end
// of a run is one exit of the loop wherever it lies (roff and mixed text
// have runs of a few hanzi between ASCII: one test for four pairs and a tail
// after it took two mispredicted exits a run); a long run goes on four pairs
// a step while all four have a character (lengths are 2 or 3, so the forms'
// length bytes have a bit in common unless one is 0), then one at a time.
// The room is counted once a step. With LoneAscii (the room ample), an ASCII
// run of fewer than 16 bytes between two pairs (NUL ending it as nul says)
// goes on with the run, measured and copied by ShortAscii. When the room is
// too short for a widest form, one pair that fits exactly still goes.
template <const form_table &Forms, bool Ample, bool LoneAscii = false,
          class ShortAscii = ascii_by_words, class Unit>
[[gnu::always_inline]] inline void convert_pairs(run_cursor<Ample, Unit> &c, nul_byte nul) {
    std::size_t count =
        Ample ? c.in_left() / 2 : std::min(c.in_left() / 2, c.out_left() / WIDEST_FORM);
    if (count == 0) {
        if (!Ample && c.in_left() >= 2) convert_one_pair<Forms>(c);
        return;
    }
    // The cursor in locals: a store through q may alias the cursor's own
    // fields, which would then be read again after every store.
    const unsigned char *p = c.p;
    unsigned char *q = c.q;
    form_word pending = pair_form<Forms>(p);
    unsigned pending_length = form_length(pending);
    if (pending_length == 0) return;
    p += 2;
    --count;
    // Takes the next pair; false when it ends the run.
    const auto take = [&p, &q, &pending, &pending_length]() {
        const form_word next = pair_form<Forms>(p);
        const unsigned next_length = form_length(next);
        if (next_length == 0) return false;
        std::memcpy(q, &pending, sizeof pending);
        q += pending_length;
        pending = next;
        pending_length = next_length;
        p += 2;
        return true;
    };
    // Four pairs, each tested by itself.
    const auto take_four = [&take]() {
        for (unsigned i = 0; i < 4; ++i)
            if (!take()) return false;
        return true;
    };
    for (;;) {
        bool ended = false;
        for (unsigned checked = CHECKED_STEPS; checked > 0 && count >= 4; --checked, count -= 4) {
            if (!take_four()) {
                ended = true;
                break;
            }
        }
        for (; !ended && count >= 4; count -= 4) {
            const form_word f0 = pair_form<Forms>(p);
            const form_word f1 = pair_form<Forms>(p + 2);
            const form_word f2 = pair_form<Forms>(p + 4);
            const form_word f3 = pair_form<Forms>(p + 6);
            if (form_length(f0 & f1 & f2 & f3) == 0) {
                count = 3;  // at least one of the four stops the run
                break;
            }
            // The lengths read from the forms here, not kept: one more live
            // value spilled in the 32-bit build.
            for (const form_word f : {f0, f1, f2, f3}) {
                std::memcpy(q, &pending, sizeof pending);
                q += form_length(pending);
                pending = f;
            }
            pending_length = form_length(pending);
            p += 8;
        }
        for (; !ended && count > 0; --count)
            if (!take()) break;
        if constexpr (!LoneAscii) {
            break;
        } else {
            // A short ASCII run between two pairs (a space, a line's end, a
            // word) goes on with the run, copied without a branch on its
            // length, instead of leaving the run for one ASCII run and
            // setting up the next run of pairs after it.
            if (c.in_end - p < static_cast<std::ptrdiff_t>(SHORT_ASCII + 2)) break;
            const ShortAscii run(p, nul);
            const std::size_t ascii = run.length;
            if (ascii - 1 >= SHORT_ASCII - 1) break;  // none, or too long
            const form_word next = pair_form<Forms>(p + ascii);
            if (form_length(next) == 0) break;
            std::memcpy(q, &pending, sizeof pending);
            q += pending_length;
            run.copy(p, q);
            q += ascii;
            pending = next;
            pending_length = form_length(next);
            p += ascii + 2;
            count = static_cast<std::size_t>(c.in_end - p) / 2;
        }
    }
    store_form_exactly(q, pending);
    c.p = p;
    c.q = q + pending_length;
}

// Copies the ASCII run at the cursor, len bytes at most (the input or the
// room that is left), without vector code: one that ends within the first
// word with short stores, one of less than two words as its first word whole
// and the rest as short, a longer one by the widest kernel.
template <bool Ample, class Unit>
[[gnu::always_inline]] inline void copy_ascii_by_words(run_cursor<Ample, Unit> &c, std::size_t len,
                                                       nul_byte nul) {
    std::size_t n = copy_short_ascii_run(c.p, c.q, len, nul);
    if (n == ASCII_WORD) {
        if (len < 2 * ASCII_WORD) {
            std::memcpy(c.q, c.p, ASCII_WORD);
            n += copy_short_ascii_run(c.p + ASCII_WORD, c.q + ASCII_WORD, len - ASCII_WORD, nul);
        } else {
            n = copy_ascii_run(c.p, c.q, len, nul);
        }
    }
    c.p += n;
    c.q += n;
}

// The step after the pairs of an encoding that has no wider codes.
struct no_wider_step {
    template <class Cursor>
    void operator()(Cursor &) const {}
};

// ASCII runs and runs of pairs, one after the other, until a byte that
// neither takes or the end of the input or of the room; copy_ascii(c, nul)
// copies the ASCII run at the cursor, wider(c) converts an encoding's wider
// codes after a run of pairs; ShortAscii takes the ASCII within the pairs.
template <const form_table &Forms, bool Ample, bool AsciiWithinPairs, class Unit,
          class ShortAscii = ascii_by_words, class CopyAscii, class WiderStep = no_wider_step>
[[gnu::always_inline]] inline run_extent convert_runs_of(const unsigned char *in,
                                                         std::size_t in_left, unsigned char *out,
                                                         std::size_t out_left, nul_byte nul,
                                                         CopyAscii copy_ascii,
                                                         WiderStep wider = {}) {
    run_cursor<Ample, Unit> c{in, in + in_left, out, out + out_left};
    while (c.more()) {
        const unsigned char *const start = c.p;
        if (*c.p < 0x80) copy_ascii(c, nul);
        convert_pairs<Forms, Ample, AsciiWithinPairs, ShortAscii>(c, nul);
        wider(c);
        if (c.p == start) break;
    }
    return {static_cast<std::size_t>(c.p - in), static_cast<std::size_t>(c.q - out)};
}

// Below this much input that surely fits, the rest goes the loop that looks
// at the room.
constexpr std::size_t SURE_INPUT = 64;

// The input that surely fits the room goes ample(in, in_left, out, room),
// the copy of the loop that never looks at the room, again as long as much
// surely fits what is left of it; the rest, where the room may end,
// counted(in, in_left, out, room), the copy that counts it. A caller's window
// that the output fills so takes the first copy for most of its bytes. Cut is
// the most of a code that the end of a part may cut off, which the next part
// then starts with.
template <std::size_t Cut, class Ample, class Counted>
[[gnu::always_inline]] inline run_extent convert_sure_parts(const unsigned char *in,
                                                            std::size_t in_left, unsigned char *out,
                                                            std::size_t out_left, Ample ample,
                                                            Counted counted) {
    run_extent done{0, 0};
    for (;;) {
        const std::size_t room = out_left - done.written;
        const std::size_t sure = std::min(in_left - done.read, input_sure_to_fit(room));
        if (sure < SURE_INPUT && sure != in_left - done.read) break;
        const run_extent part = ample(in + done.read, sure, out + done.written, room);
        done.read += part.read;
        done.written += part.written;
        if (part.read + Cut < sure || part.read == 0 || done.read == in_left) return done;
    }
    const run_extent rest =
        counted(in + done.read, in_left - done.read, out + done.written, out_left - done.written);
    return {done.read + rest.read, done.written + rest.written};
}

// Below this much input a run converter takes the short input's loop.
constexpr std::size_t SHORT_INPUT = 64;

// A short input (a short string, the end of a window), inlined where the
// caller converts: the call, its frame and a result returned through memory
// cost a short string more than its conversion gains from vector code, whose
// ASCII runs are too short for it. The copy of the loop that never looks at
// the room where the room surely holds the input, else the one that counts
// it; neither goes on with ASCII within the pairs, which costs a short string
// more than it gains.
template <const form_table &Forms, class Unit, class WiderStep = no_wider_step>
[[gnu::always_inline]] inline run_extent convert_short_input(const unsigned char *in,
                                                             std::size_t in_left,
                                                             unsigned char *out,
                                                             std::size_t out_left, nul_byte nul,
                                                             WiderStep wider = {}) {
    const auto copy_ascii = [](auto &c, nul_byte n) __attribute__((always_inline)) {
        copy_ascii_by_words(c, std::min(c.in_left(), c.out_left()), n);
    };
    if (input_sure_to_fit(out_left) >= in_left)
        return convert_runs_of<Forms, true, false, Unit>(in, in_left, out, out_left, nul,
                                                         copy_ascii, wider);
    return convert_runs_of<Forms, false, false, Unit>(in, in_left, out, out_left, nul, copy_ascii,
                                                      wider);
}

#endif
