// The C library's iconv(3) as the bridge's clients call it, with GCONV_PATH
// naming the build tree's lib/gconv/, and what one call did.
#ifndef TEST_GCONV_FRAMEWORK_H
#define TEST_GCONV_FRAMEWORK_H

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "iconv_handle.h"

namespace gconv_test {

inline constexpr std::size_t failed = static_cast<std::size_t>(-1);

// Before the first iconv_open of the process; a GCONV_PATH already set wins,
// so the programs can be pointed at another tree by hand.
inline const bool gconv_path_set = setenv("GCONV_PATH", ICV_GCONV_DIR, 0) == 0;

using descriptor = icv_test::iconv_handle;

struct call_result {
    std::size_t value;
    int error;  // errno when value is failed, else 0
    std::size_t consumed;
    std::string out;
    bool operator==(const call_result &) const = default;
};

// One call of a converter with iconv(3)'s signature, input [in, in + len),
// `room` bytes of output.
template <typename Convert>
call_result call(Convert &&convert, const std::string &in, std::size_t from, std::size_t len,
                 std::size_t room) {
    // Exactly the room, on the heap: a sanitizer sees a write past it. The
    // input is a copy of its own for the same reason. Never null, which the
    // framework would take for a flush (one byte stands in for none).
    std::vector<char> out(std::max<std::size_t>(room, 1));
    std::vector<char> piece(std::max<std::size_t>(len, 1));
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(from), len, piece.begin());
    char *in_cursor = piece.data();
    char *out_cursor = out.data();
    std::size_t in_left = len;
    std::size_t out_left = room;
    errno = 0;
    const std::size_t value = convert(&in_cursor, &in_left, &out_cursor, &out_left);
    const int error = value == failed ? errno : 0;
    return {value, error, len - in_left, std::string(out.data(), room - out_left)};
}

inline auto through(const descriptor &d) {
    return [cd = d.cd()](char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
        return iconv(cd, in, in_left, out, out_left);
    };
}

// A whole conversion in one call with room to spare, and the flush.
inline call_result convert_all(const descriptor &d, const std::string &in) {
    call_result r = call(through(d), in, 0, in.size(), in.size() * 4 + 16);
    iconv(d.cd(), nullptr, nullptr, nullptr, nullptr);
    return r;
}

// Sizes for pieces of input and output room: mostly small, now and then
// empty or large.
inline std::size_t random_size(std::mt19937 &rng, std::size_t small) {
    const unsigned pick = rng() % 16;
    if (pick == 0) return 0;
    if (pick == 1) return 256 + rng() % 4096;
    return 1 + rng() % small;
}

inline std::string hex_bytes(const std::string &bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

inline void PrintTo(const call_result &r, std::ostream *os) {
    *os << "{value " << static_cast<long long>(r.value) << ", errno " << r.error << ", consumed "
        << r.consumed << ", " << r.out.size() << " bytes out:";
    for (const char c : r.out.substr(0, 32))
        *os << ' ' << std::hex << (static_cast<unsigned>(c) & 0xFF);
    *os << std::dec << '}';
}

// Feeds both converters the same pieces of `in` with the same output room,
// call after call, and expects the same results: values, errors, positions
// and bytes. After EILSEQ both go on past the character (skip(in, pos) bytes);
// after EINVAL the cut character comes again at the start of the next piece.
template <typename A, typename B, typename Skip>
void expect_same_calls(A &&a, B &&b, const std::string &in, Skip &&skip, std::mt19937 &rng,
                       std::size_t piece = 24, std::size_t room = 16) {
    std::size_t pos = 0;
    for (std::size_t calls = 0; pos < in.size(); ++calls) {
        ASSERT_LT(calls, in.size() * 64) << "no progress at byte " << pos;
        const std::size_t len = std::min(in.size() - pos, random_size(rng, piece));
        const std::size_t out_room = random_size(rng, room);
        const call_result ra = call(a, in, pos, len, out_room);
        const call_result rb = call(b, in, pos, len, out_room);
        ASSERT_EQ(ra, rb) << "call " << calls << " at byte " << pos << ", " << len
                          << " bytes in, room " << out_room
                          << ", input from there:" << hex_bytes(in.substr(pos, 16));
        pos += ra.consumed;
        if (ra.value == failed && ra.error == EILSEQ) pos += skip(in, pos);
        if (ra.value == failed && ra.error == EINVAL && pos + (len - ra.consumed) == in.size())
            break;
    }
}

}  // namespace gconv_test

#endif
