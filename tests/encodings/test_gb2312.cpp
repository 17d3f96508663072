// The GB2312 descriptor through its slots: reading EUC-CN bytes and wide
// characters, the mapping in both directions, and the writers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "GB2312.h"
#include "UTF-8.h"
#include "generic_iconv.h"
#include "read_case.h"

namespace {

using icv_test::Bytes;
using icv_test::ReadCase;
using icv_test::UNTOUCHED;

// Drives the slots of gb2312_desc directly, with no conversion loop around them. A character
// travels as one integer, its ASCII byte or lead << 8 | trail, so B0 A1 is 0xB0A1; the read tests
// produce that integer, the map tests take it to UCS-4 and back, and the write tests turn it into
// bytes or a 32-bit wide unit. Outputs start as UNTOUCHED or 0xEE, which shows that a refusing
// slot stores nothing. Errors of the readers and writers are looked for in the record's _errno, so
// each check starts from a zeroed conv_state.
class Gb2312Read : public testing::TestWithParam<ReadCase> {};

TEST_P(Gb2312Read, ConsumesAndReportsAsTheCodeDemands) {
    icv_test::expect_read(gb2312_desc, GetParam());
}

// Each case gives the input, the bytes consumed, the error and the code read. A lead without its
// trail consumes nothing and reports EINVAL, so it can be read again with more input; B0 A0 is
// illegal and consumes both bytes because its trail is not ASCII. Leads end at F7 here, so F8 is
// refused as a single byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gb2312Read,
    testing::Values(
        ReadCase{{0x41}, 1, 0, 0x41}, ReadCase{{0x00}, 1, 0, 0}, ReadCase{{0x7F, 0xB0}, 1, 0, 0x7F},
        ReadCase{{0xB0, 0xA1}, 2, 0, 0xB0A1}, ReadCase{{0xB0, 0xA1, 0x41}, 2, 0, 0xB0A1},
        ReadCase{{0xA1, 0xFE}, 2, 0, 0xA1FE}, ReadCase{{0xF7, 0xFE}, 2, 0, 0xF7FE},
        // Codes of empty rows and cells are read; the mapping refuses them.
        ReadCase{{0xAA, 0xA1}, 2, 0, 0xAAA1}, ReadCase{{0x80}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xA0}, 1, EILSEQ, UNTOUCHED}, ReadCase{{0xF8, 0xA1}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xFF}, 1, EILSEQ, UNTOUCHED}, ReadCase{{0xB0}, 0, EINVAL, UNTOUCHED},
        ReadCase{{0xF7}, 0, EINVAL, UNTOUCHED},  // An ASCII byte after a lead byte is not taken
                                                 // along: it is read again.
        ReadCase{{0xB0, 0x41}, 1, EILSEQ, UNTOUCHED}, ReadCase{{0xB0, 0x00}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xF7, 0x7F}, 1, EILSEQ, UNTOUCHED}, ReadCase{{0xB0, 0xA0}, 2, EILSEQ, UNTOUCHED},
        ReadCase{{0xB0, 0xFF}, 2, EILSEQ, UNTOUCHED}, ReadCase{{0xB0, 0xB0, 0xA1}, 2, 0, 0xB0B0}));

// Serves both directions: IncToUcs4 passes inc and expects ucs4, and Ucs4ToInc does the reverse,
// where UNTOUCHED in inc marks a character without a code.
struct MapCase {
    unsigned int inc;
    unsigned int ucs4;  // UNTOUCHED where there is no UCS-4 value
};

// A341 shows why the trail needs its own range check: with 94 cells a row, 2 * 94 + (0x41 - 0xA1)
// = 92 would fall inside the first row.
TEST(Gb2312Map, IncToUcs4) {
    const MapCase cases[] = {
        {0x41, 0x41},
        {0x7F, 0x7F},
        {0xB0A1, 0x554A},
        {0xA1A1, 0x3000},
        {0xA1FE, 0x3013},
        {0xA3C1, 0xFF21},
        {0xD7F9, 0x5EA7},
        {0xF7FE, 0x9F44},
        {0xA1A4, 0x00B7},
        {0xA1AA, 0x2014},
        {0xD7FA, 0xE810},
        {0xD7FE, 0xE814},
        {0xA2A1, UNTOUCHED},
        {0xAAA1, UNTOUCHED},
        {0xAFFE, UNTOUCHED},
        {0xA9FE, UNTOUCHED},
        // Rows beyond GB 2312, which the wide reader accepts.
        {0xF8A1, UNTOUCHED},
        {0xFEFE, UNTOUCHED},
        // Not a cell, though the index formula alone would name one.
        {0xA341, UNTOUCHED},
    };
    for (const MapCase &c : cases) {
        // The second element is a guard: one code yields one UCS-4 value, so it must stay
        // UNTOUCHED.
        unsigned int ucs4[2] = {UNTOUCHED, UNTOUCHED};
        unsigned int len = UNTOUCHED;
        const int result = gb2312_desc.inc_to_ucs4(ucs4, &len, c.inc);
        SCOPED_TRACE(testing::Message() << std::hex << "inc 0x" << c.inc);
        EXPECT_EQ(result, c.ucs4 == UNTOUCHED ? 0 : 4);
        EXPECT_EQ(ucs4[0], c.ucs4);
        // The length counts bytes, 4 for one value, and is left unset when the code has no
        // mapping.
        EXPECT_EQ(len, c.ucs4 == UNTOUCHED ? UNTOUCHED : 4u);
        EXPECT_EQ(ucs4[1], UNTOUCHED);
    }
}

TEST(Gb2312Map, Ucs4ToInc) {
    const MapCase cases[] = {
        {0x41, 0x41},
        {0x00, 0x00},
        {0x3F, 0x3F},
        {0x7F, 0x7F},
        {0xB0A1, 0x554A},
        {0xA1A4, 0x00B7},
        {0xA1AA, 0x2014},
        {0xD7FE, 0xE814},
        {0xD7FA, 0xE810},
        {0xA3C1, 0xFF21},
        {0xF7FE, 0x9F44},
        {0xA1E8, 0x00A4},
        {0xA3A4, 0xFFE5},
        {UNTOUCHED, 0x80},
        // The one-way fallbacks: A1A4 and A1AA read as U+00B7 and U+2014.
        {0xA1A4, 0x30FB},
        {0xA1AA, 0x2015},
        {UNTOUCHED, 0x20AC},
        {UNTOUCHED, 0x2013},
        {UNTOUCHED, 0xFFE6},
        {UNTOUCHED, 0x10000},
        {UNTOUCHED, 0xFFFFFFFF},
        {UNTOUCHED, 0x80000000},
    };
    for (const MapCase &c : cases) {
        // The length passed below covers the first value only; the 0x41 after it must not affect
        // the result.
        const unsigned int ucs4[2] = {c.ucs4, 0x41};
        unsigned int inc = UNTOUCHED;
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << c.ucs4);
        EXPECT_EQ(gb2312_desc.ucs4_to_inc(&inc, ucs4, 4), c.inc == UNTOUCHED ? 0 : 4);
        EXPECT_EQ(inc, c.inc);
    }
}

struct WriteCase {
    unsigned int inc;
    size_t room;
    Bytes output;  // empty: E2BIG and nothing written
};

// Writes into a buffer of exactly `room` bytes behind one guard byte, so both
// a write past the room and a partial write show.
template <typename Check>
void write_into_room(int (*output)(conv_state *, unsigned int, unsigned char *, size_t),
                     const WriteCase &c, Check check) {
    conv_state st{};
    // The extra leading byte keeps the start of the room a valid address when the room is 0, and
    // puts the output at an odd offset.
    Bytes buffer(c.room + 1, 0xEE);
    const int written = output(&st, c.inc, buffer.data() + 1, c.room);
    check(st, written, Bytes(buffer.begin() + 1, buffer.end()));
}

TEST(Gb2312Write, BytesAllOrNothing) {
    const WriteCase cases[] = {
        {0x41, 1, {0x41}},         {0x00, 1, {0x00}},
        {0xB0A1, 2, {0xB0, 0xA1}}, {0xB0A1, 3, {0xB0, 0xA1}},
        {0xF7FE, 2, {0xF7, 0xFE}}, {0xB0A1, 1, {}},
        {0xB0A1, 0, {}},           {0x41, 0, {}},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "inc 0x" << c.inc << " room " << c.room);
        write_into_room(gb2312_desc.output_char, c,
                        [&](const conv_state &st, int written, const Bytes &out) {
                            EXPECT_EQ(written, static_cast<int>(c.output.size()));
                            EXPECT_EQ(st._errno, c.output.empty() ? E2BIG : 0);
                            Bytes expected = c.output;
                            // Pads the expectation to the whole room: B0A1 with room 3 must leave
                            // B0 A1 EE, and a refused write must leave nothing but EE.
                            expected.resize(c.room, 0xEE);
                            EXPECT_EQ(out, expected);
                        });
    }
}

// Copies the bytes instead of casting the pointer, since the tests place units at addresses not
// aligned for an int.
unsigned int load_unit(const unsigned char *p) {
    unsigned int unit = 0;
    std::memcpy(&unit, p, sizeof(unit));
    return unit;
}

// Wide characters sit at an odd offset: they need not be aligned.
Bytes unaligned_unit(unsigned int unit) {
    Bytes b(5, 0);
    // Byte 0 is padding; the caller passes data() + 1 with a length of 4.
    std::memcpy(b.data() + 1, &unit, sizeof(unit));
    return b;
}

// The wide form reaches further than the byte reader: 0x30003F7E reads as FEFE, though the byte
// reader takes no lead above F7.
TEST(Gb2312Wide, ReadsZhCnEucUnits) {
    struct {
        unsigned int unit;
        int error;
        unsigned int inc;
    } const cases[] = {
        {0x30001821, 0, 0xB0A1},
        {0x41, 0, 0x41},
        {0, 0, 0},
        {0x300010A1, 0, 0xA1A1},
        {0x30003F7E, 0, 0xFEFE},
        {0xF0001821, 0, 0xB0A1},
        {0x10001821, EILSEQ, UNTOUCHED},
        {0xFFFFFFFF, EILSEQ, UNTOUCHED},
        {0x80, EILSEQ, UNTOUCHED},
        {0x30000021, EILSEQ, UNTOUCHED},
        {0x30001800, EILSEQ, UNTOUCHED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "unit 0x" << c.unit);
        conv_state st{};
        unsigned int inc = UNTOUCHED;
        const Bytes input = unaligned_unit(c.unit);
        // An illegal unit is consumed whole as well, so _errno and not the count tells success
        // from failure.
        EXPECT_EQ(gb2312_desc.read_wchar(&st, input.data() + 1, 4, &inc), 4u);
        EXPECT_EQ(st._errno, c.error);
        EXPECT_EQ(inc, c.inc);
    }
    conv_state st{};
    unsigned int inc = UNTOUCHED;
    // The first three bytes of 0x30001821 in little-endian order: a unit cut short consumes
    // nothing and is EINVAL, not EILSEQ.
    const Bytes three = {0x21, 0x18, 0x00};
    EXPECT_EQ(gb2312_desc.read_wchar(&st, three.data(), three.size(), &inc), 0u);
    EXPECT_EQ(st._errno, EINVAL);
    EXPECT_EQ(inc, UNTOUCHED);
}

// An invalid code is not an error for this writer: it stores 0xFFFFFFFF, returns 4 and leaves
// _errno at 0. The reader refuses that unit with EILSEQ.
TEST(Gb2312Wide, WritesUnitsAndNeedsFourBytes) {
    const struct {
        unsigned int inc;
        unsigned int unit;
    } cases[] = {{0xB0A1, 0x30001821},
                 {0x41, 0x41},
                 {0, 0},
                 {0xFEFE, 0x30003F7E},
                 // Not a code of this descriptor: a unit that no character has.
                 {0x80, 0xFFFFFFFF},
                 {0xB041, 0xFFFFFFFF},
                 {0xB0A1A1, 0xFFFFFFFF}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "inc 0x" << c.inc);
        conv_state st{};
        Bytes out(5, 0xEE);
        EXPECT_EQ(gb2312_desc.output_wchar(&st, c.inc, out.data() + 1, 4), 4);
        EXPECT_EQ(st._errno, 0);
        EXPECT_EQ(load_unit(out.data() + 1), c.unit);
    }
    // One byte short of a unit: the writer must report E2BIG and store no part of it.
    write_into_room(gb2312_desc.output_wchar, {0xB0A1, 3, {}},
                    [](const conv_state &st, int written, const Bytes &out) {
                        EXPECT_EQ(written, 0);
                        EXPECT_EQ(st._errno, E2BIG);
                        EXPECT_EQ(out, Bytes(3, 0xEE));
                    });
}

// Every two-byte code of the wide form, GB 2312 rows or not, survives
// writing as a wide character and reading back.
TEST(Gb2312Wide, EveryTwoByteCodeRoundTrips) {
    for (unsigned int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (unsigned int trail = 0xA1; trail <= 0xFE; ++trail) {
            const unsigned int code = lead << 8 | trail;
            conv_state st{};
            unsigned char unit[4];
            ASSERT_EQ(gb2312_desc.output_wchar(&st, code, unit, sizeof(unit)), 4);
            unsigned int inc = UNTOUCHED;
            ASSERT_EQ(gb2312_desc.read_wchar(&st, unit, sizeof(unit), &inc), 4u) << code;
            // Needed beside the count, because the writer returns 4 for an invalid code and the
            // reader returns 4 for an illegal unit.
            ASSERT_EQ(st._errno, 0);
            ASSERT_EQ(inc, code);
        }
    }
}

TEST(Gb2312Descriptor, ConstantsAndEmptySlots) {
    // Lengths are in bytes, so 4 is one unsigned int and 16 is four. They are asserted first, so
    // that a shorter array ends the test before its elements are compared.
    ASSERT_EQ(gb2312_desc.non_id_chars_len, 4u);
    EXPECT_EQ(gb2312_desc.non_id_chars[0], 0x3Fu);
    ASSERT_EQ(gb2312_desc.non_id_prefix_len, 16u);
    ASSERT_EQ(gb2312_desc.illegal_prefix_len, 16u);
    const unsigned int ni[4] = {0x4E, 0x49, 0x2D, 0x2D};
    const unsigned int il[4] = {0x49, 0x4C, 0x2D, 0x2D};
    EXPECT_EQ(std::memcmp(gb2312_desc.non_id_prefix, ni, sizeof(ni)), 0);
    EXPECT_EQ(std::memcmp(gb2312_desc.illegal_prefix, il, sizeof(il)), 0);
    EXPECT_EQ(gb2312_desc.init_udata, nullptr);
    EXPECT_EQ(gb2312_desc.save_udata, nullptr);
    EXPECT_EQ(gb2312_desc.restore_udata, nullptr);
    EXPECT_EQ(gb2312_desc.flush_output, nullptr);
    EXPECT_NE(gb2312_desc.read_wchar, nullptr);
    EXPECT_NE(gb2312_desc.output_wchar, nullptr);
}

TEST(HexDigits, OneRuleForBothEncodings) {
    // Compares the function pointers, so the values below hold for the UTF-8 descriptor too.
    EXPECT_EQ(gb2312_desc.hex_to_int, utf8_desc.hex_to_int);
    const struct {
        unsigned int inc;
        int value;
    } cases[] = {{'0', 0},  {'7', 7},  {'9', 9},     {'A', 10},    {'B', 11},  {'b', 11}, {'F', 15},
                 {'f', 15}, {'c', 12}, {'C', 12},    {'G', -1},    {'g', -1},  {'/', -1}, {':', -1},
                 {'@', -1}, {'`', -1}, {0xB0A1, -1}, {0xFF10, -1}, {0x130, -1}};
    // The refused values include the neighbours of each digit range, such as '/' and ':' around
    // 0-9, and 0x130, which would pass as '0' if only its low byte were looked at.
    for (const auto &c : cases) EXPECT_EQ(gb2312_desc.hex_to_int(c.inc), c.value) << c.inc;
}

}  // namespace
