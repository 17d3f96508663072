// The reverse module (UTF-8 to GB2312) against the C library's own UTF-8 to
// EUC-CN converter: every value of the BMP and values beyond it one by one
// (its seeded random streams under every policy are test_oracle_streams.cpp's).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "call.h"
#include "generic_iconv.h"
#include "record.h"
#include "utf8_reference.h"

namespace {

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

}  // namespace
