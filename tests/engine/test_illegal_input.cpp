// What replaces bad input: the illegal-input policies with this module's pair,
// and the unconvertible-character handling with a target that refuses some
// characters.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "GB2312.h"
#include "UTF-8.h"
#include "call.h"
#include "case_name.h"
#include "record.h"
#include "translit_stand_in.h"

namespace {

using icv_test::call_result;
using icv_test::convert;
using icv_test::FAILED;
using icv_test::record;
using namespace std::string_literals;

const std::string replacement = "\xEF\xBF\xBD"s;

struct policy_case {
    const char *name;
    int flags;
    std::string in;
    call_result expected;
};

void PrintTo(const policy_case &c, std::ostream *os) { *os << c.name; }

const policy_case policy_cases[] = {
    {"hex lone bad byte", FLAG_ILSEQ_HEX, "\x80\x41"s, {"IL--80A", 0, 0, 2}},
    {"hex leaves the ascii after the lead", FLAG_ILSEQ_HEX, "\xB0\x41"s, {"IL--B0A", 0, 0, 2}},
    {"hex takes a non-trail byte with the lead",
     FLAG_ILSEQ_HEX,
     "\xB0\xA0"s,
     {"IL--B0IL--A0", 0, 0, 2}},
    {"hex upper case digits", FLAG_ILSEQ_HEX, "\xFE"s, {"IL--FE", 0, 0, 1}},
    {"hex unassigned cell", FLAG_ILSEQ_HEX, "\xAA\xA1"s, {"IL--AAIL--A1", 0, 0, 2}},
    {"no flag stops at unassigned", 0, "A\xAA\xA1"s, {"A", FAILED, EILSEQ, 1}},
    {"subst unassigned", FLAG_ILSEQ_SUBST, "\xAA\xA1"s, {replacement, 0, 0, 2}},
    {"subst each bad byte", FLAG_ILSEQ_SUBST, "\x80\xFF"s, {replacement + replacement, 0, 0, 2}},
    {"drop and go on", FLAG_ILSEQ_DROP, "\xAA\xA1\x41\x80\xB0\xA1"s, {"A\xE5\x95\x8A"s, 0, 0, 6}},
    {"drop wins over all",
     FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX,
     "\x80"s,
     {"", 0, 0, 1}},
    {"subst wins over hex", FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX, "\x80"s, {replacement, 0, 0, 1}},
    {"unconvertible bits leave illegal input alone",
     FLAG_NONID_HEX | FLAG_NONID_DROP | FLAG_NONID_TRANSLIT,
     "\x80"s,
     {"", FAILED, EILSEQ, 0}},
    {"cut character is no illegal input when streaming",
     FLAG_ILSEQ_SUBST,
     "A\xB0"s,
     {"A", FAILED, EINVAL, 1}},
    {"cut character at the end of the text is escaped",
     FLAG_INPUT_ENDS | FLAG_ILSEQ_HEX,
     "\xB0\xA1\xB0"s,
     {"\xE5\x95\x8AIL--B0"s, 0, 0, 3}},
    {"cut character at the end of the text is substituted",
     FLAG_INPUT_ENDS | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX,
     "A\xB0"s,
     {"A" + replacement, 0, 0, 2}},
    {"cut character at the end of the text is dropped",
     FLAG_INPUT_ENDS | FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX,
     "A\xB0"s,
     {"A", 0, 0, 2}},
    {"cut character at the end of the text without a policy",
     FLAG_INPUT_ENDS | FLAG_NONID_HEX,
     "A\xB0"s,
     {"A", FAILED, EINVAL, 1}},
    {"F8 alone then A1 starts a character",
     FLAG_ILSEQ_HEX,
     "\xF8\xA1\xA1"s,
     {"IL--F8\xE3\x80\x80"s, 0, 0, 3}},
};

class IllegalInput : public testing::TestWithParam<policy_case> {};

TEST_P(IllegalInput, Policy) {
    const policy_case &c = GetParam();
    record h(c.flags);
    EXPECT_EQ(convert(h.cd(), c.in), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IllegalInput, testing::ValuesIn(policy_cases),
                         icv_test::case_name<policy_case>);

// A host that learns only at the end that the text ends there: the cut
// character waits, and the last call, with FLAG_INPUT_ENDS, replaces it.
TEST(IllegalInput, CutCharacterReplacedByTheLastCallOfTheText) {
    record h(FLAG_ILSEQ_HEX);
    EXPECT_EQ(convert(h.cd(), "A\xB0"s), (call_result{"A", FAILED, EINVAL, 1}));
    int flags = FLAG_ILSEQ_HEX | FLAG_INPUT_ENDS;
    ASSERT_EQ(_icv_iconvctl(h.cd(), CTL_SET_FLAGS, &flags), 0);
    EXPECT_EQ(convert(h.cd(), "\xB0"s), (call_result{"IL--B0", 0, 0, 1}));
}

// A cut character that is illegal input is all of the bytes left, and its
// escape shows them, in a whole string too (where no entry point can ask for
// escapes, but a record can): the reader counts none for it.
TEST(IllegalInput, EscapeOfACutCharacterInAWholeStringShowsItsBytes) {
    record h(FLAG_ILSEQ_HEX);
    h.state()->via_iconvstr = 1;
    EXPECT_EQ(convert(h.cd(), "A\xB0"s), (call_result{"AIL--B0", 0, 0, 2}));
}

// A replacement that does not fit is not half-written; the next call with
// room writes it whole.
TEST(IllegalInput, ReplacementThatDoesNotFitIsRetriedWhole) {
    for (int flags : {FLAG_ILSEQ_HEX, FLAG_ILSEQ_SUBST}) {
        record h(flags);
        const std::string in = "A\x80"s;
        const size_t needed = flags == FLAG_ILSEQ_HEX ? 6 : 3;
        const call_result first = convert(h.cd(), in, 1 + needed - 1);
        EXPECT_EQ(first.ret, FAILED);
        EXPECT_EQ(first.err, E2BIG);
        EXPECT_EQ(first.out, "A");
        EXPECT_EQ(first.consumed, 1u);
        const call_result second = convert(h.cd(), in.substr(1), needed);
        EXPECT_EQ(second.ret, 0u);
        EXPECT_EQ(second.out, flags == FLAG_ILSEQ_HEX ? "IL--80" : replacement);
    }
}

// A target that cannot represent U+554A or U+3000 (the first hanzi and the
// ideographic space), so that the unconvertible path runs.
// It converts the first value of what it is given, as a transliteration
// result is handed over whole.
int refuse_some(unsigned *inc, const unsigned *ucs4, unsigned) {
    if (ucs4[0] == 0x554A || ucs4[0] == 0x3000) return 0;
    *inc = ucs4[0];
    return 4;
}

const encoding_desc refusing_utf8 = [] {
    encoding_desc d = utf8_desc;
    d.ucs4_to_inc = refuse_some;
    return d;
}();

struct nonid_case {
    const char *name;
    int flags;
    bool library;
    int answer;
    std::initializer_list<unsigned> result;
    int result_len;  // -2: the byte length of result
    std::string out;
};

void PrintTo(const nonid_case &c, std::ostream *os) { *os << c.name; }

const nonid_case nonid_cases[] = {
    {"substitution by default", 0, false, 0, {}, 0, "x" + replacement + "y"},
    {"drop", FLAG_NONID_DROP, false, 0, {}, 0, "xy"},
    {"hex escape of the input bytes", FLAG_NONID_HEX, false, 0, {}, 0, "xNI--B0NI--A1y"},
    {"translit without library substitutes",
     FLAG_NONID_TRANSLIT,
     false,
     0,
     {},
     0,
     "x" + replacement + "y"},
    {"translit result written", FLAG_NONID_TRANSLIT, true, 1, {'a', 'h'}, -2, "xahy"},
    {"translit empty result drops", FLAG_NONID_TRANSLIT, true, 1, {}, 0, "xy"},
    {"translit declines", FLAG_NONID_TRANSLIT, true, 0, {'a'}, -2, "x" + replacement + "y"},
    {"translit unwritable value",
     FLAG_NONID_TRANSLIT,
     true,
     1,
     {'a', 0x554A},
     -2,
     "x" + replacement + "y"},
    {"translit count not a multiple of 4",
     FLAG_NONID_TRANSLIT,
     true,
     1,
     {'a', 'b'},
     7,
     "x" + replacement + "y"},
    {"translit negative count", FLAG_NONID_TRANSLIT, true, 1, {}, -4, "x" + replacement + "y"},
    {"translit count beyond its buffer",
     FLAG_NONID_TRANSLIT,
     true,
     1,
     {'a'},
     256,
     "x" + replacement + "y"},
    {"drop wins over hex", FLAG_NONID_DROP | FLAG_NONID_HEX, true, 1, {'a'}, -2, "xy"},
};

class Unconvertible : public testing::TestWithParam<nonid_case> {};

TEST_P(Unconvertible, Handling) {
    const nonid_case &c = GetParam();
    record rec(&gb2312_desc, &refusing_utf8, c.flags);
    ASSERT_TRUE(rec.open());
    if (c.library) rec.state()->translit_fn = icv_test::stand_in_transliterate;
    icv_test::script_translit(c.result, c.answer).result_len =
        c.result_len == -2 ? -1 : c.result_len;
    const call_result r = convert(rec.cd(), "x\xB0\xA1y"s);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.ret, 2u);  // the unconvertible character's input bytes
    EXPECT_EQ(r.err, 0);
    EXPECT_EQ(r.consumed, 4u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Unconvertible, testing::ValuesIn(nonid_cases),
                         icv_test::case_name<nonid_case>);

TEST(Unconvertible, HexEscapeWinsOverTheLibraryWhichIsNotCalled) {
    record rec(&gb2312_desc, &refusing_utf8, FLAG_NONID_HEX | FLAG_NONID_TRANSLIT);
    ASSERT_TRUE(rec.open());
    rec.state()->translit_fn = icv_test::stand_in_transliterate;
    const icv_test::translit_script &script = icv_test::script_translit({});
    EXPECT_EQ(convert(rec.cd(), "\xB0\xA1"s).out, "NI--B0NI--A1");
    EXPECT_EQ(script.calls, 0);
}

TEST(Unconvertible, ResultCountsBytesOfEveryUnconvertibleCharacter) {
    record rec(&gb2312_desc, &refusing_utf8);
    ASSERT_TRUE(rec.open());
    const call_result r = convert(rec.cd(), "\xB0\xA1\xA1\xA1\x41\x80"s);
    EXPECT_EQ(r.ret, FAILED);  // the illegal byte still stops the call
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.consumed, 5u);
    EXPECT_EQ(convert(rec.cd(), "\xB0\xA1\xA1\xA1\x41"s).ret, 4u);
}

}  // namespace
