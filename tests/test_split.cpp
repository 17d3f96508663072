// Split invariance: a stream converted in random input pieces with random
// output room per call (retrying after E2BIG, handing a cut character back
// after EINVAL, flushing at the end and now and then between pieces) gives
// the bytes, the error and the position of one call with ample room, for
// every illegal-input policy.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "call.h"
#include "case_name.h"
#include "gb2312_samples.h"
#include "generic_iconv.h"
#include "policy_cases.h"
#include "split_check.h"
#include "stream_driver.h"

namespace {

using icv_test::outcome;

using icv_test::describe;
using icv_test::flag_case;

class SplitInvariance : public testing::TestWithParam<flag_case> {};

TEST_P(SplitInvariance, RandomPiecesAndRoomGiveTheOneCallResult) {
    const int flags = GetParam().flags;
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        icv_test::rng gen(seed);
        const std::string in = icv_test::random_gb2312_stream(gen, gen.below(40));
        const std::string mismatch = icv_test::split_mismatch(in, flags, gen);
        if (!mismatch.empty()) {
            ADD_FAILURE() << "seed " << seed << " " << mismatch;
            return;
        }
    }
}

// A handle that converted and flushed one stream converts the next as a
// fresh one does, whatever error ended the first.
TEST_P(SplitInvariance, AFlushedHandleStartsAfresh) {
    const int flags = GetParam().flags;
    icv_test::record reused(flags);
    for (uint64_t seed = 1; seed <= 500; ++seed) {
        icv_test::rng gen(seed);
        const std::string in = icv_test::random_gb2312_stream(gen, gen.below(40));
        icv_test::record fresh(flags);
        const outcome expected = icv_test::convert_whole(fresh.cd(), in);
        const outcome again = icv_test::convert_pieces(reused.cd(), in, gen, 5, 9);
        ASSERT_EQ(again, expected) << "seed " << seed << "\n  fresh " << describe(expected)
                                   << "\n  reused " << describe(again);
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, SplitInvariance,
                         testing::ValuesIn(icv_test::ILLEGAL_INPUT_POLICIES),
                         icv_test::case_name<flag_case>);

}  // namespace
