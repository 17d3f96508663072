// What the fuzz targets add to the test-support layer (tests/support): reading
// parameters off the front of the fuzz input, and a check that stops the run
// with a readable report.
#ifndef FUZZ_SUPPORT_H
#define FUZZ_SUPPORT_H

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "call.h"
#include "generic_iconv.h"
#include "loop/policy.h"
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

// The flags that selector bytes read off the input pick from bits: bit i of
// the selector (bit 0 of its first byte first) picks bits[i]. As many bytes
// are read as the list needs, so that every flag of it is fuzzed.
inline int selected_flags(input &in, std::span<const int> bits) {
    int flags = 0;
    for (size_t first = 0; first < bits.size(); first += 8) {
        const uint8_t selector = in.byte();
        for (size_t bit = 0; bit < 8 && first + bit < bits.size(); ++bit) {
            if (selector & (1u << bit)) flags |= bits[first + bit];
        }
    }
    return flags;
}

// Whether a stream conversion reads the bit at its characters: not what only
// whole-string conversion reads, nor the mark of a text's last input (set on
// every call, it would not let a character cut by a piece's end wait for the
// next piece).
constexpr bool acts_on_streams(const conversion_loop::flag_bit &f) {
    return f.scope != conversion_loop::flag_scope::whole_string &&
           f.scope != conversion_loop::flag_scope::input_end;
}

// The flags a stream target picks from: every bit of the engine's table that
// acts on streams, less the bits in Excluded (those the target cannot check).
template <int Excluded>
constexpr auto stream_flags() {
    constexpr auto picked = [](const conversion_loop::flag_bit &f) {
        return acts_on_streams(f) && (f.bit & Excluded) == 0;
    };
    constexpr auto count =
        static_cast<size_t>(std::ranges::count_if(conversion_loop::FLAG_BITS, picked));
    std::array<int, count> flags{};
    size_t i = 0;
    for (const conversion_loop::flag_bit &f : conversion_loop::FLAG_BITS) {
        if (picked(f)) flags[i++] = f.bit;
    }
    return flags;
}

// A record the target cannot do without: stop at once when it does not open.
inline void must_open(icv_test::record &rec) {
    if (!rec.open()) std::abort();
}

// What a stream target reads off the front of its input: the flags (the
// selector bytes pick from selectable), the longest piece and room for a
// split (the next byte's two halves), a seed, and the text.
struct stream_case {
    int flags;
    size_t max_piece;
    size_t max_room;
    icv_test::rng gen;
    std::string_view text;
};

inline stream_case read_stream_case(input &in, std::span<const int> selectable) {
    const int flags = selected_flags(in, selectable);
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

}  // namespace icv_fuzz

#endif
