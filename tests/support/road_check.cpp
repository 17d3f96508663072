// Linked into every test program. On the run on the general road
// (ICV_TEST_ROAD=general, registered in tests/CMakeLists.txt for the programs
// whose conversions go through the helpers), the program fails at its end
// unless the helpers reached _generic_iconv and never took _icv_iconv.
#include <gtest/gtest.h>

#include "road.h"

namespace {

class general_road_check : public testing::Environment {
  public:
    void TearDown() override {
        if (!icv_test::general_road_run()) return;
        const icv_test::road_use &use = icv_test::roads_taken();
        EXPECT_GT(use.general.load(), 0u)
            << "ICV_TEST_ROAD=general, but no helper call reached _generic_iconv: this program "
               "does not convert through the helpers' chooser (support/road.h)";
        EXPECT_EQ(use.pair.load(), 0u) << "ICV_TEST_ROAD=general, but helper calls took _icv_iconv";
    }
};

[[maybe_unused]] testing::Environment *const check =
    testing::AddGlobalTestEnvironment(new general_road_check);

}  // namespace
