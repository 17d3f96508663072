// The GB family's run converters held to the per-character step: each pair's
// module converts seeded random streams on its pair road, where the runs go,
// and on the engine's general road, which has none, with the same results
// (output, error, position, count) at every output room, with and without a
// policy that carries the conversion past illegal and unconvertible input.
// The buffers are exactly as long as the lengths, for AddressSanitizer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bytes.h"
#include "case_name.h"
#include "pair.h"
#include "pairs.h"
#include "rng.h"
#include "utf8_reference.h"

namespace {

struct road_result {
    size_t ret;
    int err;
    size_t in_left;
    std::string out;
    bool operator==(const road_result &) const = default;
};

void PrintTo(const road_result &r, std::ostream *os) {
    *os << "ret " << r.ret << " errno " << r.err << " in_left " << r.in_left << " out ["
        << icv_test::to_hex(r.out) << "]";
}

using entry = size_t (*)(void *, char **, size_t *, char **, size_t *);

// One call on a fresh record of the pair, with room bytes of output.
road_result one_call(const icv_test::pair_module &pair, bool general, int flags,
                     const std::string &text, size_t room) {
    void *cd = pair.open_attr(flags, nullptr);
    std::vector<char> in(text.begin(), text.end());
    std::vector<char> out(room);
    char *in_pos = in.data();
    size_t in_left = in.size();
    char *out_pos = out.data();
    size_t out_left = room;
    errno = 0;
    const size_t ret = general ? pair.generic_iconv(static_cast<conv_state *>(cd), &in_pos,
                                                    &in_left, &out_pos, &out_left)
                               : pair.iconv(cd, &in_pos, &in_left, &out_pos, &out_left);
    const int err = errno;
    pair.close(cd);
    return {ret, ret == static_cast<size_t>(-1) ? err : 0, in_left,
            std::string(out.data(), room - out_left)};
}

struct run_case {
    const char *unit;
    icv_test::stream_maker stream;
    uint64_t seeds;
    std::string name;
};

void PrintTo(const run_case &c, std::ostream *os) { *os << c.name; }

// Every two-byte code of the family, and every BMP value in UTF-8, as one
// stream each: what the runs convert most.
std::string every_two_byte_code(icv_test::rng &, size_t) {
    std::string s;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
            s += {static_cast<char>(lead), static_cast<char>(trail)};
    return s;
}

std::string every_bmp_value(icv_test::rng &, size_t) {
    std::string s;
    for (unsigned v = 0x80; v <= 0xFFFF; ++v)
        if (v < 0xD800 || v > 0xDFFF) s += icv_test::utf8_form(v);
    return s;
}

const run_case RUN_CASES[] = {
    {"GBK%UTF-8", icv_test::gbk_stream, 300, "GBK_to_UTF_8"},
    {"GB18030%UTF-8", icv_test::gb18030_stream, 300, "GB18030_to_UTF_8"},
    {"UTF-8%GBK", icv_test::random_utf8_stream, 300, "UTF_8_to_GBK"},
    {"UTF-8%GB18030", icv_test::random_utf8_stream, 300, "UTF_8_to_GB18030"},
    {"GBK%UTF-8", every_two_byte_code, 1, "GBK_every_code"},
    {"GB18030%UTF-8", every_two_byte_code, 1, "GB18030_every_code"},
    {"UTF-8%GBK", every_bmp_value, 1, "UTF_8_to_GBK_every_value"},
    {"UTF-8%GB18030", every_bmp_value, 1, "UTF_8_to_GB18030_every_value"},
};

class GbFamilyRuns : public testing::TestWithParam<run_case> {};

TEST_P(GbFamilyRuns, PairRoadEqualsTheGeneralRoadAtEveryRoom) {
    const run_case &c = GetParam();
    std::string error;
    const icv_test::pair_module pair =
        icv_test::open_pair(std::string(ICV_MODULE_DIR) + "/" + c.unit + ".so", error);
    ASSERT_EQ(error, "");
    const int policies[] = {0, FLAG_ILSEQ_HEX | FLAG_NONID_HEX};
    for (uint64_t seed = 1; seed <= c.seeds; ++seed) {
        icv_test::rng gen(seed);
        const std::string text = c.stream(gen, gen.below(64));
        for (const int flags : policies) {
            for (size_t room = 1; room <= 24; ++room) {
                const road_result general = one_call(pair, true, flags, text, room);
                const road_result own = one_call(pair, false, flags, text, room);
                ASSERT_EQ(own, general) << "seed " << seed << " flags " << flags << " room " << room
                                        << " input [" << icv_test::to_hex(text) << "]";
            }
            const size_t ample = text.size() * 8 + 16;
            ASSERT_EQ(one_call(pair, false, flags, text, ample),
                      one_call(pair, true, flags, text, ample))
                << "seed " << seed << " flags " << flags;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, GbFamilyRuns, testing::ValuesIn(RUN_CASES),
                         icv_test::case_name<run_case>);

}  // namespace
