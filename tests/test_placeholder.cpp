/*
 * Checks that the header compiles and comp_entry takes 24 bytes.
 */
#include <gtest/gtest.h>

#include "generic_iconv.h"

TEST(Placeholder, HeaderCompiles) { EXPECT_EQ(sizeof(comp_entry), 24u); }
