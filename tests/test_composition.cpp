// Composition for bindings that supply a table: sequences of source
// characters read as one character, and composed target codes written as
// their sequences. The module's own binding has no table.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "call.h"
#include "case_name.h"
#include "record.h"

namespace {

using icv_test::call_result;
using icv_test::convert;
using icv_test::FAILED;
using icv_test::flush;
using icv_test::record;
using namespace std::string_literals;

// Sets composition tables directly on a record's state and checks what the converter writes,
// consumes and still holds. The first half reads GB2312 with comp_mode 0, where codes that may
// begin a sequence are held between calls until they complete it, fail to continue it or are
// flushed. The second half uses comp_mode 1 and a target that yields composed codes, which the
// table turns back into sequences. In both halves the table, its length and the mode are set
// before open().
const std::string X = "\xE5\x95\x8A"s;  // composed as B0A1, written as U+554A
const std::string Y = "\xE3\x80\x80"s;  // A1A1, U+3000
const std::string Z = "\xE9\xBD\x84"s;  // F7FE, U+9F44

// Sequences are matched in source codes, not bytes, so {a, B0A1} has length 2 but takes three
// input bytes. The value is again a GB2312 code, which still goes through the normal conversion:
// a, b gives B0A1, written as X.
const comp_entry composing_table[] = {
    {{'a', 'b'}, 2, 0xB0A1},
    {{'a', 'd', 'e'}, 3, 0xA1A1},
    {{'a', 'b', 'e'}, 3, 0xF7FE},  // shadowed by [a, b]: never completes
    {{'a', 0xB0A1}, 2, 0xF7FE},
};

// The caller owns the returned record and must still set any flags and open it.
record *composing_record() {
    auto *rec = new record(&gb2312_desc, &utf8_desc);
    rec->state()->comp_tab = composing_table;
    rec->state()->comp_tab_len = sizeof composing_table / sizeof composing_table[0];
    rec->state()->comp_mode = 0;
    return rec;
}

// last_err and last_consumed describe the last conversion call alone: for "ad" then "e", out is
// the whole Y but last_consumed is 1.
struct compose_case {
    const char *name;
    int flags;
    std::vector<std::string> calls;
    std::string out;  // everything written, the final flush included
    int last_err;
    size_t last_consumed;
};

// In "abe" the pair completes at b and writes X, so e starts afresh and passes through. In "a\xB0"
// the lead byte is not consumed, so the next call supplies it again with its trail byte.
const compose_case compose_cases[] = {
    {"pair", 0, {"ab"}, X, 0, 2},
    {"no entry fits", 0, {"af"}, "af", 0, 2},
    {"triple", 0, {"ade"}, Y, 0, 3},
    {"triple broken at the end", 0, {"adf"}, "adf", 0, 3},
    {"first match wins", 0, {"abe"}, X + "e", 0, 3},
    {"sequence across calls", 0, {"ad", "e"}, Y, 0, 1},
    {"held sequence flushed", 0, {"xad"}, "xad", 0, 3},
    {"held codes not continued go first", 0, {"a", "x"}, "ax", 0, 1},
    {"held codes before a replaced bad byte",
     FLAG_ILSEQ_SUBST,
     {"a", "\x80"s},
     "a\xEF\xBF\xBD"s,
     0,
     1},
    {"held codes before an illegal byte", 0, {"a", "\x80"s}, "a", EILSEQ, 0},
    {"later character illegal", 0, {"a\x80"s}, "a", EILSEQ, 1},
    {"later character cut off stays for the next call", 0, {"a\xB0"s, "\xB0\xA1"s}, Z, 0, 2},
    {"hanzi in a sequence", 0, {"a\xB0\xA1"s}, Z, 0, 3},
};

class Composing : public testing::TestWithParam<compose_case> {};

TEST_P(Composing, Output) {
    const compose_case &c = GetParam();
    std::unique_ptr<record> rec(composing_record());
    rec->state()->flags = c.flags;
    ASSERT_TRUE(rec->open());
    std::string out;
    call_result last{};
    for (const std::string &in : c.calls) {
        last = convert(rec->cd(), in);
        out += last.out;
    }
    EXPECT_EQ(last.err, c.last_err);
    EXPECT_EQ(last.consumed, c.last_consumed);
    out += flush(rec->cd()).out;
    EXPECT_EQ(out, c.out);
    // Nothing may stay held after a flush, whether the sequence was completed, released or
    // interrupted by an error.
    EXPECT_EQ(rec->state()->comp_buf_len, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Composing, testing::ValuesIn(compose_cases),
                         icv_test::case_name<compose_case>);

// The two bytes count as consumed although nothing is written, so the caller must not pass them
// again; they live on in comp_buf.
TEST(Composing, InputEndingInsideASequenceIsConsumedAndHeld) {
    std::unique_ptr<record> rec(composing_record());
    ASSERT_TRUE(rec->open());
    const call_result r = convert(rec->cd(), "ad");
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(rec->state()->comp_buf_len, 2u);
}

// Only the cut character is left to the caller. The held a survives the EINVAL, and the full B0 A1
// then completes {a, B0A1}.
TEST(Composing, CutCharacterAfterHeldCodesIsReportedWithoutLosingThem) {
    std::unique_ptr<record> rec(composing_record());
    ASSERT_TRUE(rec->open());
    convert(rec->cd(), "a");
    const call_result cut = convert(rec->cd(), "\xB0"s);
    EXPECT_EQ(cut.err, EINVAL);
    EXPECT_EQ(cut.consumed, 0u);
    EXPECT_EQ(rec->state()->comp_buf_len, 1u);
    EXPECT_EQ(convert(rec->cd(), "\xB0\xA1"s).out, Z);
}

// The released a takes the only byte of room, so x fails with E2BIG and stays unconsumed. Were a
// still held at that point, the retry would write "ax" instead of "x".
TEST(Composing, ReleasedCodesThatFillTheOutputAreWrittenOnce) {
    std::unique_ptr<record> rec(composing_record());
    ASSERT_TRUE(rec->open());
    convert(rec->cd(), "a");
    const call_result full = convert(rec->cd(), "x", 1);
    EXPECT_EQ(full.err, E2BIG);
    EXPECT_EQ(full.out, "a");
    EXPECT_EQ(full.consumed, 0u);
    EXPECT_EQ(convert(rec->cd(), "x").out, "x");
    EXPECT_EQ(flush(rec->cd()).out, "");
}

// A target whose codes for U+554A and U+3000 are composed codes; only the
// first has an entry.
int composed_codes(unsigned *inc, const unsigned *ucs4, unsigned) {
    *inc = ucs4[0] == 0x554A ? 0xFFFF0001u : ucs4[0] == 0x3000 ? 0xFFFF0002u : ucs4[0];
    return 4;
}

// A copy of the UTF-8 target with just the step from UCS-4 to its own code replaced.
const encoding_desc expanding_utf8 = [] {
    encoding_desc d = utf8_desc;
    d.ucs4_to_inc = composed_codes;
    return d;
}();

const comp_entry expanding_table[] = {{{'p', 'q'}, 2, 0xFFFF0001u}};

struct expand_case {
    const char *name;
    std::string in;
    size_t room;
    std::string out;
    int err;
    size_t consumed;
};

// A sequence is written whole or not at all: with room for one byte, p is not written and B0 A1
// stays unconsumed. A composed code without an entry is consumed without error.
const expand_case expand_cases[] = {
    {"composed code written as its sequence", "x\xB0\xA1y"s, 16, "xpqy", 0, 4},
    {"no room for the whole sequence", "\xB0\xA1"s, 1, "", E2BIG, 0},
    {"composed code without an entry writes nothing", "x\xA1\xA1y"s, 16, "xy", 0, 4},
};

class Expanding : public testing::TestWithParam<expand_case> {};

TEST_P(Expanding, Output) {
    const expand_case &c = GetParam();
    record rec(&gb2312_desc, &expanding_utf8);
    rec.state()->comp_tab = expanding_table;
    rec.state()->comp_tab_len = 1;
    rec.state()->comp_mode = 1;
    ASSERT_TRUE(rec.open());
    const call_result r = convert(rec.cd(), c.in, c.room);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.consumed, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Expanding, testing::ValuesIn(expand_cases),
                         icv_test::case_name<expand_case>);

}  // namespace
