// Split invariance of the reverse module: a UTF-8 stream converted in random
// input pieces with random output room per call gives the bytes, the error
// and the position of one call with ample room, under every policy, on the
// binding's pair road and on the engine's general road.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "case_name.h"
#include "reverse_policies.h"
#include "split_check.h"
#include "utf8_reference.h"

namespace {

using icv_test::flag_case;

class ReverseSplit : public testing::TestWithParam<flag_case> {};

TEST_P(ReverseSplit, RandomPiecesAndRoomGiveTheOneCallResult) {
    const int flags = GetParam().flags;
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        icv_test::rng gen(seed);
        const std::string in = icv_test::random_utf8_stream(gen, gen.below(40));
        const std::string mismatch = icv_test::split_mismatch(in, flags, gen);
        if (!mismatch.empty()) {
            ADD_FAILURE() << "seed " << seed << " " << mismatch;
            return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, ReverseSplit, testing::ValuesIn(icv_test::REVERSE_POLICIES),
                         icv_test::case_name<flag_case>);

}  // namespace
