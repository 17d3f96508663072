// Split invariance, over every pair (support/pairs.h) and each of its
// policies: a stream converted in random input pieces with random output room
// per call (retrying after E2BIG, handing a cut character back after EINVAL,
// flushing at the end and now and then between pieces) gives the bytes, the
// error and the position of one call with ample room, on the binding's pair
// road and on the engine's general road.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "case_name.h"
#include "pair.h"
#include "pairs.h"
#include "record.h"
#include "split_check.h"
#include "stream_driver.h"

namespace {

using icv_test::describe;
using icv_test::outcome;
using icv_test::pair_policy;

class SplitInvariance : public testing::TestWithParam<pair_policy> {
  protected:
    void SetUp() override { ASSERT_EQ(icv_test::enter_pair(*GetParam().pair), ""); }
    void TearDown() override { icv_test::set_pair_under_test(nullptr); }

    std::string stream(icv_test::rng &gen) const {
        return GetParam().pair->stream(gen, gen.below(40));
    }
};

TEST_P(SplitInvariance, RandomPiecesAndRoomGiveTheOneCallResult) {
    const int flags = GetParam().policy.flags;
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        icv_test::rng gen(seed);
        const std::string in = stream(gen);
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
    const int flags = GetParam().policy.flags;
    icv_test::record reused(flags);
    for (uint64_t seed = 1; seed <= 500; ++seed) {
        icv_test::rng gen(seed);
        const std::string in = stream(gen);
        icv_test::record fresh(flags);
        const outcome expected = icv_test::convert_whole(fresh.cd(), in);
        const outcome again = icv_test::convert_pieces(reused.cd(), in, gen, 5, 9);
        ASSERT_EQ(again, expected) << "seed " << seed << "\n  fresh " << describe(expected)
                                   << "\n  reused " << describe(again);
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, SplitInvariance, testing::ValuesIn(icv_test::pairs_with_policies()),
                         icv_test::case_name<pair_policy>);

}  // namespace
