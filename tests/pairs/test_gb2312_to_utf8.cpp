// The module against the C library's own EUC-CN converter: every single byte
// and every pair of bytes as a stream with each illegal-input policy, and
// seeded random strings as whole-string conversion with each option (every
// code alone is test_character_oracle.cpp's, and the seeded random streams
// of every pair with a reference are test_oracle_streams.cpp's).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "call.h"
#include "case_name.h"
#include "gb2312_reference.h"
#include "gb2312_samples.h"
#include "generic_iconv.h"
#include "policy_cases.h"
#include "stream_driver.h"

namespace {

using icv_test::outcome;

using icv_test::describe;
using icv_test::flag_case;

std::string hex(std::string_view bytes) { return icv_test::to_hex(bytes); }

#define EXPECT_SAME_OUTCOME(actual, expected, input)                            \
    EXPECT_EQ(actual, expected) << "input [" << hex(input) << "]\n  module    " \
                                << describe(actual) << "\n  reference " << describe(expected)

class OracleStream : public testing::TestWithParam<flag_case> {};

TEST_P(OracleStream, EverySingleByteAndEveryPairOfBytes) {
    const int flags = GetParam().flags;
    icv_test::record h(flags);
    for (unsigned b0 = 0; b0 < 256; ++b0) {
        const std::string one{static_cast<char>(b0)};
        const outcome single = icv_test::convert_whole(h.cd(), one);
        EXPECT_SAME_OUTCOME(single, icv_test::reference_convert(one, flags), one);
        for (unsigned b1 = 0; b1 < 256; ++b1) {
            const std::string two{static_cast<char>(b0), static_cast<char>(b1)};
            const outcome mine = icv_test::convert_whole(h.cd(), two);
            const outcome expected = icv_test::reference_convert(two, flags);
            if (mine != expected) {
                EXPECT_SAME_OUTCOME(mine, expected, two);
                return;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, OracleStream,
                         testing::ValuesIn(icv_test::ILLEGAL_INPUT_POLICIES),
                         icv_test::case_name<flag_case>);

// _icv_iconvstr on `in` with an output area of exactly `room` bytes.
outcome convert_string(std::string_view in, size_t room, int options) {
    return icv_test::ended(icv_test::convert_string(in, room, options));
}

const flag_case OPTIONS[] = {
    {"none", 0},
    {"skip_nul", FLAG_SKIP_NUL},
    {"subst", FLAG_ILSEQ_SUBST},
    {"skip_nul_subst", FLAG_SKIP_NUL | FLAG_ILSEQ_SUBST},
    // Bits beyond the two options are ignored, the stream policies among them.
    {"ignored_bits", FLAG_ILSEQ_HEX | FLAG_ILSEQ_DROP | FLAG_ILSEQ_UNHEX | 0x40000000},
    {"subst_and_ignored_bits", FLAG_ILSEQ_SUBST | FLAG_ILSEQ_DROP | FLAG_NONID_UNHEX},
};

class OracleWholeString : public testing::TestWithParam<flag_case> {};

TEST_P(OracleWholeString, SeededRandomStringsWithAmpleRoom) {
    const int options = GetParam().flags;
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        icv_test::rng gen(seed);
        const std::string in = icv_test::random_gb2312_stream(gen, gen.below(48));
        const outcome mine = convert_string(in, in.size() * 3 + 3, options);
        const outcome expected = icv_test::reference_convert(in, options & 3, true);
        if (mine != expected) {
            EXPECT_SAME_OUTCOME(mine, expected, in) << "\n  seed " << seed;
            return;
        }
    }
}

// With too little room the text up to the last character that fit is written,
// and it is exactly the conversion of the input consumed.
TEST_P(OracleWholeString, SeededRandomStringsWithTooLittleRoom) {
    const int options = GetParam().flags;
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        icv_test::rng gen(seed);
        const std::string in = icv_test::random_gb2312_stream(gen, 1 + gen.below(48));
        const outcome full = icv_test::reference_convert(in, options & 3, true);
        if (full.out.empty()) continue;
        const size_t room = gen.below(full.out.size());
        const outcome mine = convert_string(in, room, options);
        const std::string context = "input [" + hex(in) + "] room " + std::to_string(room) +
                                    " seed " + std::to_string(seed) + ": " + describe(mine);
        ASSERT_EQ(mine.err, E2BIG) << context;
        ASSERT_EQ(full.out.compare(0, mine.out.size(), mine.out), 0) << context;
        ASSERT_LE(mine.out.size(), room) << context;
        const outcome prefix =
            icv_test::reference_convert(in.substr(0, mine.consumed), options & 3, true);
        ASSERT_EQ(prefix.out, mine.out) << context;
    }
}

INSTANTIATE_TEST_SUITE_P(Options, OracleWholeString, testing::ValuesIn(OPTIONS),
                         icv_test::case_name<flag_case>);

}  // namespace
