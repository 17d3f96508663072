// The reverse module's policies, case by case: a character that GB2312 lacks
// (U+00C0, C3 80 in UTF-8) is substituted by "?", dropped, escaped as
// "NI--XX" per input byte or transliterated, and counted in the result;
// illegal UTF-8 stops the call or gets its own policy; a replacement is
// written whole or not at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "call.h"
#include "case_name.h"
#include "generic_iconv.h"
#include "record.h"
#include "translit_stand_in.h"

namespace {

using namespace std::string_literals;
using icv_test::call_result;
using icv_test::FAILED;

struct unconvertible_case {
    const char *name;
    int flags;
    bool library;
    std::vector<unsigned int> values;  // what the library gives
    std::string out;
};

const unconvertible_case UNCONVERTIBLE[] = {
    {"default_substitutes", 0, false, {}, "x?y"},
    {"substitution_for_illegal_input_does_not_matter", FLAG_ILSEQ_SUBST, false, {}, "x?y"},
    {"drop", FLAG_NONID_DROP, false, {}, "xy"},
    {"hex_escape_of_the_input_bytes", FLAG_NONID_HEX, false, {}, "xNI--C3NI--80y"},
    {"drop_wins_over_hex", FLAG_NONID_DROP | FLAG_NONID_HEX, true, {'A'}, "xy"},
    {"hex_wins_over_translit", FLAG_NONID_HEX | FLAG_NONID_TRANSLIT, true, {'A'}, "xNI--C3NI--80y"},
    {"translit_without_library_substitutes", FLAG_NONID_TRANSLIT, false, {}, "x?y"},
    {"translit_to_ascii", FLAG_NONID_TRANSLIT, true, {'A'}, "xAy"},
    {"translit_to_hanzi",
     FLAG_NONID_TRANSLIT,
     true,
     {0x554A, 0x41},
     "x\xB0\xA1"
     "Ay"},
    {"translit_to_a_value_without_code_substitutes",
     FLAG_NONID_TRANSLIT,
     true,
     {'A', 0x20AC},
     "x?y"},
    {"translit_to_nothing_drops", FLAG_NONID_TRANSLIT, true, {}, "xy"},
    {"illegal_input_bits_leave_it_alone", FLAG_ILSEQ_DROP | FLAG_ILSEQ_HEX, false, {}, "x?y"},
};

void PrintTo(const unconvertible_case &c, std::ostream *os) { *os << c.name; }

class ReverseUnconvertible : public testing::TestWithParam<unconvertible_case> {};

TEST_P(ReverseUnconvertible, HandledAndCounted) {
    const unconvertible_case &c = GetParam();
    icv_test::record h(c.flags);
    ASSERT_TRUE(h.ok());
    if (c.library) h.state()->translit_fn = icv_test::stand_in_transliterate;
    icv_test::script_translit(c.values);
    const call_result r = icv_test::convert(h.cd(), "x\xC3\x80y"s);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.ret, 2u);  // the unconvertible character's input bytes
    EXPECT_EQ(r.consumed, 4u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReverseUnconvertible, testing::ValuesIn(UNCONVERTIBLE),
                         icv_test::case_name<unconvertible_case>);

TEST(ReverseUnconvertible, TheLibraryIsAskedForTheCharacterAndMayDecline) {
    icv_test::record h(FLAG_NONID_TRANSLIT);
    h.state()->translit_fn = icv_test::stand_in_transliterate;
    const icv_test::translit_script &script = icv_test::script_translit({'A'}, 0);
    EXPECT_EQ(icv_test::convert(h.cd(), "\xF0\x9F\x98\x80"s).out, "?");
    EXPECT_EQ(script.asked, 0x1F600u);
}

TEST(ReverseUnconvertible, ResultCountsTheBytesOfEveryUnconvertibleCharacter) {
    // U+00C0 (2 bytes), U+20AC (3), U+1F600 (4), with convertible ones between.
    const call_result r = icv_test::convert_all(
        "\xC3\x80"
        "a\xE2\x82\xAC\xE5\x95\x8A\xF0\x9F\x98\x80"s);
    EXPECT_EQ(r.ret, 9u);
    EXPECT_EQ(r.out, "?a?\xB0\xA1?");
}

struct illegal_case {
    const char *name;
    std::string in;
    int flags;
    size_t ret;
    int err;
    size_t consumed;
    std::string out;
};

const illegal_case ILLEGAL[] = {
    {"stops_at_a_stray_continuation_byte",
     "a\x80"
     "b",
     0, FAILED, EILSEQ, 1, "a"},
    {"over_long_slash_is_no_slash", "a\xE0\x80\xAF", 0, FAILED, EILSEQ, 1, "a"},
    {"over_long_nul_is_no_nul", "\xC0\x80", FLAG_ILSEQ_DROP, 0, 0, 2, ""},
    {"surrogate_is_illegal", "\xED\xA0\x80", FLAG_ILSEQ_HEX, 0, 0, 3, "IL--EDIL--A0IL--80"},
    {"beyond_unicode_is_illegal", "\xF4\x90\x80\x80", FLAG_ILSEQ_SUBST, 0, 0, 4, "????"},
    {"the_byte_that_breaks_a_form_is_read_again",
     "\xE5\x95"
     "A",
     FLAG_ILSEQ_HEX, 0, 0, 3, "IL--E5IL--95A"},
    {"a_lead_byte_before_another_form", "\xC2\xE5\x95\x8A", FLAG_ILSEQ_SUBST, 0, 0, 4, "?\xB0\xA1"},
    {"drop_wins_over_subst_and_hex",
     "\xFF"
     "a",
     FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX, 0, 0, 2, "a"},
    {"subst_wins_over_hex", "\xFF", FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX, 0, 0, 1, "?"},
    {"unconvertible_bits_leave_it_alone", "\xFF", FLAG_NONID_DROP | FLAG_NONID_HEX, FAILED, EILSEQ,
     0, ""},
    {"a_cut_form_waits_for_more_input", "a\xE5\x95", FLAG_ILSEQ_DROP, FAILED, EINVAL, 1, "a"},
};

void PrintTo(const illegal_case &c, std::ostream *os) { *os << c.name; }

class ReverseIllegal : public testing::TestWithParam<illegal_case> {};

TEST_P(ReverseIllegal, StopsOrFollowsItsPolicy) {
    const illegal_case &c = GetParam();
    icv_test::record h(c.flags);
    const call_result r = icv_test::convert(h.cd(), c.in);
    EXPECT_EQ(r.ret, c.ret);
    if (c.ret == FAILED) {
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReverseIllegal, testing::ValuesIn(ILLEGAL),
                         icv_test::case_name<illegal_case>);

// FLAG_NONID_STOP: a character GB2312 lacks ends the call as illegal input
// does, at the character, with everything before it written and nothing of it
// counted, unless a policy for such characters replaces it first.
const illegal_case UNCONVERTIBLE_STOPS[] = {
    {"at_the_character", "x\xC3\x80y", FLAG_NONID_STOP, FAILED, EILSEQ, 1, "x"},
    {"after_a_run_of_hanzi_and_ascii",
     "\xE5\x95\x8A\xE5\x95\x8A"
     "ab\xF0\x9F\x98\x80",
     FLAG_NONID_STOP, FAILED, EILSEQ, 8,
     "\xB0\xA1\xB0\xA1"
     "ab"},
    {"substitution_of_illegal_input_does_not_cover_it", "x\xC3\x80",
     FLAG_NONID_STOP | FLAG_ILSEQ_SUBST, FAILED, EILSEQ, 1, "x"},
    {"translit_without_library_stops", "x\xC3\x80", FLAG_NONID_STOP | FLAG_NONID_TRANSLIT, FAILED,
     EILSEQ, 1, "x"},
    {"drop_wins", "x\xC3\x80y", FLAG_NONID_STOP | FLAG_NONID_DROP, 2, 0, 4, "xy"},
    {"hex_wins", "x\xC3\x80", FLAG_NONID_STOP | FLAG_NONID_HEX, 2, 0, 3, "xNI--C3NI--80"},
    {"illegal_input_still_stops_first", "\xFF\xC3\x80", FLAG_NONID_STOP, FAILED, EILSEQ, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(UnconvertibleStops, ReverseIllegal, testing::ValuesIn(UNCONVERTIBLE_STOPS),
                         icv_test::case_name<illegal_case>);

// FLAG_INPUT_ENDS: a form cut off by the end of the text is illegal input,
// all of its bytes.
const illegal_case CUT_AT_THE_END[] = {
    {"escaped", "a\xE5\x95", FLAG_INPUT_ENDS | FLAG_ILSEQ_HEX, 0, 0, 3, "aIL--E5IL--95"},
    {"substituted", "a\xF0\x9F\x98", FLAG_INPUT_ENDS | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX, 0, 0, 4,
     "a?"},
    {"dropped", "a\xE5", FLAG_INPUT_ENDS | FLAG_ILSEQ_DROP | FLAG_ILSEQ_HEX, 0, 0, 2, "a"},
    {"stops_without_a_policy", "a\xE5\x95", FLAG_INPUT_ENDS | FLAG_NONID_STOP, FAILED, EINVAL, 1,
     "a"},
};

INSTANTIATE_TEST_SUITE_P(CutAtTheEnd, ReverseIllegal, testing::ValuesIn(CUT_AT_THE_END),
                         icv_test::case_name<illegal_case>);

TEST(ReverseUnconvertible, StoppingWaitsForTheTransliterationLibrary) {
    icv_test::record h(FLAG_NONID_STOP | FLAG_NONID_TRANSLIT);
    h.state()->translit_fn = icv_test::stand_in_transliterate;
    icv_test::translit_script &script = icv_test::script_translit({'A'});
    const call_result taken = icv_test::convert(h.cd(), "x\xC3\x80"s);
    EXPECT_EQ(taken.out, "xA");
    EXPECT_EQ(taken.ret, 2u);
    script.answer = 0;
    const call_result declined = icv_test::convert(h.cd(), "x\xC3\x80"s);
    EXPECT_EQ(declined.ret, FAILED);
    EXPECT_EQ(declined.err, EILSEQ);
    EXPECT_EQ(declined.out, "x");
    EXPECT_EQ(declined.consumed, 1u);
}

// An escape is written whole or not at all: with one byte too little room
// the call ends with E2BIG before the character, and then writes it whole.
TEST(ReverseReplacement, AnEscapeThatDoesNotFitWaitsForRoom) {
    icv_test::record h(FLAG_NONID_HEX);
    const std::string in = "a\xC3\x80";
    const call_result tight = icv_test::convert(h.cd(), in, 12);
    EXPECT_EQ(tight.ret, FAILED);
    EXPECT_EQ(tight.err, E2BIG);
    EXPECT_EQ(tight.out, "a");
    EXPECT_EQ(tight.consumed, 1u);
    const call_result rest = icv_test::convert(h.cd(), in.substr(1), 12);
    EXPECT_EQ(rest.out, "NI--C3NI--80");
    EXPECT_EQ(rest.ret, 2u);
}

TEST(ReverseReplacement, AHanziThatDoesNotFitWaitsForRoom) {
    icv_test::record h;
    const call_result tight = icv_test::convert(h.cd(), "a\xE5\x95\x8A"s, 2);
    EXPECT_EQ(tight.ret, FAILED);
    EXPECT_EQ(tight.err, E2BIG);
    EXPECT_EQ(tight.out, "a");
    EXPECT_EQ(tight.consumed, 1u);
}

// Whole-string conversion: a NUL ends the string unless skipped, and a cut
// form at the end is illegal input that the substitution option replaces.
TEST(ReverseWholeString, NulAndCutFormAtTheEnd) {
    const auto whole = [](const std::string &in, int options, std::string *out) {
        char dst[64];
        size_t src_len = in.size();
        size_t dst_len = sizeof dst;
        const size_t ret = _icv_iconvstr(in.data(), &src_len, dst, &dst_len, options);
        out->assign(dst, sizeof dst - dst_len);
        return ret;
    };
    std::string out;
    EXPECT_EQ(whole("\xE5\x95\x8A\0b"s, 0, &out), 0u);
    EXPECT_EQ(out, "\xB0\xA1");
    EXPECT_EQ(whole("\xE5\x95\x8A\0b"s, FLAG_SKIP_NUL, &out), 0u);
    EXPECT_EQ(out,
              "\xB0\xA1"
              "b");
    EXPECT_EQ(whole("a\xE5\x95"s, FLAG_ILSEQ_SUBST, &out), 0u);
    EXPECT_EQ(out, "a?");
    errno = 0;
    EXPECT_EQ(whole("a\xE5\x95"s, 0, &out), FAILED);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(whole("a\xC3\x80"s, 0, &out), 2u);
    EXPECT_EQ(out, "a?");
}

}  // namespace
