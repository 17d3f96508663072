// The reverse module (UTF-8 to GB2312) against the C library's own UTF-8 to
// EUC-CN converter: every value of the BMP and values beyond it one by one,
// and seeded random streams under every policy.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "call.h"
#include "case_name.h"
#include "generic_iconv.h"
#include "policy_cases.h"
#include "record.h"
#include "stream_driver.h"
#include "utf8_reference.h"

namespace {

using icv_test::describe;
using icv_test::flag_case;
using icv_test::outcome;

bool is_surrogate(unsigned int v) { return v >= 0xD800 && v <= 0xDFFF; }

// Each character alone: where the C library has a code the module writes the
// same, where it has none the module substitutes "?" and counts the bytes,
// and the two differ only on the seven documented cells (nine values).
TEST(ReverseOracle, EveryValueAgreesWithTheLibraryButTheDocumentedCells) {
    icv_test::library_encoder library;
    icv_test::record h;
    int differing = 0;
    for (unsigned int v = 1; v <= 0x10FFFF; v += v < 0x10000 ? 1 : 0x1FF) {
        if (is_surrogate(v)) continue;
        const std::string in = icv_test::utf8_form(v);
        const icv_test::call_result mine = icv_test::convert(h.cd(), in);
        const icv_test::library_code theirs = library.encode(v);
        ASSERT_NE(mine.ret, icv_test::FAILED) << std::hex << v;
        const bool has_code = mine.ret == 0;
        if (has_code) {
            EXPECT_TRUE(mine.out.size() == 1 ? v < 0x80 : mine.out.size() == 2) << std::hex << v;
        } else {
            EXPECT_EQ(mine.out, "?") << std::hex << v;
            EXPECT_EQ(mine.ret, in.size()) << std::hex << v;
        }
        const bool same = has_code ? theirs.err == 0 && theirs.out == mine.out : theirs.err != 0;
        if (same) continue;
        ++differing;
        const icv_test::documented_value d = icv_test::documented(v);
        EXPECT_TRUE(d.documented) << std::hex << "U+" << v << ": module ["
                                  << icv_test::to_hex(mine.out) << "], library ["
                                  << icv_test::to_hex(theirs.out) << "] err " << std::dec
                                  << theirs.err;
        EXPECT_EQ(has_code ? mine.out : "", d.module_gb2312) << std::hex << v;
        EXPECT_EQ(theirs.err == 0 ? theirs.out : "", d.library_gb2312) << std::hex << v;
    }
    EXPECT_EQ(differing, static_cast<int>(icv_test::DOCUMENTED_VALUE_COUNT));
}

class ReverseOracleStream : public testing::TestWithParam<flag_case> {};

TEST_P(ReverseOracleStream, SeededRandomStreams) {
    const int flags = GetParam().flags;
    for (uint64_t seed = 1; seed <= 3000; ++seed) {
        icv_test::rng gen(seed);
        const std::string in = icv_test::random_utf8_stream(gen, gen.below(40));
        size_t irreversible = 0;
        const outcome expected = icv_test::reference_encode(in, flags, &irreversible);
        icv_test::record h(flags);
        const outcome mine = icv_test::convert_whole(h.cd(), in);
        if (mine != expected) {
            ADD_FAILURE() << "seed " << seed << " input [" << icv_test::to_hex(in)
                          << "]\n  module    " << describe(mine) << "\n  reference "
                          << describe(expected);
            return;
        }
        // A successful call counts the bytes of the unconvertible characters.
        if (expected.err == 0) {
            EXPECT_EQ(icv_test::convert_all(in, flags).ret, irreversible) << "seed " << seed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, ReverseOracleStream,
                         testing::ValuesIn(icv_test::UNCONVERTIBLE_POLICIES),
                         icv_test::case_name<flag_case>);

}  // namespace
