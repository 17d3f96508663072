// Broken contracts between the engine and the two descriptors stop the
// process through the assertion reporter, which names the unit, the line, the
// function and the expression as written.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "GB2312.h"
#include "UTF-8.h"
#include "assertion_report.h"
#include "generic_iconv.h"

namespace {

using icv_test::assertion_report;

// Calls the descriptors' functions directly, without opening a conversion, with arguments that
// break one term of a contract at a time. Each call must end the process with the text that
// assertion_report builds from the unit, the function and the expression. The expected expressions
// are copies of the asserted source text, so rewording an assertion means changing them here too.
TEST(Gb2312DeathTest, BrokenContractsStopWithTheirReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string read_entry =
        "st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0";
    const unsigned char in[2] = {0xB0, 0xA1};
    unsigned int inc = 0;
    conv_state pending{};
    // The buffer and length are good here, so only the _errno term can fail.
    pending._errno = EILSEQ;
    EXPECT_DEATH(gb2312_desc.read_char(&pending, in, 2, &inc),
                 assertion_report("../encodings/GB2312", "read_gb2312_char", read_entry));
    // A zeroed state has no pending error, which leaves the zero length as the only broken term.
    conv_state st{};
    EXPECT_DEATH(gb2312_desc.read_char(&st, in, 0, &inc),
                 assertion_report("../encodings/GB2312", "read_gb2312_char", read_entry));
    // The wide reader's contract has no _errno term, so its expected text is shorter.
    EXPECT_DEATH(gb2312_desc.read_wchar(&st, nullptr, 4, &inc),
                 assertion_report("../encodings/GB2312", "read_gb2312_wchar",
                                  "st != NULL && inbuf != NULL && inbytesleft != 0"));
    // No reader of the descriptor produces these shapes.
    unsigned int ucs4[8];
    unsigned int len = 0;
    // The first shape is a single byte that is not below MSB. The others are three and four bytes
    // long, and only lengths of one and two are accepted.
    for (const unsigned int shape : {0x80u, 0xB0A1A1u, 0xB0A1A1A1u}) {
        EXPECT_DEATH(gb2312_desc.inc_to_ucs4(ucs4, &len, shape),
                     assertion_report("../encodings/GB2312", "gb2312_to_ucs4",
                                      "mb && (len == 1 && *mb < MSB) || len == 2"));
    }
}

TEST(Utf8DeathTest, BrokenContractsStopWithTheirReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const unsigned char in[4] = {0x41, 0, 0, 0};
    unsigned int inc = 0;
    // The UTF-8 reader refuses any pending error, here EINVAL where the GB2312 test uses EILSEQ.
    conv_state pending{};
    pending._errno = EINVAL;
    EXPECT_DEATH(utf8_desc.read_char(&pending, in, 1, &inc),
                 assertion_report("../encodings/UTF-8", "read_utf8_char",
                                  "st != NULL && inbuf != NULL && inbytesleft != 0 && "
                                  "st->_errno == 0"));
    conv_state st{};
    EXPECT_DEATH(utf8_desc.read_wchar(&st, in, 0, &inc),
                 assertion_report("../encodings/UTF-8", "read_utf8_wchar",
                                  "st != NULL && inbuf != NULL && inbytesleft != 0"));
    const unsigned int two[2] = {0x41, 0x42};
    // Two values make 8 bytes, while the function takes exactly one value of 4.
    EXPECT_DEATH(utf8_desc.ucs4_to_inc(&inc, two, sizeof(two)),
                 assertion_report("../encodings/UTF-8", "dummy_ucs4_to_inc",
                                  "ucs4_len == sizeof(unsigned)"));
}

}  // namespace
