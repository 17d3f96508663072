// Control requests: reading and changing the behaviour of an open conversion.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "call.h"
#include "case_name.h"

namespace {

using icv_test::record;

// Sends control requests to an open conversion and checks the result, the argument and the flags
// in the state. Each table row opens a record with its initial flags and makes one request, which
// either reads the argument or writes to it. The other tests cover unknown requests, the effect of
// a change on the next conversion, and null pointers.
struct ctl_case {
    const char *name;
    int initial_flags;
    int request;
    int value;     // given to a changing request
    // The value -1 also tells the test that the request changes something, so arg then starts as
    // value.
    int reported;  // written by a reporting request (-1: none)
    int flags_after;
};

void PrintTo(const ctl_case &c, std::ostream *os) { *os << c.name; }

// Dropping is two bits, 0x0100 and 0x0800: setting it turns 0x0002 into 0x0902, clearing it turns
// 0x0B02 into 0x0202, and either bit alone reports 1. Any non-zero value switches it on.
const ctl_case ctl_cases[] = {
    {"get flags fresh", 0, CTL_GET_FLAGS, 0, 0, 0},
    {"get flags any bits", 0x7F0F, CTL_GET_FLAGS, 0, 0x7F0F, 0x7F0F},
    {"get drop off", 0, CTL_GET_DROP, 0, 0, 0},
    {"get drop from the unconvertible bit", FLAG_NONID_DROP, CTL_GET_DROP, 0, 1, FLAG_NONID_DROP},
    {"get drop from the illegal bit", FLAG_ILSEQ_DROP, CTL_GET_DROP, 0, 1, FLAG_ILSEQ_DROP},
    {"get translit", FLAG_NONID_TRANSLIT | 1, CTL_GET_TRANSLIT, 0, 1, FLAG_NONID_TRANSLIT | 1},
    {"get translit off", FLAG_NONID_DROP, CTL_GET_TRANSLIT, 0, 0, FLAG_NONID_DROP},
    {"set flags any pattern", 0x0B02, CTL_SET_FLAGS, 0x8001, -1, 0x8001},
    {"set drop non zero", 0x0002, CTL_SET_DROP, 2, -1, 0x0902},
    {"clear drop keeps others", 0x0B02, CTL_SET_DROP, 0, -1, 0x0202},
    {"set translit", 0x0100, CTL_SET_TRANSLIT, 1, -1, 0x4100},
    {"clear translit", 0x4100, CTL_SET_TRANSLIT, 0, -1, 0x0100},
    {"aux word", 0x7FFF, CTL_GET_AUX, 0, 0, 0x7FFF},
};

class IconvCtl : public testing::TestWithParam<ctl_case> {};

TEST_P(IconvCtl, Request) {
    const ctl_case &c = GetParam();
    record h(c.initial_flags);
    // A reporting request starts from -99, which no row expects, so an argument left unwritten
    // fails the test.
    int arg = c.reported == -1 ? c.value : -99;
    EXPECT_EQ(_icv_iconvctl(h.cd(), c.request, &arg), 0);
    if (c.reported != -1) {
        EXPECT_EQ(arg, c.reported);
    }
    EXPECT_EQ(h.state()->flags, c.flags_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, IconvCtl, testing::ValuesIn(ctl_cases),
                         icv_test::case_name<ctl_case>);

TEST(IconvCtl, UnknownRequestsAreEnotsupAndTouchNothing) {
    record h(0x0202);
    for (int request : {0, -1, 8, 1000}) {
        int arg = 77;
        // Cleared in each round, since the previous one left ENOTSUP behind.
        errno = 0;
        EXPECT_EQ(_icv_iconvctl(h.cd(), request, &arg), -1);
        EXPECT_EQ(errno, ENOTSUP);
        EXPECT_EQ(arg, 77);
        EXPECT_EQ(h.state()->flags, 0x0202);
    }
}

TEST(IconvCtl, DropSwitchedOnChangesTheNextCall) {
    record h;
    // B is spelled \x42 because a plain B after \x80 would be read as a further hex digit.
    EXPECT_EQ(icv_test::convert(h.cd(), "A\x80\x42").err, EILSEQ);
    int on = 1;
    _icv_iconvctl(h.cd(), CTL_SET_DROP, &on);
    const auto r = icv_test::convert(h.cd(), "A\x80\x42");
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "AB");
}

TEST(IconvCtlDeathTest, NullHandleOrArgumentStopsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    record h;
    int arg = 0;
    const char *report =
        "\\.\\./generic_iconv/iconv_common_impl:[0-9]+: _icv_iconvctl: Assertion "
        "`cd != NULL && arg != NULL' failed";
    EXPECT_DEATH(_icv_iconvctl(nullptr, CTL_GET_FLAGS, &arg), report);
    // Request 99 is unknown, yet the call stops instead of returning ENOTSUP, so the pointers are
    // checked before the request.
    EXPECT_DEATH(_icv_iconvctl(h.cd(), 99, nullptr), report);
}

}  // namespace
