// Restoring "IL--XX" and "NI--XX" escapes in the input to the raw bytes, also
// when an escape is split across calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "call.h"
#include "case_name.h"
#include "rng.h"
#include "stream_driver.h"

namespace {

using icv_test::call_result;
using icv_test::convert;
using icv_test::FAILED;
using icv_test::flush;
using icv_test::record;
using namespace std::string_literals;

constexpr int RESTORE_BOTH = FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX;

struct restore_case {
    const char *name;
    int flags;
    std::vector<std::string> calls;  // the input of each conversion call in turn
    std::string out;                 // everything written, the final flush included
};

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
    {"held letter then an escape", FLAG_ILSEQ_UNHEX, {"I", "IL--41"}, "IA"},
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

// Held characters that a later call refutes are written as far as no escape
// can begin in them, all or nothing: when they do not fit, the call ends with
// E2BIG and they stay held; the rest stays held and meets the input again.
struct held_room_case {
    const char *name;
    int flags;
    std::string held;  // the input of the call that leaves characters held
    std::string in;    // the input of the next calls
    size_t room;       // the output room of the first of them
    std::string out;   // what it writes
    int still_held;    // hex_len after it
    size_t more_room;  // the output room of the call that repeats it
    std::string rest;  // what that call writes
};

void PrintTo(const held_room_case &c, std::ostream *os) { *os << c.name; }

const held_room_case held_room_cases[] = {
    {"none fit", FLAG_ILSEQ_UNHEX, "IL", "x", 1, "", 2, 3, "ILx"},
    {"written up to the possible escape", RESTORE_BOTH, "NI", "L--41", 1, "N", 1, 16, "A"},
};

class HeldRoom : public testing::TestWithParam<held_room_case> {};

TEST_P(HeldRoom, RefutedHeldCharactersThatDoNotFitStayHeld) {
    const held_room_case &c = GetParam();
    record h(c.flags);
    ASSERT_EQ(convert(h.cd(), c.held).consumed, c.held.size());
    const call_result full = convert(h.cd(), c.in, c.room);
    EXPECT_EQ(full.ret, FAILED);
    EXPECT_EQ(full.err, E2BIG);
    EXPECT_EQ(full.out, c.out);
    EXPECT_EQ(full.consumed, 0u);
    EXPECT_EQ(h.state()->hex_len, c.still_held);
    const call_result rest = convert(h.cd(), c.in, c.more_room);
    EXPECT_EQ(rest.ret, 0u);
    EXPECT_EQ(rest.out, c.rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldRoom, testing::ValuesIn(held_room_cases),
                         icv_test::case_name<held_room_case>);

TEST(HexRestore, HeldCharactersAreWrittenBeforeAnIllegalByte) {
    record h(FLAG_ILSEQ_UNHEX);
    const call_result r = convert(h.cd(), "IL\x80"s);
    EXPECT_EQ(r.out, "IL");
    EXPECT_EQ(r.ret, FAILED);
    EXPECT_EQ(r.err, EILSEQ);
    EXPECT_EQ(r.consumed, 2u);
}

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

// Runs in which a candidate fails and an escape begins inside it: the failed
// candidate's first character is text, and the search goes on from the next
// one, held or not.
struct run_case {
    const char *name;
    int flags;
    std::string in;
    std::string out;
};

void PrintTo(const run_case &c, std::ostream *os) { *os << c.name; }

const run_case run_cases[] = {
    {"one letter before", RESTORE_BOTH, "IIL--41", "IA"},
    {"two letters before", RESTORE_BOTH, "IIIL--41", "IIA"},
    {"other prefix letter before", RESTORE_BOTH, "NIL--41", "NA"},
    {"other prefix letter not restoring", FLAG_ILSEQ_UNHEX, "NIL--41", "NA"},
    {"illegal prefix not restoring", FLAG_NONID_UNHEX, "NIL--41", "NIL--41"},
    {"cut prefix before", RESTORE_BOTH, "IL-IL--41", "IL-A"},
    {"cut escape before", RESTORE_BOTH, "IL--4IL--41", "IL--4A"},
    {"whole prefix before", RESTORE_BOTH, "IL--IL--41", "IL--A"},
    {"prefix inside a prefix", RESTORE_BOTH, "NINI--4a", "NIJ"},
    {"letter before the other escape", RESTORE_BOTH, "INI--41", "IA"},
    {"two escapes after letters", RESTORE_BOTH, "NIL--41IIL--42", "NAIB"},
};

class HexRestoreRun : public testing::TestWithParam<run_case> {};

TEST_P(HexRestoreRun, EveryCutIntoCallsGivesTheOneCallResult) {
    const run_case &c = GetParam();
    ASSERT_EQ(icv_test::convert_all(c.in, c.flags).out, c.out);
    // Bit i of cuts set: a call ends after byte i.
    const size_t cut_points = c.in.size() - 1;
    for (unsigned cuts = 0; cuts < (1u << cut_points); ++cuts) {
        record h(c.flags);
        std::string out;
        size_t from = 0;
        for (size_t at = 1; at <= c.in.size(); ++at) {
            if (at < c.in.size() && !(cuts & (1u << (at - 1)))) continue;
            const std::string piece = c.in.substr(from, at - from);
            const call_result r = convert(h.cd(), piece);
            ASSERT_EQ(r.ret, 0u) << "cuts " << cuts;
            ASSERT_EQ(r.consumed, piece.size()) << "cuts " << cuts;
            out += r.out;
            from = at;
        }
        out += flush(h.cd()).out;
        EXPECT_EQ(out, c.out) << "cuts " << cuts;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HexRestoreRun, testing::ValuesIn(run_cases),
                         icv_test::case_name<run_case>);

// Text over the escapes' letters and digits, a hanzi and an illegal byte,
// whole prefixes among them so that escapes form often.
std::string random_escape_text(icv_test::rng &gen, size_t tokens) {
    static const char *const alphabet[] = {"I", "L",        "N",    "-",    "4",   "1", "A",
                                           "0", "9",        "e",    "F",    "I",   "L", "N",
                                           "-", "\xB0\xA1", "\x80", "IL--", "NI--"};
    std::string text;
    for (size_t i = 0; i < tokens; ++i) text += alphabet[gen.below(std::size(alphabet))];
    return text;
}

struct restore_flags {
    const char *name;
    int flags;
};

void PrintTo(const restore_flags &c, std::ostream *os) { *os << c.name; }

const restore_flags restore_flag_sets[] = {
    {"both", RESTORE_BOTH},
    {"illegal", FLAG_ILSEQ_UNHEX},
    {"non_identical", FLAG_NONID_UNHEX},
    {"both_hex", RESTORE_BOTH | FLAG_ILSEQ_HEX},
    {"both_drop", RESTORE_BOTH | FLAG_ILSEQ_DROP},
    {"both_subst", RESTORE_BOTH | FLAG_ILSEQ_SUBST},
};

class HexRestoreSplit : public testing::TestWithParam<restore_flags> {};

TEST_P(HexRestoreSplit, RandomPiecesAndRoomGiveTheOneCallResult) {
    const int flags = GetParam().flags;
    constexpr size_t shapes[][2] = {{1, 1}, {1, 3}, {2, 2}, {3, 8}, {5, 1}, {9, 4}};
    for (uint64_t seed = 1; seed <= 1000; ++seed) {
        icv_test::rng gen(seed);
        const std::string in = random_escape_text(gen, gen.below(24));
        record whole_handle(flags);
        const icv_test::outcome whole = icv_test::convert_whole(whole_handle.cd(), in);
        for (const auto &[max_piece, max_room] : shapes) {
            record h(flags);
            const icv_test::outcome pieces =
                icv_test::convert_pieces(h.cd(), in, gen, max_piece, max_room);
            ASSERT_EQ(pieces, whole)
                << "seed " << seed << " input [" << icv_test::to_hex(in) << "] pieces up to "
                << max_piece << ", room up to " << max_room;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, HexRestoreSplit, testing::ValuesIn(restore_flag_sets),
                         icv_test::case_name<restore_flags>);

}  // namespace
