// The conversion call as a host makes it: the cursor rules, the errors and
// where they leave the caller's pointers, and the NUL.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "call.h"
#include "case_name.h"

namespace {

using icv_test::call_result;
using icv_test::convert;
using icv_test::FAILED;
using icv_test::record;
using namespace std::string_literals;

// The expected result lists, in order, the output, the return value, the error and the count of
// input bytes consumed; room is the output capacity in bytes.
struct loop_case {
    const char *name;
    std::string in;
    size_t room;
    call_result expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in place of a
// dump of the object.
void PrintTo(const loop_case &c, std::ostream *os) { *os << c.name; }

// In the row with room 3, 'A' takes one byte and leaves two, too few for E5 95 8A, so the call
// stops with E2BIG and one byte consumed, the cursor still before B0. The s suffix keeps an
// embedded NUL in the string, which a plain literal would cut short.
const loop_case loop_cases[] = {
    {"hanzi and ascii", "\xB0\xA1\x41"s, 8, {"\xE5\x95\x8A\x41"s, 0, 0, 3}},
    {"symbols and reference cells",
     "\xA1\xA1\xA1\xFE\xA3\xC1\xD7\xF9\xF7\xFE"s,
     64,
     {"\xE3\x80\x80\xE3\x80\x93\xEF\xBC\xA1\xE5\xBA\xA7\xE9\xBD\x84"s, 0, 0, 10}},
    {"cells that differ from the published mapping",
     "\xA1\xA4\xA1\xAA\xD7\xFA\xD7\xFE"s,
     64,
     {"\xC2\xB7\xE2\x80\x94\xEE\xA0\x90\xEE\xA0\x94"s, 0, 0, 8}},
    {"output fills exactly", "\xB0\xA1\x41"s, 4, {"\xE5\x95\x8A\x41"s, 0, 0, 3}},
    {"no room for a 3-byte form", "\x41\xB0\xA1"s, 3, {"\x41"s, FAILED, E2BIG, 1}},
    {"no room at all", "\x41"s, 0, {""s, FAILED, E2BIG, 0}},
    {"lone lead byte at the end", "\x41\xB0"s, 16, {"\x41"s, FAILED, EINVAL, 1}},
    {"byte that cannot start a character", "\x41\x80\x41"s, 16, {"\x41"s, FAILED, EILSEQ, 1}},
    {"lead byte before ascii", "\xB0\x41"s, 16, {""s, FAILED, EILSEQ, 0}},
    {"unassigned symbol cell", "\x41\xA2\xA1"s, 16, {"\x41"s, FAILED, EILSEQ, 1}},
    {"empty row", "\xAA\xA1"s, 16, {""s, FAILED, EILSEQ, 0}},
    {"nul is written and passed", "\x41\x00\x42"s, 16, {"\x41\x00\x42"s, 0, 0, 3}},
    {"bytes F8 to FF", "\xF8\xA1"s, 16, {""s, FAILED, EILSEQ, 0}},
};

class ConversionLoop : public testing::TestWithParam<loop_case> {};

// A new record for each case keeps state left by an earlier error out of the next one.
TEST_P(ConversionLoop, CursorAndResult) {
    const loop_case &c = GetParam();
    record h;
    EXPECT_EQ(convert(h.cd(), c.in, c.room), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConversionLoop, testing::ValuesIn(loop_cases),
                         icv_test::case_name<loop_case>);

TEST(ConversionLoop, NullStateIsEbadfForConversionAndFlush) {
    char in[] = "A";
    char *inp = in;
    size_t inleft = 1;
    char out[8];
    char *outp = out;
    size_t outleft = sizeof out;
    errno = 0;
    EXPECT_EQ(_icv_iconv(nullptr, &inp, &inleft, &outp, &outleft), FAILED);
    EXPECT_EQ(errno, EBADF);
    // Cleared again so that the EBADF of the first call cannot pass for that of the flush.
    errno = 0;
    EXPECT_EQ(_icv_iconv(nullptr, nullptr, nullptr, &outp, &outleft), FAILED);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(inp, in);
    EXPECT_EQ(outp, out);
}

TEST(ConversionLoop, EmptyInputWritesNothingWhateverTheRoom) {
    record h;
    for (size_t room : {0u, 1u, 64u}) {
        const call_result r = convert(h.cd(), "", room);
        EXPECT_EQ(r.ret, 0u);
        EXPECT_EQ(r.out, "");
    }
}

// The first call consumes only 0x41, so the second is given B0 A1 42; the joined outputs show that
// nothing was lost or written twice.
TEST(ConversionLoop, CharacterRefusedForRoomIsReadAgainWhole) {
    record h;
    const std::string in = "\x41\xB0\xA1\x42"s;
    call_result first = convert(h.cd(), in, 3);
    ASSERT_EQ(first.err, E2BIG);
    // Fatal on failure, because the substr below cuts the input at this count.
    ASSERT_EQ(first.consumed, 1u);
    call_result rest = convert(h.cd(), in.substr(first.consumed), 16);
    EXPECT_EQ(rest.ret, 0u);
    EXPECT_EQ(first.out + rest.out, "\x41\xE5\x95\x8A\x42"s);
}

// The cut byte stays with the caller: consumed is 0, and the same record then takes B0 A1 as one
// character, so it must not have kept the first B0.
TEST(ConversionLoop, CutCharacterCompletesWhenPresentedAgain) {
    record h;
    call_result first = convert(h.cd(), "\xB0"s);
    ASSERT_EQ(first.err, EINVAL);
    ASSERT_EQ(first.consumed, 0u);
    call_result second = convert(h.cd(), "\xB0\xA1"s);
    EXPECT_EQ(second.ret, 0u);
    EXPECT_EQ(second.out, "\xE5\x95\x8A"s);
}

TEST(ConversionLoop, SuccessLeavesErrnoZeroAndErrorStaysPending) {
    record h;
    EXPECT_EQ(convert(h.cd(), "AB").err, 0);
    EXPECT_EQ(convert(h.cd(), "\x80"s).err, EILSEQ);
    // The record still holds the error after the call returns; the next successful conversion sets
    // it back to 0.
    EXPECT_EQ(h.state()->_errno, EILSEQ);
    EXPECT_EQ(convert(h.cd(), "A").err, 0);
    EXPECT_EQ(h.state()->_errno, 0);
}

}  // namespace
