// What the fuzz targets add to the test-support layer (tests/support): reading
// parameters off the front of the fuzz input, and a check that stops the run
// with a readable report.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "call.h"
#include "generic_iconv.h"
#include "record.h"
#include "rng.h"
#include "stream_driver.h"

namespace icv_fuzz {

// A broken property: report it and stop, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char *what, const std::string &detail) {
    std::fprintf(stderr, "property broken: %s\n%s\n", what, detail.c_str());
    std::abort();
}

#define FUZZ_CHECK(cond, detail)                      \
    do {                                              \
        if (!(cond)) icv_fuzz::fail(#cond, (detail)); \
    } while (0)

// The fuzz input read from the front: parameters first, the rest is text.
class input {
  public:
    input(const uint8_t *data, size_t size) : rest_(reinterpret_cast<const char *>(data), size) {}
    uint8_t byte() {
        if (rest_.empty()) return 0;
        const auto b = static_cast<uint8_t>(rest_[0]);
        rest_.remove_prefix(1);
        return b;
    }
    uint64_t word() {
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i) w = (w << 8) | byte();
        return w;
    }
    std::string_view rest() const { return rest_; }

  private:
    std::string_view rest_;
};

// The flags that the bits of selector pick from bits (bit i picks bits[i]).
template <size_t N>
int selected_flags(uint8_t selector, const int (&bits)[N]) {
    int flags = 0;
    for (unsigned bit = 0; bit < N && bit < 8; ++bit) {
        if (selector & (1u << bit)) flags |= bits[bit];
    }
    return flags;
}

// A record the target cannot do without: stop at once when it does not open.
inline void must_open(icv_test::record &rec) {
    if (!rec.open()) std::abort();
}

// What a stream target reads off the front of its input: the flags (the
// first byte's bits pick from selectable), the longest piece and room for a
// split (the second byte's two halves), a seed, and the text.
struct stream_case {
    int flags;
    size_t max_piece;
    size_t max_room;
    icv_test::rng gen;
    std::string_view text;
};

template <size_t N>
stream_case read_stream_case(input &in, const int (&selectable)[N]) {
    const int flags = selected_flags(in.byte(), selectable);
    const uint8_t shape = in.byte();
    const icv_test::rng gen(in.word());
    return {flags, size_t{1} + (shape & 0x0Fu), size_t{shape} >> 4, gen, in.rest()};
}

// The text converted by one call with ample room on a record of its own.
inline icv_test::outcome convert_in_one_call(const stream_case &c) {
    icv_test::record rec(c.flags);
    must_open(rec);
    return icv_test::convert_whole(rec.cd(), c.text);
}

inline std::string report(std::string_view in, const icv_test::outcome &a, const char *a_name,
                          const icv_test::outcome &b, const char *b_name) {
    return "input [" + icv_test::to_hex(in) + "]\n  " + a_name + " " + icv_test::describe(a) +
           "\n  " + b_name + " " + icv_test::describe(b);
}

// Well-formed UTF-8 of values up to U+10FFFF, surrogates excluded.
inline bool well_formed_utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        size_t n = b < 0x80                 ? 1
                   : b >= 0xC2 && b <= 0xDF ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
        if (n == 0 || i + n > s.size()) return false;
        uint32_t v = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            v = (v << 6) | (c & 0x3F);
        }
        static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (v < least[n] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

}  // namespace icv_fuzz

#endif
