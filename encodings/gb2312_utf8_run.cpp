// The pair GB2312 to UTF-8 run converter: a table indexed by the byte pair
// that holds each character's UTF-8 bytes and their count, counted loops over
// as many pairs as surely fit (pair_run.h), and the ASCII runs between copied
// in the loop itself (a kernel only where the processor has no SSE2).
#include "gb2312_utf8_run.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>

#include "exact_copy.h"
#include "gb2312_table.h"
#include "pair_run.h"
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

constexpr form_word pack(const utf8_form &form) {
    return form_word{form.bytes[0]} << form_byte_shift(0) |
           form_word{form.bytes[1]} << form_byte_shift(1) |
           form_word{form.bytes[2]} << form_byte_shift(2) |
           form_word{form.length} << form_byte_shift(3);
}

constexpr utf8_form unpack(form_word word) {
    return {{form_byte(word, 0), form_byte(word, 1), form_byte(word, 2)},
            static_cast<unsigned char>(form_length(word))};
}

// The table's index of a pair (pair_run.h): its two bytes as one 16-bit
// word in memory order.
constexpr unsigned pair_word(unsigned lead, unsigned trail) {
    return std::endian::native == std::endian::little ? lead | (trail << 8) : (lead << 8) | trail;
}

// The tag that makes the long input's cursors this unit's own (pair_run.h).
struct gb2312_runs;
template <bool Ample>
using gb2312_cursor = run_cursor<Ample, gb2312_runs>;

constexpr form_table derive_forms() {
    form_table forms{};
    for (unsigned lead = gb2312_table::FIRST_BYTE; lead <= gb2312_table::LAST_LEAD; ++lead)
        for (unsigned trail = gb2312_table::FIRST_BYTE; trail <= gb2312_table::LAST_TRAIL; ++trail)
            forms[pair_word(lead, trail)] =
                pack(encode_form(gb2312_table::unicode[gb2312_table::cell_index(lead, trail)]));
    return forms;
}

}  // namespace

constexpr form_table gb2312_utf8_forms = derive_forms();

namespace {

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
            if (decode_form(unpack(gb2312_utf8_forms[pair_word(lead, trail)])) != value) return 0;
            assigned += value != NO_CHARACTER ? 1u : 0u;
        }
    }
    return assigned;
}

constexpr std::size_t words_with_form() {
    std::size_t with_form = 0;
    for (const form_word form : gb2312_utf8_forms) with_form += form_length(form) != 0 ? 1u : 0u;
    return with_form;
}

// Two evaluations, each within a compiler's budget of constant-evaluation
// steps: every cell reads back, and every other word of the range holds no
// form.
constexpr std::size_t ASSIGNED_CELLS = cells_read_back();
static_assert(ASSIGNED_CELLS != 0, "a UTF-8 form differs from its GB2312 cell");
static_assert(words_with_form() == ASSIGNED_CELLS, "a word that is no cell holds a UTF-8 form");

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

// Whether the kernel's long ASCII runs go on 32 bytes a step. The 32-bit
// build's SSE2 copy ran its fortunes and hanzi 5 to 15 % faster than its AVX2
// copy (long ASCII runs, where AVX2 gains, are rare in real text), so there
// the AVX-512 copy goes 16 bytes a step too.
constexpr bool WIDE_BUILD = sizeof(void *) == 8;
template <ascii_kernel Kernel>
constexpr bool LONG_ASCII_BY_AVX2 = Kernel == ascii_kernel::avx2 ||
                                    (Kernel == ascii_kernel::avx512 && WIDE_BUILD);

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
            const long_run run = LONG_ASCII_BY_AVX2<Kernel>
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
// left, block by block (copy_ascii_blocks); else by words.
template <ascii_kernel Kernel, bool Ample>
[[gnu::always_inline]] inline void copy_ascii(gb2312_cursor<Ample> &c, nul_byte nul) {
    const std::size_t len = std::min(c.in_left(), c.out_left());
#ifdef ICV_ASCII_SSE2
    if constexpr (Kernel != ascii_kernel::portable) {
        if (len >= BLOCK) {
            const std::size_t n = copy_ascii_blocks<Kernel>(c.p, c.q, len, nul);
            c.p += n;
            c.q += n;
            return;
        }
    }
#endif
    copy_ascii_by_words(c, len, nul);
}

// How the kernel takes the short ASCII runs between pairs.
#ifdef ICV_ASCII_SSE2
template <ascii_kernel Kernel>
using short_ascii_of =
    std::conditional_t<Kernel == ascii_kernel::avx512, ascii_by_mask, ascii_by_words>;
#else
template <ascii_kernel>
using short_ascii_of = ascii_by_words;
#endif

// The runs with the kernel's copy of ASCII; where the room is ample, short
// ASCII runs between pairs go on with them as the kernel's way of taking
// them allows.
template <ascii_kernel Kernel, bool Ample,
          bool AsciiWithinPairs = Ample &&short_ascii_of<Kernel>::within_pairs>
[[gnu::always_inline]] inline run_extent convert_runs_in(const unsigned char *in,
                                                         std::size_t in_left, unsigned char *out,
                                                         std::size_t out_left, nul_byte nul) {
    const auto copy = [](gb2312_cursor<Ample> & c, nul_byte n) __attribute__((always_inline)) {
        copy_ascii<Kernel>(c, n);
    };
    return convert_runs_of<gb2312_utf8_forms, Ample, AsciiWithinPairs, gb2312_runs,
                           short_ascii_of<Kernel>>(in, in_left, out, out_left, nul, copy);
}

// The parts that surely fit by the loop that never looks at the room, the
// rest by the one that counts it (pair_run.h); a pair cut by a part's end
// starts the next.
template <ascii_kernel Kernel>
[[gnu::always_inline]] inline run_extent convert_runs(const unsigned char *in, std::size_t in_left,
                                                      unsigned char *out, std::size_t out_left,
                                                      nul_byte nul) {
    return convert_sure_parts<1>(
        in, in_left, out, out_left,
        [nul](const unsigned char *i, std::size_t il, unsigned char *o, std::size_t ol)
            __attribute__((always_inline)) {
                return convert_runs_in<Kernel, true>(i, il, o, ol, nul);
            },
        [nul](const unsigned char *i, std::size_t il, unsigned char *o, std::size_t ol)
            __attribute__((always_inline)) {
                return convert_runs_in<Kernel, false>(i, il, o, ol, nul);
            });
}

}  // namespace

utf8_form gb2312_cell_utf8(unsigned int lead, unsigned int trail) {
    const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                   static_cast<unsigned char>(trail)};
    return lead <= 0xFF && trail <= 0xFF ? unpack(pair_form<gb2312_utf8_forms>(pair)) : NO_FORM;
}

run_extent convert_gb2312_pair_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                   std::size_t out_left) {
    gb2312_cursor<false> c{in, in + in_left, out, out + out_left};
    // Where the room ends, fewer pairs surely fit in what is left each time.
    for (const unsigned char *start = nullptr; c.p != start;) {
        start = c.p;
        convert_pairs<gb2312_utf8_forms>(c, nul_byte::ordinary);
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

#ifdef ICV_ASCII_SSE2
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

template <nul_byte Nul>
__attribute__((target("avx2,avx512bw,avx512vl"))) run_extent convert_runs_avx512(
    const unsigned char *in, std::size_t in_left, unsigned char *out, std::size_t out_left) {
    return convert_runs<ascii_kernel::avx512>(in, in_left, out, out_left, Nul);
}
#endif

struct runs_pair {
    runs_fn nul_ordinary;
    runs_fn nul_ends_run;
};

runs_pair runs_for(ascii_kernel kernel) {
    switch (kernel) {
#ifdef ICV_ASCII_SSE2
        case ascii_kernel::avx512:
            return {convert_runs_avx512<nul_byte::ordinary>,
                    convert_runs_avx512<nul_byte::ends_run>};
        case ascii_kernel::avx2:
            return {convert_runs_avx2<nul_byte::ordinary>, convert_runs_avx2<nul_byte::ends_run>};
        case ascii_kernel::sse2:
            return {convert_runs_sse2<nul_byte::ordinary>, convert_runs_sse2<nul_byte::ends_run>};
#else
        case ascii_kernel::avx512:
        case ascii_kernel::avx2:
        case ascii_kernel::sse2:
#endif
        case ascii_kernel::portable:
            break;
    }
    return {convert_runs_portable<nul_byte::ordinary>, convert_runs_portable<nul_byte::ends_run>};
}

// The widest copy the processor has; the 32-bit build prefers the SSE2 copy
// to the AVX2 one (LONG_ASCII_BY_AVX2 says why).
runs_pair choose_runs() {
    for (ascii_kernel kernel :
         WIDE_BUILD ? std::array{ascii_kernel::avx512, ascii_kernel::avx2, ascii_kernel::sse2}
                    : std::array{ascii_kernel::avx512, ascii_kernel::sse2, ascii_kernel::avx2})
        if (ascii_kernel_available(kernel)) return runs_for(kernel);
    return runs_for(ascii_kernel::portable);
}

const runs_pair chosen_runs = choose_runs();

run_extent run_with(const runs_pair &runs, const unsigned char *in, std::size_t in_left,
                    unsigned char *out, std::size_t out_left, nul_byte nul) {
    return nul == nul_byte::ordinary ? runs.nul_ordinary(in, in_left, out, out_left)
                                     : runs.nul_ends_run(in, in_left, out, out_left);
}

}  // namespace

run_extent convert_gb2312_utf8_long(const unsigned char *in, std::size_t in_left,
                                    unsigned char *out, std::size_t out_left, nul_byte nul) {
    return run_with(chosen_runs, in, in_left, out, out_left, nul);
}

run_extent convert_gb2312_utf8_run_with(ascii_kernel kernel, const unsigned char *in,
                                        std::size_t in_left, unsigned char *out,
                                        std::size_t out_left, nul_byte nul) {
    if (in_left < SHORT_INPUT) return convert_gb2312_utf8_run(in, in_left, out, out_left, nul);
    return run_with(runs_for(kernel), in, in_left, out, out_left, nul);
}
