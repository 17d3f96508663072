// The engine's side of the descriptor interface: which slots it calls, in
// which order and how often, for one character, an error, the escape
// recogniser, the flush and the open; the held parts a flush writes; the
// direct converter; and the contract assertions that guard the engine's own
// invariants. The descriptors are copies of the module's two with recording
// slots, opened directly on the engine as another binding would.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "GB2312.h"
#include "UTF-8.h"
#include "assertion_report.h"
#include "call.h"
#include "case_name.h"
#include "composed_codes.h"
#include "encoding_constants.h"
#include "record.h"

namespace {

using icv_test::call_result;
using icv_test::convert;
using icv_test::FAILED;
using icv_test::flush;
using icv_test::record;
using namespace std::string_literals;

const std::string replacement = "\xEF\xBF\xBD"s;

// Every slot call, in order: "s." for the source, "t." for the target; a
// failed write shows as "t.out!".
std::string hook_log;
void note(const char *event) {
    if (!hook_log.empty()) hook_log += ' ';
    hook_log += event;
}

// What the recording slots are told to do besides delegating.
struct slot_behaviour {
    int source_init_result = 1;
    unsigned refused_by_inc_to_ucs4 = NO_CHARACTER;  // the source finds no UCS-4 value
    unsigned char no_character_byte = 0xFF;          // consumed without a character
    unsigned dropped_by_output = NO_CHARACTER;       // written as nothing, without an error
    unsigned refused_by_ucs4_to_inc = NO_CHARACTER;  // the target cannot represent it
    int escape_letter_result = 4;                    // ucs4_to_inc's result for 'I'
    std::string trailing;                            // what flush_output writes
    std::vector<unsigned> target_ucs4;               // values handed to ucs4_to_inc
    std::vector<unsigned> target_ucs4_len;           // with their lengths
    bool composed_codes = false;                     // the target's codes are composed ones
};
slot_behaviour behave;

int source_init(void **udata) {
    note("s.init");
    if (behave.source_init_result <= 0) return behave.source_init_result;
    if (*udata == nullptr) *udata = std::malloc(sizeof(int));
    return 1;
}
void source_save(void *) { note("s.save"); }
void source_restore(void *) { note("s.restore"); }
size_t source_read(conv_state *st, const unsigned char *in, size_t left, unsigned *inc) {
    note("s.read");
    if (in[0] == behave.no_character_byte) return 1;
    return gb2312_desc.read_char(st, in, left, inc);
}
int source_hex(unsigned inc) {
    note("s.hex");
    return gb2312_desc.hex_to_int(inc);
}
int source_to_ucs4(unsigned *ucs4, unsigned *len, unsigned inc) {
    note("s.ucs4");
    if (inc == behave.refused_by_inc_to_ucs4) return 0;
    return gb2312_desc.inc_to_ucs4(ucs4, len, inc);
}

int target_init(void **udata) {
    note("t.init");
    return utf8_desc.init_udata(udata);
}
void target_save(void *) { note("t.save"); }
void target_restore(void *) { note("t.restore"); }
int target_output(conv_state *st, unsigned inc, unsigned char *out, size_t left) {
    if (inc == behave.dropped_by_output) {
        note("t.out!");
        return 0;
    }
    const int n = utf8_desc.output_char(st, inc, out, left);
    note(n > 0 ? "t.out" : "t.out!");
    return n;
}
int target_from_ucs4(unsigned *inc, const unsigned *ucs4, unsigned len) {
    note("t.inc");
    behave.target_ucs4.push_back(ucs4[0]);
    behave.target_ucs4_len.push_back(len);
    if (ucs4[0] == behave.refused_by_ucs4_to_inc) return 0;
    if (ucs4[0] == 'I' && behave.escape_letter_result != 4) {
        *inc = 'I';
        return behave.escape_letter_result;
    }
    if (behave.composed_codes) return icv_test::composed_codes(inc, ucs4, len);
    return utf8_desc.ucs4_to_inc(inc, ucs4, len);
}
size_t target_flush(conv_state *st, unsigned char *out, size_t left) {
    note("t.flush");
    if (behave.trailing.size() > left) {
        st->_errno = E2BIG;
        return 0;
    }
    std::memcpy(out, behave.trailing.data(), behave.trailing.size());
    return behave.trailing.size();
}

const encoding_desc recording_source = [] {
    encoding_desc d = gb2312_desc;
    d.init_udata = source_init;
    d.save_udata = source_save;
    d.restore_udata = source_restore;
    d.read_char = source_read;
    d.hex_to_int = source_hex;
    d.inc_to_ucs4 = source_to_ucs4;
    return d;
}();

const encoding_desc recording_target = [] {
    encoding_desc d = utf8_desc;
    d.init_udata = target_init;
    d.save_udata = target_save;
    d.restore_udata = target_restore;
    d.output_char = target_output;
    d.ucs4_to_inc = target_from_ucs4;
    d.flush_output = target_flush;
    return d;
}();

// A record of the two recording descriptors; the log starts after the open.
class Recorded : public testing::Test {
  protected:
    void SetUp() override {
        behave = slot_behaviour{};
        hook_log.clear();
    }
    record &open(int flags = 0, const comp_entry *table = nullptr, unsigned table_len = 0) {
        rec_.state()->flags = flags;
        rec_.state()->comp_tab = table;
        rec_.state()->comp_tab_len = table_len;
        EXPECT_TRUE(rec_.open());
        hook_log.clear();
        return rec_;
    }
    record rec_{&recording_source, &recording_target};
};

struct order_case {
    const char *name;
    int flags;
    std::string in;
    size_t room;
    std::string log;
    std::string out;
    int err;
    size_t consumed;
};

void PrintTo(const order_case &c, std::ostream *os) { *os << c.name; }

const order_case order_cases[] = {
    {"one character", 0, "A", 8, "s.save s.read s.ucs4 t.inc t.save t.out", "A", 0, 1},
    {"no room for the character", 0, "\xB0\xA1"s, 2,
     "s.save s.read s.ucs4 t.inc t.save t.out! t.restore s.restore", "", E2BIG, 0},
    {"full output with input left restores nothing", 0, "AB", 1,
     "s.save s.read s.ucs4 t.inc t.save t.out", "A", E2BIG, 1},
    {"reader error ends the call", 0, "\x80"s, 8, "s.save s.read s.restore", "", EILSEQ, 0},
    {"code without a ucs4 value", 0, "\xAA\xA1"s, 8, "s.save s.read s.ucs4 s.restore", "", EILSEQ,
     0},
    {"nul bypasses both mappings", 0, "\0"s, 8, "s.save s.read t.save t.out", "\0"s, 0, 1},
    {"substitution goes through ucs4_to_inc", FLAG_ILSEQ_SUBST, "\x80"s, 8,
     "s.save s.read t.inc t.save t.out", replacement, 0, 1},
    {"drop runs an empty output stage", FLAG_ILSEQ_DROP, "\x80"s, 8, "s.save s.read t.save", "", 0,
     1},
    {"escape converts prefix then digits", FLAG_ILSEQ_HEX, "\x80"s, 8,
     "s.save s.read t.inc t.inc t.inc t.inc t.inc t.inc t.save t.out t.out t.out t.out t.out t.out",
     "IL--80", 0, 1},
    {"recogniser finds no escape", FLAG_ILSEQ_UNHEX, "x", 8,
     "s.save s.read s.restore s.read s.ucs4 t.inc t.save t.out", "x", 0, 1},
    {"recogniser restores a byte without the target", FLAG_ILSEQ_UNHEX, "IL--41", 8,
     "s.save s.read s.read s.read s.read s.read s.hex s.read s.hex s.hex s.hex", "A", 0, 6},
    {"recogniser holds a cut escape", FLAG_NONID_UNHEX, "NI-", 8, "s.save s.read s.read s.read", "",
     0, 3},
};

class CallingOrder : public Recorded, public testing::WithParamInterface<order_case> {};

TEST_P(CallingOrder, OfOneCall) {
    const order_case &c = GetParam();
    record &rec = open(c.flags);
    const call_result r = convert(rec.cd(), c.in, c.room);
    EXPECT_EQ(hook_log, c.log);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.consumed, c.consumed);
}

INSTANTIATE_TEST_SUITE_P(Cases, CallingOrder, testing::ValuesIn(order_cases),
                         icv_test::case_name<order_case>);

TEST_F(Recorded, EscapeWriterConvertsThePrefixOnceAndTwoDigitsPerByte) {
    record &rec = open(FLAG_ILSEQ_HEX);
    EXPECT_EQ(convert(rec.cd(), "\xB0\xA0"s).out, "IL--B0IL--A0");
    const std::vector<unsigned> expected = {'I', 'L', '-', '-', 'B', '0', 'A', '0'};
    EXPECT_EQ(behave.target_ucs4, expected);
    EXPECT_EQ(behave.target_ucs4_len, std::vector<unsigned>(8, 4));
}

TEST_F(Recorded, SubstitutionHandsEachValueWithLengthFour) {
    record &rec = open(FLAG_ILSEQ_SUBST);
    convert(rec.cd(), "\x80"s);
    EXPECT_EQ(behave.target_ucs4, std::vector<unsigned>{0xFFFD});
    EXPECT_EQ(behave.target_ucs4_len, std::vector<unsigned>{4});
}

TEST_F(Recorded, WriteThatFailsWithoutE2bigDropsTheCharacterAndGoesOn) {
    record &rec = open();
    behave.dropped_by_output = 'B';
    const call_result r = convert(rec.cd(), "ABC");
    EXPECT_EQ(r.out, "AC");
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.consumed, 3u);
    EXPECT_EQ(hook_log,
              "s.save s.read s.ucs4 t.inc t.save t.out "
              "s.save s.read s.ucs4 t.inc t.save t.out! t.restore "
              "s.save s.read s.ucs4 t.inc t.save t.out");
}

TEST_F(Recorded, BytesWithoutACharacterAreConsumedWithoutAnOutputStage) {
    record &rec = open();
    behave.no_character_byte = 0x01;
    const call_result r = convert(rec.cd(), "\x01"s);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_EQ(hook_log, "s.save s.read");
}

TEST_F(Recorded, FlushWithHeldCharactersRestoresWritesFlushesAndResets) {
    record &rec = open(FLAG_ILSEQ_UNHEX);
    behave.trailing = "!";
    convert(rec.cd(), "IL-");
    hook_log.clear();
    const call_result r = flush(rec.cd());
    EXPECT_EQ(r.ret, 0u);
    EXPECT_EQ(r.out, "IL-!");
    EXPECT_EQ(hook_log,
              "s.restore s.ucs4 t.inc s.ucs4 t.inc s.ucs4 t.inc t.save t.out t.out t.out t.flush "
              "s.init t.init");
}

TEST_F(Recorded, FlushThatRunsOutOfRoomDoesNotReset) {
    record &rec = open(FLAG_ILSEQ_UNHEX);
    convert(rec.cd(), "IL-");
    hook_log.clear();
    const call_result r = flush(rec.cd(), 2);
    EXPECT_EQ(r.ret, FAILED);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(hook_log,
              "s.restore s.ucs4 t.inc s.ucs4 t.inc s.ucs4 t.inc t.save t.out t.out t.out! "
              "t.restore");
    EXPECT_EQ(rec.state()->_errno, E2BIG);
}

TEST_F(Recorded, FlushWithoutOutputBufferOnlyResets) {
    record &rec = open(FLAG_ILSEQ_UNHEX);
    convert(rec.cd(), "IL-");
    hook_log.clear();
    EXPECT_EQ(_generic_iconv(rec.state(), nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(hook_log, "s.init t.init");
    EXPECT_EQ(rec.state()->hex_len, 3);
}

TEST_F(Recorded, ResetKeepsTheDataBlocks) {
    record &rec = open();
    void *const from = rec.state()->from_enc_udata;
    void *const to = rec.state()->to_enc_udata;
    ASSERT_NE(from, nullptr);
    flush(rec.cd());
    EXPECT_EQ(rec.state()->from_enc_udata, from);
    EXPECT_EQ(rec.state()->to_enc_udata, to);
}

TEST(OpenOrder, SourceDataFirstAndTargetOnlyAfterItsSuccess) {
    behave = slot_behaviour{};
    hook_log.clear();
    {
        record rec(&recording_source, &recording_target);
        EXPECT_TRUE(rec.open());
        EXPECT_EQ(hook_log, "s.init t.init");
    }
    hook_log.clear();
    behave.source_init_result = 0;
    conv_state st{};
    st.from_enc = &recording_source;
    st.to_enc = &recording_target;
    EXPECT_EQ(_generic_iconv_open(&st), 0);
    EXPECT_EQ(hook_log, "s.init");
    EXPECT_EQ(st.to_enc_udata, nullptr);
    _generic_iconv_close(&st);
}

// The held parts of a flush, built directly in the record: held restoration
// characters, then held composition codes, then the target's own trailing
// output; each part that was written is cleared at once.
TEST_F(Recorded, FlushWritesHeldPartsInOrderEachExactlyOnce) {
    struct room_case {
        size_t first_room;
        std::string first_out;
        int hex_len_after;
        unsigned comp_len_after;
    };
    const room_case cases[] = {
        {1, "", 2, 2},      // the escape characters do not fit
        {3, "IL", 0, 2},    // the composition codes do not fit
        {4, "ILad", 0, 0},  // the trailing output does not fit
    };
    for (const room_case &c : cases) {
        SCOPED_TRACE(c.first_room);
        record rec(&recording_source, &recording_target);
        ASSERT_TRUE(rec.open());
        behave.trailing = "!";
        conv_state *st = rec.state();
        st->hex_buf[0] = 'I';
        st->hex_buf[1] = 'L';
        st->hex_len = 2;
        st->comp_buf[0] = 'a';
        st->comp_buf[1] = 'd';
        st->comp_buf_len = 2;
        const call_result first = flush(rec.cd(), c.first_room);
        EXPECT_EQ(first.ret, FAILED);
        EXPECT_EQ(first.err, E2BIG);
        EXPECT_EQ(first.out, c.first_out);
        EXPECT_EQ(st->hex_len, c.hex_len_after);
        EXPECT_EQ(st->comp_buf_len, c.comp_len_after);
        const call_result second = flush(rec.cd());
        EXPECT_EQ(second.ret, 0u);
        EXPECT_EQ(first.out + second.out, "ILad!");
        EXPECT_EQ(flush(rec.cd()).out, "!");  // the held parts are gone
    }
}

const comp_entry composing_table[] = {
    {{'a', 'b'}, 2, 0xB0A1},
    {{'a', 'd', 'e'}, 3, 0xA1A1},
};

TEST_F(Recorded, ComposingReaderCheckpointsWhenItHoldsTheRestOfTheInput) {
    record &rec = open(0, composing_table, 2);
    const call_result r = convert(rec.cd(), "ad");
    EXPECT_EQ(r.consumed, 2u);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(hook_log, "s.save s.read s.read s.save");
    hook_log.clear();
    EXPECT_EQ(flush(rec.cd()).out, "ad");
    EXPECT_EQ(hook_log,
              "s.restore s.ucs4 t.inc s.ucs4 t.inc t.save t.out t.out t.flush s.init t.init");
}

// With one descriptor on both sides a code passes as it was read, the target
// slots never asked; but a code the source has no UCS-4 value for is illegal
// input, as it is on the way to any other target.
TEST_F(Recorded, SameDescriptorOnBothSidesMapsNothingButRefusesACodeWithoutAValue) {
    record same(&recording_source, &recording_source);
    ASSERT_TRUE(same.open());
    hook_log.clear();
    behave.refused_by_inc_to_ucs4 = 0xAAA1;
    const call_result passed = convert(same.cd(), "A\xB0\xA1"s);
    EXPECT_EQ(passed.out, "A\xB0\xA1"s);
    EXPECT_EQ(passed.ret, 0u);
    const call_result r = convert(same.cd(), "A\xAA\xA1"s);
    EXPECT_EQ(r.out, "A");
    EXPECT_EQ(r.ret, icv_test::FAILED);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_NE(hook_log.find("s.ucs4"), std::string::npos) << hook_log;
    EXPECT_EQ(hook_log.find("t."), std::string::npos) << hook_log;
}

// Saved bytes stand in for the character's own bytes in an escape; the loop
// forgets them once a character reached the output, not before.
TEST(SavedBytes, ReplaceTheInputBytesInAnEscapeUntilWritten) {
    record rec(&gb2312_desc, &utf8_desc, FLAG_ILSEQ_HEX);
    ASSERT_TRUE(rec.open());
    conv_state *st = rec.state();
    st->saved_bytes[0] = 0x12;
    st->saved_bytes[1] = 0x34;
    st->saved_len = 2;
    const call_result full = convert(rec.cd(), "\x80"s, 11);
    EXPECT_EQ(full.err, E2BIG);
    EXPECT_EQ(st->saved_len, 2u);
    const call_result r = convert(rec.cd(), "\x80\x80"s);
    EXPECT_EQ(r.out, "IL--12IL--34IL--80");
    EXPECT_EQ(st->saved_len, 0u);
}

// Composed target codes expand inside one run of the output stage: one
// checkpoint, and one roll-back when a member of the sequence does not fit.
TEST(Expansion, RunsInOneOutputStage) {
    behave = slot_behaviour{};
    behave.composed_codes = true;
    for (const size_t room : {size_t{2}, size_t{1}}) {
        record rec(&recording_source, &recording_target);
        rec.state()->comp_tab = icv_test::COMPOSED_CODE_TABLE;
        rec.state()->comp_tab_len = std::size(icv_test::COMPOSED_CODE_TABLE);
        rec.state()->comp_mode = 1;
        ASSERT_TRUE(rec.open());
        hook_log.clear();
        const call_result r = convert(rec.cd(), "\xB0\xA1"s, room);
        if (room == 2) {
            EXPECT_EQ(r.out, "pq");
            EXPECT_EQ(hook_log, "s.save s.read s.ucs4 t.inc t.save t.out t.out");
        } else {
            EXPECT_EQ(r.err, E2BIG);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(hook_log,
                      "s.save s.read s.ucs4 t.inc t.save t.out t.out! t.restore s.restore");
        }
    }
}

// The recogniser compares with the source's own prefixes, and when both
// prefixes begin with the same character the illegal-input one is tried alone.
const unsigned shared_first_non_id[4] = {'I', 'X', '-', '-'};
const unsigned own_illegal[4] = {'i', 'l', '~', '~'};

const encoding_desc prefixed_source = [] {
    encoding_desc d = gb2312_desc;
    d.non_id_prefix = shared_first_non_id;
    return d;
}();

const encoding_desc own_prefix_source = [] {
    encoding_desc d = gb2312_desc;
    d.illegal_prefix = own_illegal;
    return d;
}();

// The recogniser takes a prefix's length from its length slot: here the
// first three codes of "IL--".
const encoding_desc short_prefix_source = [] {
    encoding_desc d = gb2312_desc;
    d.illegal_prefix_len = 3 * sizeof(unsigned);
    return d;
}();

TEST(RecogniserPrefix, SourcePrefixesAndIllegalFirst) {
    struct prefix_case {
        const encoding_desc *source;
        int flags;
        const char *in;
        const char *out;
    };
    const prefix_case cases[] = {
        {&prefixed_source, FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX, "IL--41", "A"},
        {&prefixed_source, FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX, "IX--41", "IX--41"},
        {&prefixed_source, FLAG_NONID_UNHEX, "IX--41", "A"},
        {&own_prefix_source, FLAG_ILSEQ_UNHEX, "il~~41", "A"},
        {&own_prefix_source, FLAG_ILSEQ_UNHEX, "IL--41", "IL--41"},
        {&short_prefix_source, FLAG_ILSEQ_UNHEX, "IL-41", "A"},
        {&short_prefix_source, FLAG_ILSEQ_UNHEX, "xIL-4", "xIL-4"},
        {&short_prefix_source, FLAG_ILSEQ_UNHEX, "IL--41", "IL--41"},
    };
    for (const prefix_case &c : cases) {
        SCOPED_TRACE(c.in);
        record rec(c.source, &utf8_desc, c.flags);
        ASSERT_TRUE(rec.open());
        const call_result r = convert(rec.cd(), c.in);
        EXPECT_EQ(r.out + flush(rec.cd()).out, c.out);
    }
}

// A binding's direct converter: 'A' becomes 'a', 'B' is illegal, 'C' is
// unconvertible; every other code passes unchanged.
int direct_calls = 0;
int direct_converter(unsigned *out, unsigned inc) {
    ++direct_calls;
    if (inc == 'B') return -1;
    if (inc == 'C') return 0;
    *out = inc == 'A' ? 'a' : inc;
    return 1;
}

struct direct_case {
    const char *name;
    int flags;
    bool refuse_ucs4;  // the source's inc_to_ucs4 also fails for 'C'
    std::string in;
    std::string out;
    size_t ret;
    int err;
    size_t consumed;
    int calls;
};

void PrintTo(const direct_case &c, std::ostream *os) { *os << c.name; }

const direct_case direct_cases[] = {
    {"success is one code", 0, false, "AxA", "axa", 0, 0, 3, 3},
    {"nul never reaches it", 0, false, "A\0A"s, "a\0a"s, 0, 0, 3, 2},
    {"minus one is illegal input", 0, false, "AB", "a", FAILED, EILSEQ, 1, 2},
    {"minus one is substituted", FLAG_ILSEQ_SUBST, false, "AB", "a" + replacement, 0, 0, 2, 2},
    {"zero is unconvertible", 0, false, "AC", "a" + replacement, 1, 0, 2, 2},
    {"zero dropped and counted", FLAG_NONID_DROP, false, "CC", "", 2, 0, 2, 2},
    {"zero is unconvertible even without a ucs4 value", 0, true, "C", replacement, 1, 0, 1, 1},
    {"zero escaped", FLAG_NONID_HEX, false, "C", "NI--43", 1, 0, 1, 1},
};

class DirectConverter : public Recorded, public testing::WithParamInterface<direct_case> {};

TEST_P(DirectConverter, Result) {
    const direct_case &c = GetParam();
    rec_.state()->direct_conv = direct_converter;
    record &rec = open(c.flags);
    behave.refused_by_inc_to_ucs4 = c.refuse_ucs4 ? 'C' : NO_CHARACTER;
    direct_calls = 0;
    const call_result r = convert(rec.cd(), c.in);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.ret, c.ret);
    if (c.ret == FAILED) {
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(direct_calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, DirectConverter, testing::ValuesIn(direct_cases),
                         icv_test::case_name<direct_case>);

// A contract assertion of the engine unit.
std::string assertion_report(std::string_view func, std::string_view expr) {
    return icv_test::assertion_report("../generic_iconv/generic_iconv", func, expr);
}

int refusing_direct(unsigned *, unsigned) { return 0; }

// Broken invariants of the engine's own records stop the process with the
// report of the function that owns them. No input reaches them, so each case
// breaks the record or a descriptor by hand.
TEST(EngineAssertionsDeathTest, NameTheirExpressionAndFunction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    behave = slot_behaviour{};
    {
        encoding_desc no_wide = utf8_desc;
        no_wide.output_wchar = nullptr;
        conv_state st{};
        st.from_enc = &gb2312_desc;
        st.to_enc = &no_wide;
        st.to_wchar = 1;
        EXPECT_DEATH(_generic_iconv_open(&st),
                     assertion_report("_generic_iconv_open",
                                      "st->to_wchar? (NULL != st->to_enc->output_wchar): 1"));
    }
    const auto held_escape_letter = [](record &rec) {
        rec.state()->hex_buf[0] = 'I';
        rec.state()->hex_len = 1;
    };
    {
        record rec(&recording_source, &recording_target);
        ASSERT_TRUE(rec.open());
        held_escape_letter(rec);
        behave.refused_by_inc_to_ucs4 = 'I';
        EXPECT_DEATH(flush(rec.cd()), assertion_report("incs_to_incs", "ret_len > 0"));
        behave.refused_by_inc_to_ucs4 = NO_CHARACTER;
        behave.refused_by_ucs4_to_inc = 'I';
        EXPECT_DEATH(flush(rec.cd()), assertion_report("incs_to_incs", "ret_len > 0"));
        behave.refused_by_ucs4_to_inc = NO_CHARACTER;
        rec.state()->direct_conv = refusing_direct;
        EXPECT_DEATH(flush(rec.cd()), assertion_report("incs_to_incs", "ret_len > 0"));
    }
    {
        record same(&gb2312_desc, &gb2312_desc);
        ASSERT_TRUE(same.open());
        same.state()->comp_buf[0] = 'a';
        same.state()->comp_buf_len = 1;
        EXPECT_DEATH(flush(same.cd()),
                     assertion_report("generic_iconv_reset", "st->from_enc != st->to_enc"));
    }
    {
        record rec(&gb2312_desc, &utf8_desc, FLAG_ILSEQ_UNHEX);
        ASSERT_TRUE(rec.open());
        const unsigned held[] = {'I', 'L', '-', '-', 'G'};  // a digit no reader accepts
        std::memcpy(rec.state()->hex_buf, held, sizeof held);
        rec.state()->hex_len = 5;
        EXPECT_DEATH(convert(rec.cd(), "1"), assertion_report("toDecml", "i0 != -1 && i1 != -1"));
    }
    {
        // A prefix slot whose escape would not fit in hex_buf.
        encoding_desc long_prefix = gb2312_desc;
        long_prefix.illegal_prefix_len = 5 * sizeof(unsigned);
        record rec(&long_prefix, &utf8_desc, FLAG_ILSEQ_UNHEX);
        ASSERT_TRUE(rec.open());
        EXPECT_DEATH(convert(rec.cd(), "I"),
                     assertion_report("descriptor_prefix",
                                      "bytes % CODE_BYTES == 0 && bytes >= CODE_BYTES && bytes / "
                                      "CODE_BYTES + ESCAPE_DIGITS <= HELD_ESCAPE_CODES"));
    }
    {
        record rec(&gb2312_desc, &utf8_desc);
        rec.state()->comp_tab = composing_table;
        rec.state()->comp_tab_len = 0;
        ASSERT_TRUE(rec.open());
        EXPECT_DEATH(convert(rec.cd(), "a"),
                     assertion_report("compose_match", "buf_len && comp_len && inc"));
    }
}

TEST(EngineAssertionsDeathTest, EscapeWriterNamesItself) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    behave = slot_behaviour{};
    behave.escape_letter_result = 2;
    record rec(&recording_source, &recording_target, FLAG_ILSEQ_HEX);
    ASSERT_TRUE(rec.open());
    EXPECT_DEATH(convert(rec.cd(), "\x80"s),
                 assertion_report("replace_with_hex_string", "len == sizeof(unsigned)"));
}

// Fault pinned: after the recogniser read ahead, held characters that did not
// fit ended the call with E2BIG but left the source's data past the
// checkpoint of the character, unlike every other end of a call with an error.
TEST_F(Recorded, HeldEscapeThatDoesNotFitRestoresTheSourceData) {
    record &rec = open(FLAG_ILSEQ_UNHEX);
    convert(rec.cd(), "IL");
    hook_log.clear();
    const call_result r = convert(rec.cd(), "x", 1);
    EXPECT_EQ(r.err, E2BIG);
    EXPECT_EQ(r.consumed, 0u);
    EXPECT_EQ(hook_log,
              "s.save s.read s.ucs4 t.inc s.ucs4 t.inc t.save t.out t.out! t.restore s.restore");
}

}  // namespace
