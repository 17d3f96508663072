// The GBK and GB18030 descriptors code by code, through the slots each
// module exports: where the reader ends a code or an illegal sequence, the
// value a code has, and the code a value is written as.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "bytes.h"
#include "case_name.h"
#include "encoding_constants.h"
#include "gb_family_modules.h"

namespace {

enum class family { gbk, gb18030 };

const encoding_desc *desc_of(family f) {
    static const encoding_desc *const gbk = gb_family_test::descriptor("GBK%UTF-8", "gbk_desc");
    static const encoding_desc *const gb18030 =
        gb_family_test::descriptor("GB18030%UTF-8", "gb18030_desc");
    return f == family::gbk ? gbk : gb18030;
}

// The first character of `bytes` as the reader takes it: the bytes it takes
// and the error, and, where it reads a code, the code's UCS-4 value
// (NO_CHARACTER for a code without one).
struct read_case {
    const char *name;
    family encoding;
    std::string_view bytes;
    size_t taken;
    int error;
    unsigned int ucs4;
};

void PrintTo(const read_case &c, std::ostream *os) { *os << c.name; }

constexpr unsigned int NONE = NO_CHARACTER;

const read_case READ_CASES[] = {
    // Both: ASCII, a GB2312 character, GB2312's own cells, a cut code.
    {"gbk_ascii", family::gbk, "A", 1, 0, 0x41},
    {"gb18030_nul", family::gb18030, std::string_view("\0", 1), 1, 0, 0},
    {"gbk_gb2312_hanzi", family::gbk, "\xB0\xA1", 2, 0, 0x554A},
    {"gb18030_gb2312_hanzi", family::gb18030, "\xB0\xA1", 2, 0, 0x554A},
    {"gbk_A1A4_middle_dot", family::gbk, "\xA1\xA4", 2, 0, 0x00B7},
    {"gb18030_A1AA_em_dash", family::gb18030, "\xA1\xAA", 2, 0, 0x2014},
    {"gbk_D7FA_as_gb2312", family::gbk, "\xD7\xFA", 2, 0, 0xE810},
    {"gb18030_D7FE", family::gb18030, "\xD7\xFE", 2, 0, 0xE814},
    {"gbk_cut_lead", family::gbk, "\x81", 0, EINVAL, 0},
    {"gb18030_cut_lead", family::gb18030, "\xFE", 0, EINVAL, 0},
    // A byte that breaks a two-byte code: ASCII is read again, any other
    // byte belongs to the illegal sequence.
    {"gbk_lead_before_ascii", family::gbk, "\x81\x20", 1, EILSEQ, 0},
    {"gbk_lead_before_7F", family::gbk, "\x81\x7F", 1, EILSEQ, 0},
    {"gbk_lead_before_FF", family::gbk, "\x81\xFF", 2, EILSEQ, 0},
    {"gb18030_lead_before_FF", family::gb18030, "\xB0\xFF", 2, EILSEQ, 0},
    {"gb18030_lead_before_3F", family::gb18030, "\xB0\x3F", 1, EILSEQ, 0},
    {"gbk_FF", family::gbk, "\xFF", 1, EILSEQ, 0},
    {"gb18030_FF", family::gb18030, "\xFF", 1, EILSEQ, 0},
    // The byte 0x80: GBK's euro sign, no GB18030 character.
    {"gbk_80_euro", family::gbk, "\x80", 1, 0, 0x20AC},
    {"gb18030_80", family::gb18030, "\x80\x41", 1, EILSEQ, 0},
    {"gb18030_A2E3_euro", family::gb18030, "\xA2\xE3", 2, 0, 0x20AC},
    {"gbk_A2E3", family::gbk, "\xA2\xE3", 2, 0, NONE},
    // A3A0: the standard's private-use value, not the web index's U+3000.
    {"gb18030_A3A0", family::gb18030, "\xA3\xA0", 2, 0, 0xE5E5},
    {"gbk_A3A0", family::gbk, "\xA3\xA0", 2, 0, NONE},
    // The codes the 2022 revision moved: their standard characters in
    // GB18030, none in GBK (which had them only as private use).
    {"gb18030_A6D9_moved", family::gb18030, "\xA6\xD9", 2, 0, 0xFE10},
    {"gb18030_A6F3_moved", family::gb18030, "\xA6\xF3", 2, 0, 0xFE19},
    {"gb18030_FE59_moved", family::gb18030, "\xFE\x59", 2, 0, 0x9FB4},
    {"gb18030_FEA0_moved", family::gb18030, "\xFE\xA0", 2, 0, 0x9FBB},
    {"gbk_A6D9_moved", family::gbk, "\xA6\xD9", 2, 0, NONE},
    {"gbk_FE59_moved", family::gbk, "\xFE\x59", 2, 0, NONE},
    // User-defined areas: private use in GB18030, nothing in GBK; a code
    // with an ASCII trail byte is read whole.
    {"gb18030_AAA1_user", family::gb18030, "\xAA\xA1", 2, 0, 0xE000},
    {"gb18030_A140_user", family::gb18030, "\xA1\x40", 2, 0, 0xE4C6},
    {"gbk_AAA1_user", family::gbk, "\xAA\xA1", 2, 0, NONE},
    {"gbk_A140_user", family::gbk, "\xA1\x40", 2, 0, NONE},
    {"gbk_8140", family::gbk, "\x81\x40", 2, 0, 0x4E02},
    // GBK has no four-byte codes: the digit after the lead is read again.
    {"gbk_lead_before_digit", family::gbk, "\x81\x30\x81\x30", 1, EILSEQ, 0},
    // Four-byte codes: the BMP by ranges, the exception of 2005, the codes
    // of 2005 for the moved characters (one way), the supplementary planes.
    {"gb18030_first_four_byte", family::gb18030, "\x81\x30\x81\x30", 4, 0, 0x0080},
    {"gb18030_E7C7", family::gb18030, "\x81\x35\xF4\x37", 4, 0, 0xE7C7},
    {"gb18030_FE10_of_2005", family::gb18030, "\x84\x31\x82\x36", 4, 0, 0xFE10},
    {"gb18030_9FB4_of_2005", family::gb18030, "\x82\x35\x90\x37", 4, 0, 0x9FB4},
    {"gb18030_FFFF", family::gb18030, "\x84\x31\xA4\x39", 4, 0, 0xFFFF},
    {"gb18030_U10000", family::gb18030, "\x90\x30\x81\x30", 4, 0, 0x10000},
    {"gb18030_U1F600", family::gb18030, "\x94\x39\xFC\x36", 4, 0, 0x1F600},
    {"gb18030_U10FFFF", family::gb18030, "\xE3\x32\x9A\x35", 4, 0, 0x10FFFF},
    // Well-formed four-byte codes without a character: past the BMP's last,
    // past U+10FFFF.
    {"gb18030_after_bmp", family::gb18030, "\x84\x31\xA5\x30", 4, 0, NONE},
    {"gb18030_after_10FFFF", family::gb18030, "\xE3\x32\x9A\x36", 4, 0, NONE},
    {"gb18030_last_code", family::gb18030, "\xFE\x39\xFE\x39", 4, 0, NONE},
    // A byte that breaks a four-byte code leaves the lead byte alone.
    {"gb18030_x_81_30_41_y", family::gb18030, "\x81\x30\x41y", 1, EILSEQ, 0},
    {"gb18030_third_byte_FF", family::gb18030, "\x81\x30\xFF\x30", 1, EILSEQ, 0},
    {"gb18030_fourth_byte_not_digit", family::gb18030, "\x81\x30\x81\x41", 1, EILSEQ, 0},
    {"gb18030_fourth_byte_high", family::gb18030, "\x81\x30\x81\x81", 1, EILSEQ, 0},
    {"gb18030_cut_after_two", family::gb18030, "\x81\x30", 0, EINVAL, 0},
    {"gb18030_cut_after_three", family::gb18030, "\x81\x30\x81", 0, EINVAL, 0},
};

class GbFamilyReader : public testing::TestWithParam<read_case> {};

TEST_P(GbFamilyReader, EndsEachCodeAndIllegalSequenceWhereItShould) {
    const read_case &c = GetParam();
    const encoding_desc *desc = desc_of(c.encoding);
    ASSERT_NE(desc, nullptr);
    conv_state st{};
    unsigned int inc = NO_CHARACTER;
    const auto *bytes = reinterpret_cast<const unsigned char *>(c.bytes.data());
    EXPECT_EQ(desc->read_char(&st, bytes, c.bytes.size(), &inc), c.taken);
    EXPECT_EQ(st._errno, c.error);
    if (c.error != 0) {
        EXPECT_EQ(inc, NO_CHARACTER);
        return;
    }
    unsigned int ucs4[4] = {};
    unsigned int ucs4_len = 0;
    const int mapped = desc->inc_to_ucs4(ucs4, &ucs4_len, inc);
    if (c.ucs4 == NONE) {
        EXPECT_LE(mapped, 0);
    } else {
        EXPECT_EQ(mapped, 4);
        EXPECT_EQ(ucs4_len, 4u);
        EXPECT_EQ(ucs4[0], c.ucs4) << std::hex << ucs4[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, GbFamilyReader, testing::ValuesIn(READ_CASES),
                         icv_test::case_name<read_case>);

// A value as the writer writes it: its bytes, or none.
struct write_case {
    const char *name;
    family encoding;
    unsigned int ucs4;
    std::string_view bytes;  // empty: the encoding has no code for it
};

void PrintTo(const write_case &c, std::ostream *os) { *os << c.name; }

const write_case WRITE_CASES[] = {
    {"gbk_ascii", family::gbk, 0x41, "A"},
    {"gbk_euro", family::gbk, 0x20AC, "\x80"},
    {"gb18030_euro", family::gb18030, 0x20AC, "\xA2\xE3"},
    {"gbk_middle_dot", family::gbk, 0x00B7, "\xA1\xA4"},
    {"gbk_em_dash", family::gbk, 0x2014, "\xA1\xAA"},
    {"gbk_horizontal_bar", family::gbk, 0x2015, "\xA8\x44"},
    {"gb18030_horizontal_bar", family::gb18030, 0x2015, "\xA8\x44"},
    // GB2312's one-way fallback for A1A4 is GB2312's alone.
    {"gbk_katakana_middle_dot", family::gbk, 0x30FB, ""},
    {"gb18030_katakana_middle_dot", family::gb18030, 0x30FB, "\x81\x39\xA7\x39"},
    {"gbk_E810", family::gbk, 0xE810, "\xD7\xFA"},
    {"gb18030_E810", family::gb18030, 0xE810, "\xD7\xFA"},
    {"gbk_user_defined", family::gbk, 0xE000, ""},
    {"gb18030_user_defined", family::gb18030, 0xE000, "\xAA\xA1"},
    // U+3000 is A1A1 alone; U+E5E5 is A3A0, which GBK lacks.
    {"gb18030_ideographic_space", family::gb18030, 0x3000, "\xA1\xA1"},
    {"gb18030_E5E5", family::gb18030, 0xE5E5, "\xA3\xA0"},
    {"gbk_E5E5", family::gbk, 0xE5E5, ""},
    // The moved characters as their two-byte codes (not the four-byte codes
    // of 2005), and the private-use values of 2005 one way to those too.
    {"gb18030_FE10", family::gb18030, 0xFE10, "\xA6\xD9"},
    {"gb18030_9FB4", family::gb18030, 0x9FB4, "\xFE\x59"},
    {"gb18030_E78D_of_2005", family::gb18030, 0xE78D, "\xA6\xD9"},
    {"gb18030_E796_of_2005", family::gb18030, 0xE796, "\xA6\xF3"},
    {"gb18030_E81E_of_2005", family::gb18030, 0xE81E, "\xFE\x59"},
    {"gb18030_E864_of_2005", family::gb18030, 0xE864, "\xFE\xA0"},
    {"gbk_FE10", family::gbk, 0xFE10, ""},
    {"gbk_E78D", family::gbk, 0xE78D, ""},
    // Four-byte codes.
    {"gb18030_U0080", family::gb18030, 0x0080, "\x81\x30\x81\x30"},
    {"gb18030_E7C7", family::gb18030, 0xE7C7, "\x81\x35\xF4\x37"},
    {"gb18030_1E3F", family::gb18030, 0x1E3F, "\xA8\xBC"},
    {"gb18030_FFFD", family::gb18030, 0xFFFD, "\x84\x31\xA4\x37"},
    {"gb18030_U10000", family::gb18030, 0x10000, "\x90\x30\x81\x30"},
    {"gb18030_U10FFFF", family::gb18030, 0x10FFFF, "\xE3\x32\x9A\x35"},
    {"gb18030_surrogate", family::gb18030, 0xD800, ""},
    {"gb18030_past_10FFFF", family::gb18030, 0x110000, ""},
    {"gbk_supplementary", family::gbk, 0x1F600, ""},
};

class GbFamilyWriter : public testing::TestWithParam<write_case> {};

TEST_P(GbFamilyWriter, WritesEachValueAsItsCode) {
    const write_case &c = GetParam();
    const encoding_desc *desc = desc_of(c.encoding);
    ASSERT_NE(desc, nullptr);
    unsigned int inc = NO_CHARACTER;
    const int mapped = desc->ucs4_to_inc(&inc, &c.ucs4, sizeof c.ucs4);
    if (c.bytes.empty()) {
        EXPECT_LE(mapped, 0);
        return;
    }
    ASSERT_EQ(mapped, 4);
    conv_state st{};
    unsigned char out[8] = {};
    // Too little room is E2BIG with nothing written; enough room writes it.
    EXPECT_EQ(desc->output_char(&st, inc, out, c.bytes.size() - 1), 0);
    EXPECT_EQ(st._errno, E2BIG);
    EXPECT_EQ(out[0], 0);
    st._errno = 0;
    const int written = desc->output_char(&st, inc, out, sizeof out);
    ASSERT_GT(written, 0);
    EXPECT_EQ(icv_test::to_hex(
                  std::string_view(reinterpret_cast<char *>(out), static_cast<size_t>(written))),
              icv_test::to_hex(c.bytes));
}

INSTANTIATE_TEST_SUITE_P(Values, GbFamilyWriter, testing::ValuesIn(WRITE_CASES),
                         icv_test::case_name<write_case>);

// Where an illegal sequence ends, as the policies show it through the
// pair's module: what -c drops and --escape spells.
struct policy_case {
    const char *name;
    const char *unit;
    int flags;
    std::string_view in;
    std::string_view out;
};

void PrintTo(const policy_case &c, std::ostream *os) { *os << c.name; }

const policy_case POLICY_CASES[] = {
    {"gb18030_broken_four_byte_dropped", "GB18030%UTF-8", FLAG_ILSEQ_DROP, "x\x81\x30\x41y",
     "x0Ay"},
    {"gb18030_broken_four_byte_escaped", "GB18030%UTF-8", FLAG_ILSEQ_HEX, "x\x81\x30\x41y",
     "xIL--810Ay"},
    {"gb18030_four_byte_without_character", "GB18030%UTF-8", FLAG_ILSEQ_HEX, "\x84\x31\xA5\x30z",
     "IL--84IL--31IL--A5IL--30z"},
    {"gb18030_80_substituted", "GB18030%UTF-8", FLAG_ILSEQ_SUBST, "a\x80", "a\xEF\xBF\xBD"},
    {"gbk_unassigned_cell_escaped", "GBK%UTF-8", FLAG_ILSEQ_HEX, "\xA1\x40z", "IL--A1IL--40z"},
    {"gbk_lead_before_digit_dropped", "GBK%UTF-8", FLAG_ILSEQ_DROP, "\x81\x30\x80\x30",
     "0\xE2\x82\xAC"
     "0"},
    {"gbk_lead_before_FF_escaped", "GBK%UTF-8", FLAG_ILSEQ_HEX, "\x81\xFFz", "IL--81IL--FFz"},
    // GB18030's substitution is U+FFFD, which it has; GBK's is '?'.
    {"utf8_illegal_to_gb18030_substituted", "UTF-8%GB18030", FLAG_ILSEQ_SUBST, "a\x80",
     "a\x84\x31\xA4\x37"},
    {"utf8_to_gbk_unconvertible_substituted", "UTF-8%GBK", 0, "a\xF0\x9F\x98\x80", "a?"},
};

class GbFamilyPolicies : public testing::TestWithParam<policy_case> {};

TEST_P(GbFamilyPolicies, IllegalSequencesEndWhereTheReaderEndsThem) {
    const policy_case &c = GetParam();
    gb_family_test::pair_conversion pair(c.unit, c.flags);
    ASSERT_TRUE(pair.opened());
    pair.convert(c.in);
    EXPECT_EQ(icv_test::to_hex(pair.output()), icv_test::to_hex(c.out));
    EXPECT_NE(pair.replaced(), static_cast<size_t>(-1));
}

INSTANTIATE_TEST_SUITE_P(Pairs, GbFamilyPolicies, testing::ValuesIn(POLICY_CASES),
                         icv_test::case_name<policy_case>);

}  // namespace
