// Opening and closing a conversion, as the host does it.
#include <gtest/gtest.h>

#include <cerrno>

#include "GB2312.h"
#include "UTF-8.h"
#include "call.h"

namespace {

using icv_test::record;

// Opens and closes conversions through the record helper and through the engine's own calls, then
// compares the state's fields, the reported flags and errno with fixed values. The tests that
// expect a stop hand _generic_iconv_open hand-built conv_state records, and pass bad pointers to
// both conversion roads. They pass only if the process dies and its message matches a pattern, so
// the asserted expression and the function's name are part of what is checked, while the line
// number may vary.
TEST(EntryPoints, OpenInstallsThePairAndNothingElse) {
    record h;
    ASSERT_TRUE(h.ok());
    const conv_state *st = h.state();
    EXPECT_EQ(st->from_enc, &gb2312_desc);
    EXPECT_EQ(st->to_enc, &utf8_desc);
    EXPECT_EQ(st->flags, 0);
    EXPECT_EQ(st->_errno, 0);
    EXPECT_FALSE(st->from_wchar);
    EXPECT_FALSE(st->to_wchar);
    EXPECT_EQ(st->direct_conv, nullptr);
    EXPECT_EQ(st->comp_tab, nullptr);
    EXPECT_EQ(st->from_enc_udata, nullptr);  // GB2312 keeps no data
    EXPECT_NE(st->to_enc_udata, nullptr);    // UTF-8's block
    // No transliteration library on this machine.
    EXPECT_EQ(st->translit_lib, nullptr);
    EXPECT_EQ(st->translit_fn, nullptr);
}

TEST(EntryPoints, OpenAttrStoresTheWholeWordAndIgnoresThePointer) {
    int dummy = 0;
    // The values reach the high bits, and -1 sets every bit, so a mask applied on opening would
    // show in the flags read back.
    for (int flags : {0x4000, 0x7FFF0000, -1, FLAG_ILSEQ_DROP | FLAG_SKIP_NUL}) {
        void *cd = _icv_open_attr(flags, &dummy);
        ASSERT_NE(cd, reinterpret_cast<void *>(-1));
        int reported = 0;
        EXPECT_EQ(_icv_iconvctl(cd, CTL_GET_FLAGS, &reported), 0);
        EXPECT_EQ(reported, flags);
        _icv_close(cd);
    }
}

TEST(EntryPoints, CloseOfNullIsEbadf) {
    // Cleared first so that EBADF can only come from the close.
    errno = 0;
    _icv_close(nullptr);
    EXPECT_EQ(errno, EBADF);
}

TEST(EntryPoints, LibVersionIsOne) { EXPECT_EQ(_lib_version, 1); }

TEST(EntryPoints, AuxWordStaysZero) {
    record h;
    // Starting at -1 shows that the request really writes the zero.
    int value = -1;
    EXPECT_EQ(_icv_iconvctl(h.cd(), CTL_GET_AUX, &value), 0);
    EXPECT_EQ(value, 0);
    int on = 1;
    _icv_iconvctl(h.cd(), CTL_SET_DROP, &on);
    _icv_iconvctl(h.cd(), CTL_SET_TRANSLIT, &on);
    // The byte 0x80 is illegal in GB2312, so the word is read again after flag changes and bad
    // input.
    icv_test::convert(h.cd(), "\xB0\xA1\x80");
    EXPECT_EQ(_icv_iconvctl(h.cd(), CTL_GET_AUX, &value), 0);
    EXPECT_EQ(value, 0);
}

// A binding's record must be fresh: the engine's preconditions are contract
// assertions that stop the process and name themselves.
TEST(EntryPointsDeathTest, GenericOpenChecksTheBindingsRecord) {
    // In this style GoogleTest starts the test binary afresh for each death statement instead of
    // only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    conv_state st{};
    st.from_enc = &gb2312_desc;
    st.to_enc = &utf8_desc;
    // Either side may be wide, but not both at once.
    st.from_wchar = 1;
    st.to_wchar = 1;
    EXPECT_DEATH(_generic_iconv_open(&st),
                 "\\.\\./generic_iconv/generic_iconv:[0-9]+: _generic_iconv_open: Assertion "
                 "`!st->from_wchar \\|\\| !st->to_wchar' failed");
    EXPECT_DEATH(_generic_iconv_open(nullptr),
                 "Assertion `st != NULL && st->from_enc_udata == NULL && "
                 "st->to_enc_udata == NULL' failed");
    // A copy, so that the shared descriptor keeps its reader. With only from_wchar set, the check
    // on both sides passes and the one on the missing reader is reached.
    encoding_desc no_wide = gb2312_desc;
    no_wide.read_wchar = nullptr;
    conv_state wide{};
    wide.from_enc = &no_wide;
    wide.to_enc = &utf8_desc;
    wide.from_wchar = 1;
    EXPECT_DEATH(_generic_iconv_open(&wide),
                 "Assertion `st->from_wchar\\? \\(NULL != st->from_enc->read_wchar\\): 1' failed");
}

// The conversion call's contract on the pointers it is given holds on the
// pair road as on the general road, for a call with input and a flush.
TEST(EntryPointsDeathTest, ConversionCallsCheckTheirPointers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    record h;
    char in[] = "a";
    char *ip = in;
    size_t in_left = 1;
    char out[4];
    char *op = out;
    size_t out_left = sizeof out;
    // A valid pointer to a null buffer, which breaks the *outbuf term while the outbuf term holds.
    char *no_out = nullptr;
    const char *call_contract =
        "\\.\\./generic_iconv/generic_iconv:[0-9]+: _generic_iconv: Assertion `inbytesleft != "
        "NULL && outbuf != NULL && \\*outbuf != NULL && outbytesleft != NULL' failed";
    // Each failing call runs in a child process, so the pointers and counts are unchanged for the
    // next one.
    for (const icv_test::entry_point entry : {icv_test::pair_road, icv_test::general_road}) {
        EXPECT_DEATH(entry(h.cd(), &ip, nullptr, &op, &out_left), call_contract);
        EXPECT_DEATH(entry(h.cd(), &ip, &in_left, nullptr, &out_left), call_contract);
        EXPECT_DEATH(entry(h.cd(), &ip, &in_left, &no_out, &out_left), call_contract);
        EXPECT_DEATH(entry(h.cd(), &ip, &in_left, &op, nullptr), call_contract);
        // Without input the call is a flush, so the missing output count is caught by
        // generic_iconv_reset with its own shorter assertion.
        EXPECT_DEATH(entry(h.cd(), nullptr, nullptr, &op, nullptr),
                     "\\.\\./generic_iconv/generic_iconv:[0-9]+: generic_iconv_reset: "
                     "Assertion `outbytesleft != NULL' failed");
    }
}

}  // namespace
