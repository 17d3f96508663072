// The pair GB2312 to UTF-8 run converter: a table indexed by the byte pair
// that holds each character's UTF-8 bytes and their count, counted loops over
// as many pairs as surely fit, and the ASCII runs between copied in the loop
// itself (a kernel only where the processor has no SSE2).
#include "gb2312_utf8_run.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "exact_copy.h"
#include "gb2312_table.h"
#include "utf8_form.h"

#ifdef ICV_ASCII_SSE2
#include <immintrin.h>
#endif

namespace {

constexpr utf8_form NO_FORM{{0, 0, 0}, 0};

// Every assigned cell lies in the Basic Multilingual Plane above ASCII, so
// its form has two or three bytes (a longer one would not compile here).
constexpr utf8_form encode_form(unsigned int ucs4) {
    if (ucs4 == NO_CHARACTER) return NO_FORM;
    utf8_form form = NO_FORM;
    form.length = static_cast<unsigned char>(utf8_length(ucs4));
    put_utf8(ucs4, form.length, form.bytes);
    return form;
}

// A form as the run converter holds it: one word whose four bytes in memory
// are the form's three bytes and then its length, so that one 4-byte store
// writes the form.
using form_word = std::uint32_t;

constexpr unsigned byte_shift(unsigned position) {
    return std::endian::native == std::endian::little ? 8 * position : 8 * (3 - position);
}

constexpr form_word pack(const utf8_form &form) {
    return form_word{form.bytes[0]} << byte_shift(0) | form_word{form.bytes[1]} << byte_shift(1) |
           form_word{form.bytes[2]} << byte_shift(2) | form_word{form.length} << byte_shift(3);
}

constexpr unsigned char byte_of(form_word word, unsigned position) {
    return static_cast<unsigned char>(word >> byte_shift(position));
}

constexpr unsigned length_of(form_word word) { return byte_of(word, 3); }

constexpr utf8_form unpack(form_word word) {
    return {{byte_of(word, 0), byte_of(word, 1), byte_of(word, 2)},
            static_cast<unsigned char>(length_of(word))};
}

// The table is indexed by the pair's two bytes read as one 16-bit word in the
// processor's byte order: one load finds the entry, and every word that is no
// assigned pair (ASCII, a byte outside the ranges, an empty cell) holds 0.
constexpr unsigned pair_word(unsigned lead, unsigned trail) {
    return std::endian::native == std::endian::little ? lead | (trail << 8) : (lead << 8) | trail;
}

using form_table = std::array<form_word, std::size_t{1} << 16>;

constexpr form_table derive_forms() {
    form_table forms{};
    for (unsigned lead = gb2312_table::FIRST_BYTE; lead <= gb2312_table::LAST_LEAD; ++lead)
        for (unsigned trail = gb2312_table::FIRST_BYTE; trail <= gb2312_table::LAST_TRAIL; ++trail)
            forms[pair_word(lead, trail)] =
                pack(encode_form(gb2312_table::unicode[gb2312_table::cell_index(lead, trail)]));
    return forms;
}

constexpr form_table utf8_by_pair = derive_forms();

// Reads every form back as the UTF-8 reader does: each must be one whole
// form that gives its cell's value, and a cell without a character must have
// no form.
constexpr unsigned int decode_form(const utf8_form &form) {
    if (form.length == 0) return NO_CHARACTER;
    const utf8_decoded read = decode_utf8(form.bytes, form.length);
    return read.error == 0 && read.length == form.length ? read.value : NO_CHARACTER;
}

// The number of cells with a character, or 0 when a cell's form does not
// read back as its value.
constexpr std::size_t cells_read_back() {
    std::size_t assigned = 0;
    for (unsigned lead = gb2312_table::FIRST_BYTE; lead <= gb2312_table::LAST_LEAD; ++lead) {
        for (unsigned trail = gb2312_table::FIRST_BYTE; trail <= gb2312_table::LAST_TRAIL;
             ++trail) {
            const unsigned int value = gb2312_table::unicode[gb2312_table::cell_index(lead, trail)];
            if (value != NO_CHARACTER && (value < 0x80 || value > 0xFFFF)) return 0;
            if (decode_form(unpack(utf8_by_pair[pair_word(lead, trail)])) != value) return 0;
            assigned += value != NO_CHARACTER ? 1u : 0u;
        }
    }
    return assigned;
}

constexpr std::size_t words_with_form() {
    std::size_t with_form = 0;
    for (const form_word form : utf8_by_pair) with_form += length_of(form) != 0 ? 1u : 0u;
    return with_form;
}

// Two evaluations, each within a compiler's budget of constant-evaluation
// steps: every cell reads back, and every other word of the range holds no
// form.
constexpr std::size_t ASSIGNED_CELLS = cells_read_back();
static_assert(ASSIGNED_CELLS != 0, "a UTF-8 form differs from its GB2312 cell");
static_assert(words_with_form() == ASSIGNED_CELLS, "a word that is no cell holds a UTF-8 form");

// The form of the pair at p, 0 (length 0) when it is not an assigned pair.
inline form_word pair_form(const unsigned char *p) {
    std::uint16_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return utf8_by_pair[word];
}

// Writes a form's bytes and nothing else: its first two bytes as they lie in
// the word, then the third of a form of three.
inline void store_exact(unsigned char *q, form_word form) {
    std::memcpy(q, &form, 2);
    if (length_of(form) == 3) q[2] = byte_of(form, 2);
}

// Room for the widest form of a pair.
constexpr std::size_t WIDEST_FORM = 3;
static_assert(WIDEST_FORM + 1 == sizeof(form_word), "a form and its length fill one word");

// A cursor over the input and the output of one run. With ample room the
// output surely holds whatever the input converts to (at most three bytes for
// every two), and no step looks at the room.
template <bool Ample>
struct run_cursor {
    const unsigned char *p;
    const unsigned char *const in_end;
    unsigned char *q;
    unsigned char *const out_end;

    std::size_t in_left() const { return static_cast<std::size_t>(in_end - p); }
    bool room_for(std::size_t bytes) const {
        return Ample || static_cast<std::size_t>(out_end - q) >= bytes;
    }
    std::size_t out_left() const {
        return Ample ? in_left() : static_cast<std::size_t>(out_end - q);
    }
};

// The pair at the cursor, converted when it is assigned and its form fits.
template <bool Ample>
void convert_one_pair(run_cursor<Ample> &c) {
    const form_word form = pair_form(c.p);
    if (length_of(form) == 0 || !c.room_for(length_of(form))) return;
    store_exact(c.q, form);
    c.p += 2;
    c.q += length_of(form);
}

// How many steps of four pairs test each pair by itself before a longer run
// goes on with one test for four.
constexpr unsigned CHECKED_STEPS = 16;

// Converts the assigned pairs at the cursor, as many as fit, and stops before
// the first that is not one. It counts the pairs that surely fit (room for
// the widest form of each); a form is stored four bytes wide only once the
// next pair is known to be converted too, whose bytes then cover the fourth,
// and the last one is stored exactly, so nothing is left past the run. The
// first steps of four test each pair by itself, so that the end of a run is
// one exit of the loop wherever it lies (roff and mixed text have runs of a
// few hanzi between ASCII: one test for four pairs and a tail after it took
// two mispredicted exits a run); a long run goes on four pairs a step while
// all four are assigned (lengths are 2 or 3, so the entries' length bytes
// have a bit in common unless one is 0), then one at a time. The room is
// counted once a step. With LoneAscii (the room ample), an ASCII run of
// fewer than 16 bytes between two pairs goes on with the run. When the room
// is too short for a widest form, one pair that fits exactly still goes.
template <bool Ample, bool LoneAscii = false>
[[gnu::always_inline]] inline void convert_pairs(run_cursor<Ample> &c,
                                                 nul_byte nul = nul_byte::ordinary) {
    std::size_t count =
        Ample ? c.in_left() / 2 : std::min(c.in_left() / 2, c.out_left() / WIDEST_FORM);
    if (count == 0) {
        if (!Ample && c.in_left() >= 2) convert_one_pair(c);
        return;
    }
    // The cursor in locals: a store through q may alias the cursor's own
    // fields, which would then be read again after every store.
    const unsigned char *p = c.p;
    unsigned char *q = c.q;
    form_word pending = pair_form(p);
    unsigned pending_length = length_of(pending);
    if (pending_length == 0) return;
    p += 2;
    --count;
    // Takes the next pair; false when it ends the run.
    const auto take = [&p, &q, &pending, &pending_length]() {
        const form_word next = pair_form(p);
        const unsigned next_length = length_of(next);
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
            const form_word f0 = pair_form(p);
            const form_word f1 = pair_form(p + 2);
            const form_word f2 = pair_form(p + 4);
            const form_word f3 = pair_form(p + 6);
            if (length_of(f0 & f1 & f2 & f3) == 0) {
                count = 3;  // at least one of the four stops the run
                break;
            }
            // The lengths read from the forms here, not kept: one more live
            // value spilled in the 32-bit build.
            for (const form_word f : {f0, f1, f2, f3}) {
                std::memcpy(q, &pending, sizeof pending);
                q += length_of(pending);
                pending = f;
            }
            pending_length = length_of(pending);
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
            const std::size_t ascii = short_ascii_length(p, nul);
            if (ascii - 1 >= SHORT_ASCII - 1) break;  // none, or too long
            const form_word next = pair_form(p + ascii);
            if (length_of(next) == 0) break;
            std::memcpy(q, &pending, sizeof pending);
            q += pending_length;
            copy_below_block(p, q, ascii);
            q += ascii;
            pending = next;
            pending_length = length_of(next);
            p += ascii + 2;
            count = static_cast<std::size_t>(c.in_end - p) / 2;
        }
    }
    store_exact(q, pending);
    c.p = p;
    c.q = q + pending_length;
}

#ifdef ICV_ASCII_SSE2
constexpr std::size_t BLOCK = 16;

__attribute__((target("sse2"))) inline __m128i load_block(const unsigned char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

__attribute__((target("sse2"))) inline void store_block(unsigned char *q, __m128i block) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(q), block);
}

// Bit i set where byte i of the 16 bytes at p ends an ASCII run.
__attribute__((target("sse2"))) inline unsigned stops_at(const unsigned char *p, nul_byte nul) {
    return block_stops(load_block(p), nul);
}

__attribute__((target("sse2"))) inline void copy_block(const unsigned char *p, unsigned char *q) {
    store_block(q, load_block(p));
}

// The end of an ASCII run of 16 bytes or more, copied by the block of 16
// bytes that ends it: exact, since every byte of that block belongs to the
// run, and without a branch on where it ends.
__attribute__((target("sse2"))) inline void copy_block_ending(const unsigned char *p,
                                                              unsigned char *q, std::size_t end) {
    copy_block(p + end - BLOCK, q + end - BLOCK);
}

// Where a long run ends: `end`, copied, or how far the steps went with
// `ended` false.
struct long_run {
    std::size_t n;
    bool ended;
};

// A long run (n bytes of it copied, n at least 32) goes on two blocks a step;
// the step where it ends copies its last 32 bytes.
__attribute__((target("sse2"))) inline long_run copy_long_ascii_sse2(const unsigned char *p,
                                                                     unsigned char *q,
                                                                     std::size_t n, std::size_t len,
                                                                     nul_byte nul) {
    for (; len - n >= 2 * BLOCK; n += 2 * BLOCK) {
        const __m128i first = load_block(p + n);
        const __m128i second = load_block(p + n + BLOCK);
        const unsigned stops = block_stops(first, nul) | block_stops(second, nul) << BLOCK;
        if (stops != 0) {
            const std::size_t end = n + static_cast<std::size_t>(__builtin_ctz(stops));
            copy_block_ending(p, q, end - BLOCK);
            copy_block_ending(p, q, end);
            return {end, true};
        }
        store_block(q + n, first);
        store_block(q + n + BLOCK, second);
    }
    return {n, false};
}

// The same, 32 bytes a step in one vector.
__attribute__((target("avx2"))) inline long_run copy_long_ascii_avx2(const unsigned char *p,
                                                                     unsigned char *q,
                                                                     std::size_t n, std::size_t len,
                                                                     nul_byte nul) {
    for (; len - n >= 2 * BLOCK; n += 2 * BLOCK) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + n));
        auto stops = static_cast<unsigned>(_mm256_movemask_epi8(bytes));
        if (nul == nul_byte::ends_run)
            stops |= static_cast<unsigned>(
                _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())));
        if (stops != 0) {
            const std::size_t end = n + static_cast<std::size_t>(__builtin_ctz(stops));
            const std::size_t from = end - 2 * BLOCK;
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + from),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + from)));
            return {end, true};
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(q + n), bytes);
    }
    return {n, false};
}

// From LONG_ASCII bytes on, a run goes on in wider steps.
constexpr std::size_t LONG_ASCII = 2 * BLOCK;

// The length of the ASCII run that begins the len bytes (16 or more) at p,
// copied exactly and without a call: the first block by itself, a run that
// ends in it by the binary digits of its length; then block by block, wider
// steps once it is long, the end copied by the block (or step) that ends it,
// and a run that goes on into the last 16 bytes by the block that ends them.
// A call of a kernel, however rare, makes the compiler keep the whole run
// converter's values where they survive it, and every short run and short
// string paid for that in moves and spills.
template <ascii_kernel Kernel>
[[gnu::always_inline]] inline std::size_t copy_ascii_blocks(const unsigned char *p,
                                                            unsigned char *q, std::size_t len,
                                                            nul_byte nul) {
    const unsigned first = stops_at(p, nul);
    if (first != 0) {
        const auto end = static_cast<std::size_t>(__builtin_ctz(first));
        copy_below_block(p, q, end);
        return end;
    }
    copy_block(p, q);
    std::size_t n = BLOCK;
    while (len - n >= BLOCK) {
        if (n >= LONG_ASCII) {
            const long_run run = Kernel == ascii_kernel::avx2
                                     ? copy_long_ascii_avx2(p, q, n, len, nul)
                                     : copy_long_ascii_sse2(p, q, n, len, nul);
            if (run.ended) return run.n;
            n = run.n;
            if (len - n < BLOCK) break;
        }
        const unsigned stops = stops_at(p + n, nul);
        if (stops != 0) {
            const std::size_t end = n + static_cast<std::size_t>(__builtin_ctz(stops));
            copy_block_ending(p, q, end);
            return end;
        }
        copy_block(p + n, q + n);
        n += BLOCK;
    }
    if (n == len) return n;
    const std::size_t base = len - BLOCK;
    const unsigned stops = stops_at(p + base, nul) & (~0u << (n - base));
    const std::size_t end =
        stops == 0 ? len : base + static_cast<std::size_t>(__builtin_ctz(stops));
    copy_block_ending(p, q, end);
    return end;
}
#endif

// Copies the ASCII run at the cursor: with SSE2, where 16 bytes or more are
// left, block by block (copy_ascii_blocks); else one that ends within the
// first word is copied with short stores, and so is one in the last 16
// bytes; a longer one goes to the widest kernel.
template <ascii_kernel Kernel, bool Ample>
[[gnu::always_inline]] inline void copy_ascii(run_cursor<Ample> &c, nul_byte nul) {
    const std::size_t len = std::min(c.in_left(), c.out_left());
    std::size_t n = 0;
#ifdef ICV_ASCII_SSE2
    if constexpr (Kernel != ascii_kernel::portable) {
        if (len >= BLOCK) {
            n = copy_ascii_blocks<Kernel>(c.p, c.q, len, nul);
            c.p += n;
            c.q += n;
            return;
        }
    }
#endif
    n = copy_short_ascii_run(c.p, c.q, len, nul);
    if (n == ASCII_WORD) {
        if (len < 2 * ASCII_WORD) {
            // Less than two words: the first copied whole, the rest as short.
            std::memcpy(c.q, c.p, ASCII_WORD);
            n += copy_short_ascii_run(c.p + ASCII_WORD, c.q + ASCII_WORD, len - ASCII_WORD, nul);
        } else {
            n = copy_ascii_run(c.p, c.q, len, nul);
        }
    }
    c.p += n;
    c.q += n;
}

// Where the room is ample, short ASCII runs between pairs go on with them;
// not in the 32-bit build, whose few registers the longer loop spills
// (fortunes and manual pages were slower there with it).
constexpr bool ASCII_WITHIN_PAIRS = sizeof(void *) == 8;

// ASCII runs and runs of pairs, one after the other, until a byte that
// neither takes or the end of the input or of the room.
template <ascii_kernel Kernel, bool Ample, bool AsciiWithinPairs = Ample &&ASCII_WITHIN_PAIRS>
[[gnu::always_inline]] inline run_extent convert_runs_in(const unsigned char *in,
                                                         std::size_t in_left, unsigned char *out,
                                                         std::size_t out_left, nul_byte nul) {
    run_cursor<Ample> c{in, in + in_left, out, out + out_left};
    while (c.p != c.in_end && c.room_for(1)) {
        const unsigned char *const start = c.p;
        if (*c.p < 0x80) copy_ascii<Kernel>(c, nul);
        convert_pairs<Ample, AsciiWithinPairs>(c, nul);
        if (c.p == start) break;
    }
    return {static_cast<std::size_t>(c.p - in), static_cast<std::size_t>(c.q - out)};
}

// Below this much input that surely fits, the rest goes the loop that looks
// at the room.
constexpr std::size_t SURE_INPUT = 64;

// The input that surely fits the room (two bytes for every three) goes the
// copy of the loop that never looks at the room, again as long as much
// surely fits what is left of it; the rest, where the room may end, the
// copy that counts it. A caller's window that the output fills so takes the
// first copy for most of its bytes.
template <ascii_kernel Kernel>
[[gnu::always_inline]] inline run_extent convert_runs(const unsigned char *in, std::size_t in_left,
                                                      unsigned char *out, std::size_t out_left,
                                                      nul_byte nul) {
    run_extent done{0, 0};
    for (;;) {
        const std::size_t room = out_left - done.written;
        const std::size_t sure = std::min(in_left - done.read, room / WIDEST_FORM * 2);
        if (sure < SURE_INPUT && sure != in_left - done.read) break;
        const run_extent part =
            convert_runs_in<Kernel, true>(in + done.read, sure, out + done.written, room, nul);
        done.read += part.read;
        done.written += part.written;
        // Stopped before its end (a pair cut by the end may start the next part).
        if (part.read + 1 < sure || part.read == 0 || done.read == in_left) return done;
    }
    const run_extent rest = convert_runs_in<Kernel, false>(
        in + done.read, in_left - done.read, out + done.written, out_left - done.written, nul);
    return {done.read + rest.read, done.written + rest.written};
}

}  // namespace

utf8_form gb2312_cell_utf8(unsigned int lead, unsigned int trail) {
    const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                   static_cast<unsigned char>(trail)};
    return lead <= 0xFF && trail <= 0xFF ? unpack(pair_form(pair)) : NO_FORM;
}

run_extent convert_gb2312_pair_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                   std::size_t out_left) {
    run_cursor<false> c{in, in + in_left, out, out + out_left};
    // Where the room ends, fewer pairs surely fit in what is left each time.
    for (const unsigned char *start = nullptr; c.p != start;) {
        start = c.p;
        convert_pairs(c);
    }
    return {static_cast<std::size_t>(c.p - in), static_cast<std::size_t>(c.q - out)};
}

namespace {

using runs_fn = run_extent (*)(const unsigned char *, std::size_t, unsigned char *, std::size_t);

// The whole run converter for one kernel's instruction set and one treatment
// of NUL, each a function of its own, so that no run calls a kernel and no
// step asks about NUL; the widest the processor has is chosen once, at load
// time.
template <nul_byte Nul>
run_extent convert_runs_portable(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                 std::size_t out_left) {
    return convert_runs<ascii_kernel::portable>(in, in_left, out, out_left, Nul);
}

// A short input (a short string, the end of a window) goes straight to the
// loop that looks at the room, in a function of its own: without the long
// input's set-up and the test after each part, which cost a short string
// about a tenth of its conversion, and without a branch in the long input's
// function, whose loops the compiler then built worse.
constexpr std::size_t SHORT_INPUT = 64;

template <ascii_kernel Kernel, nul_byte Nul>
[[gnu::always_inline]] inline run_extent convert_short(const unsigned char *in, std::size_t in_left,
                                                       unsigned char *out, std::size_t out_left) {
    if (out_left / WIDEST_FORM * 2 >= in_left)
        return convert_runs_in<Kernel, true, false>(in, in_left, out, out_left, Nul);
    return convert_runs_in<Kernel, false>(in, in_left, out, out_left, Nul);
}

template <nul_byte Nul>
run_extent convert_short_portable(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                  std::size_t out_left) {
    return convert_short<ascii_kernel::portable, Nul>(in, in_left, out, out_left);
}

#ifdef ICV_ASCII_SSE2
template <nul_byte Nul>
__attribute__((target("sse2"))) run_extent convert_short_sse2(const unsigned char *in,
                                                              std::size_t in_left,
                                                              unsigned char *out,
                                                              std::size_t out_left) {
    return convert_short<ascii_kernel::sse2, Nul>(in, in_left, out, out_left);
}

template <nul_byte Nul>
__attribute__((target("sse2"))) run_extent convert_runs_sse2(const unsigned char *in,
                                                             std::size_t in_left,
                                                             unsigned char *out,
                                                             std::size_t out_left) {
    return convert_runs<ascii_kernel::sse2>(in, in_left, out, out_left, Nul);
}

template <nul_byte Nul>
__attribute__((target("avx2"))) run_extent convert_runs_avx2(const unsigned char *in,
                                                             std::size_t in_left,
                                                             unsigned char *out,
                                                             std::size_t out_left) {
    return convert_runs<ascii_kernel::avx2>(in, in_left, out, out_left, Nul);
}
#endif

struct runs_pair {
    runs_fn nul_ordinary;
    runs_fn nul_ends_run;
    // Below SHORT_INPUT; the SSE2 copy also where the long one is AVX2,
    // since a short input has no run long enough to gain from it.
    runs_fn short_nul_ordinary;
    runs_fn short_nul_ends_run;
};

runs_pair runs_for(ascii_kernel kernel) {
    switch (kernel) {
#ifdef ICV_ASCII_SSE2
        case ascii_kernel::avx2:
            return {convert_runs_avx2<nul_byte::ordinary>, convert_runs_avx2<nul_byte::ends_run>,
                    convert_short_sse2<nul_byte::ordinary>, convert_short_sse2<nul_byte::ends_run>};
        case ascii_kernel::sse2:
            return {convert_runs_sse2<nul_byte::ordinary>, convert_runs_sse2<nul_byte::ends_run>,
                    convert_short_sse2<nul_byte::ordinary>, convert_short_sse2<nul_byte::ends_run>};
#else
        case ascii_kernel::avx2:
        case ascii_kernel::sse2:
#endif
        case ascii_kernel::portable:
            break;
    }
    return {convert_runs_portable<nul_byte::ordinary>, convert_runs_portable<nul_byte::ends_run>,
            convert_short_portable<nul_byte::ordinary>, convert_short_portable<nul_byte::ends_run>};
}

// The AVX2 copy where the processor has it; the 32-bit build takes the SSE2
// copy even then, which ran its fortunes and hanzi 5 to 15 % faster than its
// AVX2 copy (long ASCII runs, where AVX2 gains, are rare in real text).
constexpr bool WIDEST_FIRST = sizeof(void *) == 8;

runs_pair choose_runs() {
    for (ascii_kernel kernel : WIDEST_FIRST ? std::array{ascii_kernel::avx2, ascii_kernel::sse2}
                                            : std::array{ascii_kernel::sse2, ascii_kernel::avx2})
        if (ascii_kernel_available(kernel)) return runs_for(kernel);
    return runs_for(ascii_kernel::portable);
}

const runs_pair chosen_runs = choose_runs();

run_extent run_with(const runs_pair &runs, const unsigned char *in, std::size_t in_left,
                    unsigned char *out, std::size_t out_left, nul_byte nul) {
    if (in_left < SHORT_INPUT)
        return nul == nul_byte::ordinary ? runs.short_nul_ordinary(in, in_left, out, out_left)
                                         : runs.short_nul_ends_run(in, in_left, out, out_left);
    return nul == nul_byte::ordinary ? runs.nul_ordinary(in, in_left, out, out_left)
                                     : runs.nul_ends_run(in, in_left, out, out_left);
}

}  // namespace

run_extent convert_gb2312_utf8_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                   std::size_t out_left, nul_byte nul) {
    return run_with(chosen_runs, in, in_left, out, out_left, nul);
}

run_extent convert_gb2312_utf8_run_with(ascii_kernel kernel, const unsigned char *in,
                                        std::size_t in_left, unsigned char *out,
                                        std::size_t out_left, nul_byte nul) {
    return run_with(runs_for(kernel), in, in_left, out, out_left, nul);
}
