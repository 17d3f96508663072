// The pair GB2312 to UTF-8 run converter: a table indexed by the byte pair
// that holds each character's UTF-8 bytes and their count, counted loops over
// as many pairs as surely fit, and the ASCII kernels for the runs between.
#include "gb2312_utf8_run.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gb2312_table.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define ICV_RUN_SSE2 1
#endif

namespace {

constexpr utf8_form NO_FORM{{0, 0, 0}, 0};

// Every assigned cell lies in the Basic Multilingual Plane above ASCII, so
// its form has two or three bytes.
constexpr utf8_form encode_form(unsigned int ucs4) {
    if (ucs4 == NO_CHARACTER) return NO_FORM;
    if (ucs4 < 0x800) {
        return {{static_cast<unsigned char>(0xC0 | (ucs4 >> 6)),
                 static_cast<unsigned char>(0x80 | (ucs4 & 0x3F)), 0},
                2};
    }
    return {{static_cast<unsigned char>(0xE0 | (ucs4 >> 12)),
             static_cast<unsigned char>(0x80 | ((ucs4 >> 6) & 0x3F)),
             static_cast<unsigned char>(0x80 | (ucs4 & 0x3F))},
            3};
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

// Reads every form back as a UTF-8 decoder does: each must give its cell's
// value, and a cell without a character must have no form.
constexpr unsigned int decode_form(const utf8_form &form) {
    if (form.length == 2) return ((form.bytes[0] & 0x1Fu) << 6) | (form.bytes[1] & 0x3Fu);
    if (form.length == 3)
        return ((form.bytes[0] & 0x0Fu) << 12) | ((form.bytes[1] & 0x3Fu) << 6) |
               (form.bytes[2] & 0x3Fu);
    return NO_CHARACTER;
}

constexpr bool forms_agree_with_table() {
    std::size_t assigned = 0;
    for (unsigned lead = gb2312_table::FIRST_BYTE; lead <= gb2312_table::LAST_LEAD; ++lead) {
        for (unsigned trail = gb2312_table::FIRST_BYTE; trail <= gb2312_table::LAST_TRAIL;
             ++trail) {
            const unsigned int value = gb2312_table::unicode[gb2312_table::cell_index(lead, trail)];
            if (value != NO_CHARACTER && (value < 0x80 || value > 0xFFFF)) return false;
            if (decode_form(unpack(utf8_by_pair[pair_word(lead, trail)])) != value) return false;
            assigned += value != NO_CHARACTER ? 1u : 0u;
        }
    }
    // Every other word of the range holds no form.
    std::size_t with_form = 0;
    for (const form_word form : utf8_by_pair) with_form += length_of(form) != 0 ? 1u : 0u;
    return with_form == assigned;
}
static_assert(forms_agree_with_table(), "a UTF-8 form differs from its GB2312 cell");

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

// Converts up to count pairs, each of which surely fits (three bytes of room
// for each), and stops before the first that is not assigned. A form is
// stored four bytes wide only once the next pair is known to be converted
// too, whose bytes then cover the fourth; the last one is stored exactly, so
// nothing is left past the run. Four pairs a step while all four are assigned
// (lengths are 2 or 3, so the entries' length bytes have a bit in common
// unless one is 0).
run_extent convert_counted(const unsigned char *in, unsigned char *out, std::size_t count) {
    form_word pending = pair_form(in);
    if (length_of(pending) == 0) return {0, 0};
    const unsigned char *p = in + 2;
    const unsigned char *const end = in + 2 * count;
    unsigned char *q = out;
    const auto store_pending = [&q, &pending](form_word next) {
        std::memcpy(q, &pending, sizeof pending);
        q += length_of(pending);
        pending = next;
    };
    while (end - p >= 8) {
        const form_word f0 = pair_form(p);
        const form_word f1 = pair_form(p + 2);
        const form_word f2 = pair_form(p + 4);
        const form_word f3 = pair_form(p + 6);
        if (length_of(f0 & f1 & f2 & f3) == 0) break;
        for (const form_word f : {f0, f1, f2, f3}) store_pending(f);
        p += 8;
    }
    for (; p != end; p += 2) {
        const form_word next = pair_form(p);
        if (length_of(next) == 0) break;
        store_pending(next);
    }
    store_exact(q, pending);
    q += length_of(pending);
    return {static_cast<std::size_t>(p - in), static_cast<std::size_t>(q - out)};
}

// Room for the widest form of a pair.
constexpr std::size_t WIDEST_FORM = 3;

}  // namespace

utf8_form gb2312_cell_utf8(unsigned int lead, unsigned int trail) {
    const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                   static_cast<unsigned char>(trail)};
    return lead <= 0xFF && trail <= 0xFF ? unpack(pair_form(pair)) : NO_FORM;
}

run_extent convert_gb2312_pair_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                   std::size_t out_left) {
    run_extent done{0, 0};
    for (;;) {
        const std::size_t count =
            std::min((in_left - done.read) / 2, (out_left - done.written) / WIDEST_FORM);
        if (count == 0) break;
        const run_extent step = convert_counted(in + done.read, out + done.written, count);
        done.read += step.read;
        done.written += step.written;
        if (step.read < 2 * count) return done;  // stopped before a pair it does not take
    }
    // The last character may need less than the widest form's room.
    if (done.read + 2 <= in_left && done.written + 2 <= out_left) {
        const form_word last = pair_form(in + done.read);
        if (length_of(last) != 0 && done.written + length_of(last) <= out_left) {
            store_exact(out + done.written, last);
            done.read += 2;
            done.written += length_of(last);
        }
    }
    return done;
}

namespace {

#ifdef ICV_RUN_SSE2
constexpr std::size_t BLOCK = 16;

// An ASCII run that ends within the 16 bytes at p, copied with one store of
// the 16 bytes that end it: the bytes before the run are those already
// written, read back, so nothing but the run changes. The run has at least
// 16 bytes of input and of written output before it. Returns the run's
// length, or BLOCK when all 16 bytes belong to it and nothing was written.
__attribute__((target("sse2"))) std::size_t ascii_run_in_block(const unsigned char *p,
                                                               unsigned char *q, nul_byte nul) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    int stops = _mm_movemask_epi8(block);
    if (nul == nul_byte::ends_run)
        stops |= _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_setzero_si128()));
    if (stops == 0) return BLOCK;
    const auto end = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(stops)));
    const __m128i run = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + end - BLOCK));
    const __m128i written = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + end - BLOCK));
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i is_run = _mm_cmpgt_epi8(lane, _mm_set1_epi8(static_cast<char>(BLOCK - 1 - end)));
    const __m128i merged =
        _mm_or_si128(_mm_and_si128(is_run, run), _mm_andnot_si128(is_run, written));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(q + end - BLOCK), merged);
    return end;
}
#endif

// ASCII runs and runs of pairs, one after the other; with Sse2, an ASCII run
// that ends within 16 bytes is copied by ascii_run_in_block.
template <bool Sse2>
[[gnu::always_inline]] inline run_extent convert_runs(const unsigned char *in, std::size_t in_left,
                                                      unsigned char *out, std::size_t out_left,
                                                      nul_byte nul) {
    const unsigned char *p = in;
    const unsigned char *const in_end = in + in_left;
    unsigned char *q = out;
    unsigned char *const out_end = out + out_left;
    while (p != in_end && q != out_end) {
        if (*p >= 0x80) {
            // A lone pair between ASCII (a full stop, a word) is converted
            // here rather than by a run.
            if (in_end - p >= 3 && p[2] < 0x80 && out_end - q >= 3) {
                const form_word form = pair_form(p);
                if (length_of(form) == 0) break;
                store_exact(q, form);
                p += 2;
                q += length_of(form);
                continue;
            }
            const run_extent step = convert_gb2312_pair_run(
                p, static_cast<std::size_t>(in_end - p), q, static_cast<std::size_t>(out_end - q));
            if (step.read == 0) break;
            p += step.read;
            q += step.written;
            continue;
        }
        if (*p == 0 && nul == nul_byte::ends_run) break;
        // A lone ASCII byte between pairs (a line end, a space) is copied
        // here rather than by a kernel.
        if (in_end - p >= 2 && p[1] >= 0x80) {
            *q++ = *p++;
            continue;
        }
        const std::size_t len =
            std::min(static_cast<std::size_t>(in_end - p), static_cast<std::size_t>(out_end - q));
        std::size_t n = copy_short_ascii_run(p, q, len, nul);
        if (n == ASCII_WORD) {
            bool copied = false;
#ifdef ICV_RUN_SSE2
            if constexpr (Sse2) {
                if (p - in >= 16 && q - out >= 16 && len >= 16) {
                    n = ascii_run_in_block(p, q, nul);
                    copied = n < BLOCK;
                }
            }
#endif
            if (!copied) n = copy_ascii_run(p, q, len, nul);
        }
        p += n;
        q += n;
    }
    return {static_cast<std::size_t>(p - in), static_cast<std::size_t>(q - out)};
}

#ifdef ICV_RUN_SSE2
__attribute__((target("sse2"))) run_extent convert_runs_sse2(const unsigned char *in,
                                                             std::size_t in_left,
                                                             unsigned char *out,
                                                             std::size_t out_left, nul_byte nul) {
    return convert_runs<true>(in, in_left, out, out_left, nul);
}
#endif

// SSE2 is the x86-64 baseline; the 32-bit build asks the processor once.
#ifndef __SSE2__
using runs_fn = run_extent (*)(const unsigned char *, std::size_t, unsigned char *, std::size_t,
                               nul_byte);

run_extent convert_runs_portable(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                 std::size_t out_left, nul_byte nul) {
    return convert_runs<false>(in, in_left, out, out_left, nul);
}

runs_fn choose_runs() {
#ifdef ICV_RUN_SSE2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse2")) return convert_runs_sse2;
#endif
    return convert_runs_portable;
}

const runs_fn chosen_runs = choose_runs();
#endif

}  // namespace

run_extent convert_gb2312_utf8_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                   std::size_t out_left, nul_byte nul) {
#if defined(__SSE2__)
    return convert_runs_sse2(in, in_left, out, out_left, nul);
#else
    return chosen_runs(in, in_left, out, out_left, nul);
#endif
}
