// A table of 4-byte entries by byte pair (the UTF-8 bytes, then their
// count), stored four bytes at a time, four pairs a step, and ASCII copied 32
// bytes at a time with AVX2 where the processor has it (16 with SSE2, 8
// without).
#include "limit_converter.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LIMIT_X86 1
#endif

namespace bench {
namespace {

constexpr unsigned kNoCharacter = 0xFFFFFFFFu;
constexpr unsigned kRows = 87;
constexpr unsigned kCells = 94;

constexpr unsigned kUnicode[kRows * kCells] = {
#include "gb2312_unicode_tab.inc"
};

// Indexed by the pair's two bytes as one native 16-bit word; 0 for every word
// that is no assigned pair.
struct pair_table {
    std::uint32_t entry[1 << 16];  // bytes 0-2 the form, byte 3 its length
};

pair_table make_table() {
    pair_table t{};
    for (unsigned i = 0; i < kRows * kCells; ++i) {
        const unsigned u = kUnicode[i];
        unsigned char b[4] = {0, 0, 0, 0};
        if (u == kNoCharacter) {
            continue;
        } else if (u < 0x800) {
            b[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
            b[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            b[3] = 2;
        } else {
            b[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
            b[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            b[3] = 3;
        }
        const unsigned char pair[2] = {static_cast<unsigned char>(0xA1 + i / kCells),
                                       static_cast<unsigned char>(0xA1 + i % kCells)};
        std::uint16_t word;
        std::memcpy(&word, pair, 2);
        std::memcpy(&t.entry[word], b, 4);
    }
    return t;
}

const pair_table table = make_table();

inline std::uint32_t form_of(const unsigned char *p) {
    std::uint16_t word;
    std::memcpy(&word, p, 2);
    return table.entry[word];
}

inline unsigned entry_length(std::uint32_t e) {
    unsigned char b[4];
    std::memcpy(b, &e, 4);
    return b[3];
}

using ascii_fn = std::size_t (*)(const unsigned char *, unsigned char *, std::size_t);

// Copies ASCII while whole blocks fit in both; returns the bytes copied, and
// may store a block's bytes past the first non-ASCII one (within the room).
std::size_t ascii_words(const unsigned char *in, unsigned char *out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, in + i, 8);
        std::memcpy(out + i, &w, 8);
        if (w & 0x8080808080808080ull)
            return i + static_cast<std::size_t>(__builtin_ctzll(w & 0x8080808080808080ull) / 8);
    }
    return i;
}

#ifdef LIMIT_X86
__attribute__((target("sse2"))) std::size_t ascii_sse2(const unsigned char *in, unsigned char *out,
                                                       std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
        const int m = _mm_movemask_epi8(v);
        if (m) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
    }
    return i + ascii_words(in + i, out + i, n - i);
}

__attribute__((target("avx2"))) std::size_t ascii_avx2(const unsigned char *in, unsigned char *out,
                                                       std::size_t n) {
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
        const int m = _mm256_movemask_epi8(v);
        if (m) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m)));
    }
    return i + ascii_sse2(in + i, out + i, n - i);
}
#endif

ascii_fn pick_ascii() {
#ifdef LIMIT_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return ascii_avx2;
    if (__builtin_cpu_supports("sse2")) return ascii_sse2;
#endif
    return ascii_words;
}

const ascii_fn ascii_blocks = pick_ascii();

}  // namespace

limit_extent limit_convert(const unsigned char *in, std::size_t len, unsigned char *out,
                           std::size_t room) {
    const unsigned char *p = in;
    const unsigned char *const end = in + len;
    unsigned char *q = out;
    unsigned char *const out_end = out + room;
    while (p < end) {
        if (*p < 0x80) {
            if (end - p >= 2 && p[1] >= 0x80 && q < out_end) {
                *q++ = *p++;
                continue;
            }
            const std::size_t most = std::size_t(end - p) < std::size_t(out_end - q)
                                         ? std::size_t(end - p)
                                         : std::size_t(out_end - q);
            std::size_t n = ascii_blocks(p, q, most);
            while (n < most && p[n] < 0x80) {
                q[n] = p[n];
                ++n;
            }
            if (n == 0) break;
            p += n;
            q += n;
            continue;
        }
        // Four pairs at a time while they are assigned and twelve bytes and
        // one of scratch surely fit.
        while (end - p >= 8 && out_end - q >= 13) {
            const std::uint32_t f0 = form_of(p), f1 = form_of(p + 2), f2 = form_of(p + 4),
                                f3 = form_of(p + 6);
            if (entry_length(f0 & f1 & f2 & f3) == 0) break;
            std::memcpy(q, &f0, 4);
            q += entry_length(f0);
            std::memcpy(q, &f1, 4);
            q += entry_length(f1);
            std::memcpy(q, &f2, 4);
            q += entry_length(f2);
            std::memcpy(q, &f3, 4);
            q += entry_length(f3);
            p += 8;
        }
        if (end - p < 2) break;
        if (*p < 0x80) continue;
        const std::uint32_t f = form_of(p);
        const unsigned length = entry_length(f);
        if (length == 0) break;
        if (out_end - q >= 4) {
            std::memcpy(q, &f, 4);
        } else if (std::size_t(out_end - q) >= length) {
            std::memcpy(q, &f, length);
        } else {
            break;
        }
        p += 2;
        q += length;
    }
    return {std::size_t(p - in), std::size_t(q - out)};
}

}  // namespace bench
