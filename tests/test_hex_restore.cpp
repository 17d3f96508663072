// Restoring "IL--XX" and "NI--XX" escapes in the input to the raw bytes, also
// when an escape is split across calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "call.h"
#include "case_name.h"

namespace {

using icv_test::call_result;
using icv_test::convert;
using icv_test::FAILED;
using icv_test::flush;
using icv_test::record;
using namespace std::string_literals;

// Feeds input with escapes through a GB2312 to UTF-8 record whose flags choose which prefixes are
// restored, then flushes it. Characters that may begin an escape are held in the record, counted
// by hex_len, so an escape can be finished by a later call. Once the input refutes the escape, or
// on a flush, they are written as ordinary text. The single tests after the table cover the held
// state itself: little room, an illegal byte and a change of flags.
struct restore_case {
    const char *name;
    int flags;
    std::vector<std::string> calls;  // the input of each conversion call in turn
    std::string out;                 // everything written, the final flush included
};

// GoogleTest finds this overload by argument type and prints the case's name instead of a dump of
// its bytes.
void PrintTo(const restore_case &c, std::ostream *os) { *os << c.name; }

const restore_case restore_cases[] = {
    {"illegal escape", FLAG_ILSEQ_UNHEX, {"IL--41"}, "A"},
    {"non identical escape lower case", FLAG_NONID_UNHEX, {"NI--e9"}, "\xE9"s},
    {"raw bytes that are no utf8", FLAG_ILSEQ_UNHEX, {"IL--B0IL--A1"}, "\xB0\xA1"s},
    {"other prefix not restored", FLAG_NONID_UNHEX, {"IL--41"}, "IL--41"},
    {"bad digit", FLAG_ILSEQ_UNHEX, {"IL--4G"}, "IL--4G"},
    {"restart after one letter", FLAG_ILSEQ_UNHEX, {"IIL--41"}, "IA"},
    {"both prefixes", FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX, {"NI--41IL--42"}, "AB"},
    {"text around an escape",
     FLAG_ILSEQ_UNHEX,
     {"\xB0\xA1IL--00\xB0\xA1"s},
     "\xE5\x95\x8A\x00\xE5\x95\x8A"s},
    {"split after the prefix", FLAG_ILSEQ_UNHEX, {"IL-", "-41"}, "A"},
    {"split before the last digit", FLAG_ILSEQ_UNHEX, {"IL--4", "1"}, "A"},
    {"held then refuted", FLAG_ILSEQ_UNHEX, {"IL", "xy"}, "ILxy"},
    {"held letter then an escape", FLAG_ILSEQ_UNHEX, {"I", "IL--41"}, "IIL--41"},
    {"held then flushed", FLAG_ILSEQ_UNHEX, {"xIL--4"}, "xIL--4"},
    {"held then refuted by a hanzi", FLAG_ILSEQ_UNHEX, {"IL-", "\xB0\xA1"s}, "IL-\xE5\x95\x8A"s},
};

class HexRestore : public testing::TestWithParam<restore_case> {};

TEST_P(HexRestore, Output) {
    const restore_case &c = GetParam();
    record h(c.flags);
    std::string out;
    for (const std::string &in : c.calls) {
        const call_result r = convert(h.cd(), in);
        EXPECT_EQ(r.ret, 0u) << in;
        // A call that ends inside an escape still consumes all its input, so the caller never
        // repeats the held part.
        EXPECT_EQ(r.consumed, in.size()) << in;
        out += r.out;
    }
    out += flush(h.cd()).out;
    EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, HexRestore, testing::ValuesIn(restore_cases),
                         icv_test::case_name<restore_case>);

TEST(HexRestore, EscapeSplitAtEveryPositionAcrossTwoCalls) {
    const std::string in = "xIL--4fy";
    // The bounds include 0 and the full length, so an empty first or second call is covered too.
    // 4f is the letter O, hence "xOy" at each cut.
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        record h(FLAG_ILSEQ_UNHEX);
        const call_result first = convert(h.cd(), in.substr(0, cut));
        const call_result second = convert(h.cd(), in.substr(cut));
        EXPECT_EQ(first.out + second.out + flush(h.cd()).out, "xOy") << cut;
        EXPECT_EQ(first.consumed + second.consumed, in.size()) << cut;
    }
}

TEST(HexRestore, FirstCallOfASplitWritesNothingAndConsumesAll) {
    record h(FLAG_ILSEQ_UNHEX);
    const call_result r = convert(h.cd(), "IL-");
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.consumed, 3u);
    EXPECT_EQ(h.state()->hex_len, 3);
}

TEST(HexRestore, HeldCharactersThatDoNotFitStayHeld) {
    record h(FLAG_ILSEQ_UNHEX);
    convert(h.cd(), "IL");
    const call_result full = convert(h.cd(), "x", 1);
    EXPECT_EQ(full.ret, FAILED);
    EXPECT_EQ(full.err, E2BIG);
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.consumed, 0u);
    EXPECT_EQ(h.state()->hex_len, 2);
    EXPECT_EQ(convert(h.cd(), "x", 3).out, "ILx");
}

TEST(HexRestore, HeldCharactersAreWrittenBeforeAnIllegalByte) {
    record h(FLAG_ILSEQ_UNHEX);
    const call_result r = convert(h.cd(), "IL\x80"s);
    EXPECT_EQ(r.out, "IL");
    EXPECT_EQ(r.ret, FAILED);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.consumed, 2u);
}

// While the flag is off, "ab" passes by the three held characters without releasing or dropping
// them. With the flag on again, "-42" completes IL--42, which is B.
TEST(HexRestore, HeldCharactersWaitWhileRestoringIsSwitchedOff) {
    record h(FLAG_ILSEQ_UNHEX);
    convert(h.cd(), "IL-");
    int off = 0;
    _icv_iconvctl(h.cd(), CTL_SET_FLAGS, &off);
    EXPECT_EQ(convert(h.cd(), "ab").out, "ab");
    int on = FLAG_ILSEQ_UNHEX;
    _icv_iconvctl(h.cd(), CTL_SET_FLAGS, &on);
    EXPECT_EQ(convert(h.cd(), "-42").out, "B");
}

}  // namespace
