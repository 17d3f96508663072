// Seeded random streams of every pair with a reference conversion, under each
// of its policies: one call with ample room and a flush give the reference's
// bytes, error and position, and a successful call counts the bytes of the
// characters the target lacks. The references are support/pair_references.h's:
// the C library's own converter of the pair, with the module's documented
// rules laid over it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "call.h"
#include "case_name.h"
#include "pair.h"
#include "pair_references.h"
#include "pairs.h"
#include "record.h"
#include "stream_driver.h"

namespace {

using icv_test::describe;
using icv_test::outcome;

// A pair with a reference, the most tokens of its streams, and one policy.
struct oracle_case {
    const icv_test::pair_row *pair;
    const icv_test::pair_reference *reference;
    icv_test::flag_case policy;
    std::string name;
};

void PrintTo(const oracle_case &c, std::ostream *os) { *os << c.name; }

std::vector<oracle_case> oracle_cases() {
    std::vector<oracle_case> cases;
    for (const icv_test::pair_reference &ref : icv_test::PAIR_REFERENCES)
        for (const icv_test::pair_row &pair : icv_test::PAIRS)
            if (pair.unit == ref.unit)
                for (const icv_test::flag_case &policy : pair.policies)
                    cases.push_back(
                        {&pair, &ref, policy, std::string(pair.unit) + "_" + policy.name});
    return cases;
}

class OracleStream : public testing::TestWithParam<oracle_case> {
  protected:
    void SetUp() override { ASSERT_EQ(icv_test::enter_pair(*GetParam().pair), ""); }
    void TearDown() override { icv_test::set_pair_under_test(nullptr); }
};

TEST_P(OracleStream, SeededRandomStreams) {
    const oracle_case &c = GetParam();
    const int flags = c.policy.flags;
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        icv_test::rng gen(seed);
        const std::string in = c.pair->stream(gen, gen.below(c.reference->max_tokens));
        size_t unconvertible_bytes = 0;
        const outcome expected = c.reference->convert(in, flags, &unconvertible_bytes);
        icv_test::record h(flags);
        const outcome mine = icv_test::convert_whole(h.cd(), in);
        if (mine != expected) {
            ADD_FAILURE() << "seed " << seed << " input [" << icv_test::to_hex(in)
                          << "]\n  module    " << describe(mine) << "\n  reference "
                          << describe(expected);
            return;
        }
        if (expected.err == 0) {
            EXPECT_EQ(icv_test::convert_all(in, flags).ret, unconvertible_bytes) << "seed " << seed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, OracleStream, testing::ValuesIn(oracle_cases()),
                         icv_test::case_name<oracle_case>);

}  // namespace
