// Composition for bindings that supply a table: sequences of source
// characters read as one character, and composed target codes written as
// their sequences. The module's own binding has no table.
#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "GB2312.h"
#include "UTF-8.h"
#include "call.h"
#include "case_name.h"
#include "composed_codes.h"
#include "record.h"

namespace {

using icv_test::call_result;
using icv_test::convert;
using icv_test::FAILED;
using icv_test::flush;
using icv_test::record;
using namespace std::string_literals;

const std::string X = "\xE5\x95\x8A"s;  // composed as B0A1, written as U+554A
const std::string Y = "\xE3\x80\x80"s;  // A1A1, U+3000
const std::string Z = "\xE9\xBD\x84"s;  // F7FE, U+9F44

const comp_entry composing_table[] = {
    {{'a', 'b'}, 2, 0xB0A1},
    {{'a', 'd', 'e'}, 3, 0xA1A1},
    {{'a', 'b', 'e'}, 3, 0xF7FE},  // shadowed by [a, b]: never completes
    {{'a', 0xB0A1}, 2, 0xF7FE},
};

// A record that composes with the first `entries` of composing_table.
record *composing_record(unsigned entries = std::size(composing_table), int flags = 0) {
    auto *rec = new record(&gb2312_desc, &utf8_desc, flags);
    rec->state()->comp_tab = composing_table;
    rec->state()->comp_tab_len = entries;
    rec->state()->comp_mode = 0;
    return rec;
}

struct compose_case {
    const char *name;
    int flags;
    std::vector<std::string> calls;
    std::string out;  // everything written, the final flush included
    int last_err;
    size_t last_consumed;
};

void PrintTo(const compose_case &c, std::ostream *os) { *os << c.name; }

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
    EXPECT_EQ(rec->state()->comp_buf_len, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Composing, testing::ValuesIn(compose_cases),
                         icv_test::case_name<compose_case>);

TEST(Composing, InputEndingInsideASequenceIsConsumedAndHeld) {
    std::unique_ptr<record> rec(composing_record());
    ASSERT_TRUE(rec->open());
    const call_result r = convert(rec->cd(), "ad");
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(rec->state()->comp_buf_len, 2u);
}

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

// Fault pinned: a sequence that an earlier call began and this call completes,
// but whose composed character does not fit, lost the codes held from the
// earlier call; they must stay held, since their input is gone and the next
// call can only present the rest of the sequence again.
TEST(Composing, HeldCodesSurviveACompletedSequenceThatDoesNotFit) {
    std::unique_ptr<record> rec(composing_record(2));
    ASSERT_TRUE(rec->open());
    ASSERT_EQ(convert(rec->cd(), "a").consumed, 1u);
    const call_result full = convert(rec->cd(), "b", 2);  // the composed U+554A needs 3 bytes
    EXPECT_EQ(full.err, E2BIG);
    EXPECT_EQ(full.consumed, 0u);
    EXPECT_EQ(rec->state()->comp_buf_len, 1u);
    const call_result again = convert(rec->cd(), "b");
    EXPECT_EQ(again.out + flush(rec->cd()).out, "\xE5\x95\x8A"s);
}

// Fault pinned: the escape recogniser's held characters and restored bytes
// overtook codes held for a composition. Those codes were read before
// anything that follows them, so they are written first.
struct overtake_case {
    const char *name;
    std::vector<std::string> calls;
    std::string out;  // everything written, the final flush included
};

void PrintTo(const overtake_case &c, std::ostream *os) { *os << c.name; }

const overtake_case overtake_cases[] = {
    {"one held letter each", {"a", "I"}, "aI"},
    {"held escape characters flushed", {"ad", "IL"}, "adIL"},
    {"held escape characters refuted", {"ad", "IL", "x"}, "adILx"},
    {"restored byte", {"ad", "IL--41"}, "adA"},
};

class ComposeAndRestore : public testing::TestWithParam<overtake_case> {};

TEST_P(ComposeAndRestore, KeepTheInputOrder) {
    const overtake_case &c = GetParam();
    std::unique_ptr<record> rec(composing_record(2, FLAG_ILSEQ_UNHEX));
    ASSERT_TRUE(rec->open());
    std::string out;
    for (const std::string &in : c.calls) {
        const call_result r = convert(rec->cd(), in);
        EXPECT_EQ(r.ret, 0u) << in;
        EXPECT_EQ(r.consumed, in.size()) << in;
        out += r.out;
    }
    out += flush(rec->cd()).out;
    EXPECT_EQ(out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Cases, ComposeAndRestore, testing::ValuesIn(overtake_cases),
                         icv_test::case_name<overtake_case>);

const encoding_desc expanding_utf8 = [] {
    encoding_desc d = utf8_desc;
    d.ucs4_to_inc = icv_test::composed_codes;
    return d;
}();

struct expand_case {
    const char *name;
    std::string in;
    size_t room;
    std::string out;
    int err;
    size_t consumed;
};

void PrintTo(const expand_case &c, std::ostream *os) { *os << c.name; }

const expand_case expand_cases[] = {
    {"composed code written as its sequence", "x\xB0\xA1y"s, 16, "xpqy", 0, 4},
    {"no room for the whole sequence", "\xB0\xA1"s, 1, "", E2BIG, 0},
    {"composed code without an entry writes nothing", "x\xA1\xA1y"s, 16, "xy", 0, 4},
};

class Expanding : public testing::TestWithParam<expand_case> {};

TEST_P(Expanding, Output) {
    const expand_case &c = GetParam();
    record rec(&gb2312_desc, &expanding_utf8);
    rec.state()->comp_tab = icv_test::COMPOSED_CODE_TABLE;
    rec.state()->comp_tab_len = std::size(icv_test::COMPOSED_CODE_TABLE);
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
