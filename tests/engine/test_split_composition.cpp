// Split invariance for a binding that composes on input: GB2312 to UTF-8 with
// a composition table (this module's own binding has none). Characters held
// across calls must reach the output exactly once, whatever the pieces and
// the output room.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "GB2312.h"
#include "UTF-8.h"
#include "call.h"
#include "case_name.h"
#include "gb2312_samples.h"
#include "policy_cases.h"
#include "stream_driver.h"

namespace {

using icv_test::outcome;

constexpr comp_entry TABLE[] = {
    {{'A', 'A'}, 2, 0xB0A6},            // U+5509, three bytes of UTF-8
    {{'A', 'B', 'C'}, 3, 0xB0A1},       // U+554A
    {{'C', 'C', 'C', 'C'}, 4, 0xB0A3},  // U+5440
    {{'D'}, 1, 0xB0A4},                 // U+54CE
    {{0xB0A1, 'E'}, 2, 0x41},           // a hanzi and a letter: "A"
};

// A conversion over GB2312 and UTF-8 that composes with `table`.
class composing_state : public icv_test::record {
  public:
    explicit composing_state(int flags, const comp_entry *table = TABLE,
                             unsigned table_len = std::size(TABLE))
        : record(&gb2312_desc, &utf8_desc, flags) {
        state()->comp_tab = table;
        state()->comp_tab_len = table_len;
        EXPECT_TRUE(open());
    }
};

// A character completed from codes held by an earlier call that does not
// fit: the held codes must stay held, so the retry writes the character.
TEST(SplitComposition, ACompletedCharacterThatDoesNotFitKeepsItsHeldCodes) {
    composing_state st(0);
    EXPECT_EQ(icv_test::convert(st.cd(), "xA").out, "x");  // "A" held
    const icv_test::call_result tight = icv_test::convert(st.cd(), "A.", 2);
    EXPECT_EQ(tight.ret, icv_test::FAILED);
    EXPECT_EQ(tight.err, E2BIG);
    EXPECT_EQ(tight.consumed, 0u);
    EXPECT_EQ(tight.out, "");
    const icv_test::call_result roomy = icv_test::convert(st.cd(), "A.");
    EXPECT_EQ(roomy.ret, 0u);
    EXPECT_EQ(roomy.out, "\xE5\x94\x89.");
}

class SplitComposition : public testing::TestWithParam<icv_test::flag_case> {};

TEST_P(SplitComposition, RandomPiecesAndRoomGiveTheOneCallResult) {
    static constexpr char ALPHABET[] = "AAABBCCDEx\xB0\xA1\x80";
    const int flags = GetParam().flags;
    for (uint64_t seed = 1; seed <= 1500; ++seed) {
        icv_test::rng gen(seed);
        std::string in;
        for (size_t n = gen.below(24); n > 0; --n) in += ALPHABET[gen.below(sizeof ALPHABET - 1)];
        composing_state whole_state(flags);
        const outcome whole = icv_test::convert_whole(whole_state.cd(), in);
        composing_state split_state(flags);
        const outcome pieces = icv_test::convert_pieces(split_state.cd(), in, gen, 1 + seed % 4, 5);
        ASSERT_EQ(pieces, whole) << "seed " << seed << " input [" << icv_test::to_hex(in)
                                 << "]\n  one call " << icv_test::describe(whole)
                                 << "\n  in pieces " << icv_test::describe(pieces);
    }
}

// Held codes that the next input does not continue are written as they
// stand, ahead of it, and are not matched again: a table with an entry whose
// later codes begin another entry composes differently where the input is cut.
TEST(SplitCompositionExceptions, HeldCodesThatAreNotContinuedAreWrittenAsTheyStand) {
    static constexpr comp_entry SUFFIX_STARTS_ENTRY[] = {{{'A', 0xB0A1, 'A'}, 3, 0xB0A2},
                                                         {{0xB0A1, 'E'}, 2, 0x41}};
    composing_state one_call(0, SUFFIX_STARTS_ENTRY, std::size(SUFFIX_STARTS_ENTRY));
    EXPECT_EQ(icv_test::convert(one_call.cd(),
                                "A\xB0\xA1"
                                "E")
                  .out,
              "AA");

    composing_state split(0, SUFFIX_STARTS_ENTRY, std::size(SUFFIX_STARTS_ENTRY));
    EXPECT_EQ(icv_test::convert(split.cd(), "A\xB0\xA1").out, "");
    EXPECT_EQ(icv_test::convert(split.cd(), "E").out,
              "A\xE5\x95\x8A"
              "E");
}

INSTANTIATE_TEST_SUITE_P(Policies, SplitComposition,
                         testing::ValuesIn(icv_test::ILLEGAL_INPUT_POLICIES),
                         icv_test::case_name<icv_test::flag_case>);

}  // namespace
