// The UTF-8 descriptor through its slots: the 1- to 6-byte forms both ways,
// UCS-4 wide characters, the mapping slots and the per-conversion block.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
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

struct FormCase {
    unsigned int value;
    Bytes form;
};

// The boundaries of every form, and values the writer singles out for nothing.
const FormCase FORMS[] = {
    {0x00, {0x00}},
    {0x41, {0x41}},
    {0x7F, {0x7F}},
    {0x80, {0xC2, 0x80}},
    {0x7FF, {0xDF, 0xBF}},
    {0x800, {0xE0, 0xA0, 0x80}},
    {0x554A, {0xE5, 0x95, 0x8A}},
    {0xD800, {0xED, 0xA0, 0x80}},
    {0xFFFD, {0xEF, 0xBF, 0xBD}},
    {0xFFFE, {0xEF, 0xBF, 0xBE}},
    {0xFFFF, {0xEF, 0xBF, 0xBF}},
    {0x10000, {0xF0, 0x90, 0x80, 0x80}},
    {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
    {0x110000, {0xF4, 0x90, 0x80, 0x80}},
    {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
    {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
    {0x3FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
    {0x4000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
    {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
};

// Writes value with `room` bytes free, behind and before guard bytes.
struct Written {
    int result;
    int error;
    Bytes out;  // the room's bytes afterwards
};

Written write_utf8(unsigned int value, size_t room) {
    conv_state st{};
    Bytes buffer(room + 2, 0xEE);
    const int result = utf8_desc.output_char(&st, value, buffer.data() + 1, room);
    EXPECT_EQ(buffer.front(), 0xEE);
    EXPECT_EQ(buffer.back(), 0xEE);
    return {result, st._errno, Bytes(buffer.begin() + 1, buffer.end() - 1)};
}

TEST(Utf8Write, EveryFormFitsExactlyAndNeverInPart) {
    for (const FormCase &c : FORMS) {
        SCOPED_TRACE(testing::Message() << std::hex << "value 0x" << c.value);
        const Written exact = write_utf8(c.value, c.form.size());
        EXPECT_EQ(exact.result, static_cast<int>(c.form.size()));
        EXPECT_EQ(exact.error, 0);
        EXPECT_EQ(exact.out, c.form);
        const Written short_room = write_utf8(c.value, c.form.size() - 1);
        EXPECT_EQ(short_room.result, 0);
        EXPECT_EQ(short_room.error, E2BIG);
        EXPECT_EQ(short_room.out, Bytes(c.form.size() - 1, 0xEE));
    }
}

TEST(Utf8Write, ValuesWithoutAFormWriteNothingAndReportNothing) {
    for (const unsigned int value : {0x80000000u, 0xFFFFFFFFu}) {
        for (const size_t room : {0u, 6u}) {
            const Written w = write_utf8(value, room);
            EXPECT_EQ(w.result, 0);
            EXPECT_EQ(w.error, 0);
            EXPECT_EQ(w.out, Bytes(room, 0xEE));
        }
    }
}

TEST(Utf8Write, WideCharacterIsTheValueInHostOrder) {
    conv_state st{};
    unsigned char out[5] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(utf8_desc.output_wchar(&st, 0x554A, out + 1, 4), 4);
    unsigned int unit = 0;
    std::memcpy(&unit, out + 1, 4);
    EXPECT_EQ(unit, 0x554Au);
    EXPECT_EQ(st._errno, 0);
    EXPECT_EQ(utf8_desc.output_wchar(&st, 0x554A, out, 3), 0);
    EXPECT_EQ(st._errno, E2BIG);
    EXPECT_EQ(out[0], 0xEE);
}

class Utf8Read : public testing::TestWithParam<ReadCase> {};

TEST_P(Utf8Read, ConsumesAndReportsAsTheFormDemands) {
    icv_test::expect_read(utf8_desc, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Read,
    testing::Values(
        ReadCase{{0xE5, 0x95, 0x8A, 0x41}, 3, 0, 0x554A},
        ReadCase{{0xEF, 0xBF, 0xBE}, 3, 0, 0xFFFE},
        ReadCase{{0xF4, 0x8F, 0xBF, 0xBF}, 4, 0, 0x10FFFF},
        // Over-long forms are refused at their first byte: E0 80 80 is no NUL.
        ReadCase{{0xE0, 0x80, 0x80}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xE0, 0x9F, 0xBF}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xF0, 0x80, 0x80, 0x80}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xF0, 0x8F, 0xBF, 0xBF}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xC0, 0x80}, 1, EILSEQ, UNTOUCHED}, ReadCase{{0xC1, 0xBF}, 1, EILSEQ, UNTOUCHED},
        // Surrogates and values above U+10FFFF are no characters.
        ReadCase{{0xED, 0xA0, 0x80}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xED, 0xBF, 0xBF}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xF4, 0x90, 0x80, 0x80}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xF5, 0x80, 0x80, 0x80}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xF8, 0x88, 0x80, 0x80, 0x80}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0x80}, 1, EILSEQ, UNTOUCHED}, ReadCase{{0xBF, 0x41}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xFE}, 1, EILSEQ, UNTOUCHED}, ReadCase{{0xFF}, 1, EILSEQ, UNTOUCHED},
        // A broken form is the bytes before the one that broke it, which is
        // read again: the "A" after E4 is a character of its own.
        ReadCase{{0xE4, 0x41}, 1, EILSEQ, UNTOUCHED}, ReadCase{{0xC2, 0x41}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xE5, 0x95, 0xC0}, 2, EILSEQ, UNTOUCHED},
        ReadCase{{0xF0, 0x90, 0x80, 0x41}, 3, EILSEQ, UNTOUCHED},
        ReadCase{{0xE0, 0xA0, 0xE5}, 2, EILSEQ, UNTOUCHED},
        // A broken form is reported before a cut-off one.
        ReadCase{{0xF0, 0x41}, 1, EILSEQ, UNTOUCHED}, ReadCase{{0xE0, 0x80}, 1, EILSEQ, UNTOUCHED},
        ReadCase{{0xE5, 0x95}, 0, EINVAL, UNTOUCHED},
        ReadCase{{0xF4, 0x8F, 0xBF}, 0, EINVAL, UNTOUCHED},
        ReadCase{{0xE0, 0xA0}, 0, EINVAL, UNTOUCHED}, ReadCase{{0xC2}, 0, EINVAL, UNTOUCHED}));

// A lone first byte: ASCII is a character, a byte that starts a longer form
// is cut off, any other byte is illegal by itself.
TEST(Utf8Read, EveryFirstByteAlone) {
    for (unsigned int b = 0; b < 256; ++b) {
        const bool starts_form = (b >= 0xC2 && b <= 0xF4);
        conv_state st{};
        const unsigned char in[1] = {static_cast<unsigned char>(b)};
        unsigned int inc = UNTOUCHED;
        const size_t consumed = utf8_desc.read_char(&st, in, 1, &inc);
        if (b < 0x80) {
            EXPECT_EQ(consumed, 1u) << b;
            EXPECT_EQ(inc, b);
        } else {
            EXPECT_EQ(consumed, starts_form ? 0u : 1u) << b;
            EXPECT_EQ(st._errno, starts_form ? EINVAL : EILSEQ) << b;
            EXPECT_EQ(inc, UNTOUCHED);
        }
    }
}

bool is_scalar_value(unsigned long long v) { return v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF); }

// The form of a Unicode scalar value reads back as the value; the form of
// anything else (a surrogate, a value above U+10FFFF) is refused at its first
// byte.
TEST(Utf8Read, EveryFormReadsBackAsItsValue) {
    for (const FormCase &c : FORMS) {
        SCOPED_TRACE(testing::Message() << std::hex << "value 0x" << c.value);
        conv_state st{};
        unsigned int inc = UNTOUCHED;
        const bool scalar = is_scalar_value(c.value);
        EXPECT_EQ(utf8_desc.read_char(&st, c.form.data(), c.form.size(), &inc),
                  scalar ? c.form.size() : 1u);
        EXPECT_EQ(st._errno, scalar ? 0 : EILSEQ);
        EXPECT_EQ(inc, scalar ? c.value : UNTOUCHED);
    }
}

// The writer and the reader agree on every scalar value of a dense sample of
// the whole range, and the reader refuses every other form the writer makes.
TEST(Utf8Read, WriterAndReaderAgreeAcrossTheRange) {
    for (unsigned long long v = 0; v <= 0x7FFFFFFF; v += v < 0x20000 ? 1 : 0x3FF1) {
        unsigned char form[6];
        conv_state st{};
        const int len = utf8_desc.output_char(&st, static_cast<unsigned int>(v), form, 6);
        ASSERT_GT(len, 0) << v;
        unsigned int inc = UNTOUCHED;
        const size_t read = utf8_desc.read_char(&st, form, static_cast<size_t>(len), &inc);
        if (is_scalar_value(v)) {
            ASSERT_EQ(read, static_cast<size_t>(len));
            ASSERT_EQ(inc, v);
        } else {
            ASSERT_EQ(read, 1u) << v;
            ASSERT_EQ(st._errno, EILSEQ) << v;
            ASSERT_EQ(inc, UNTOUCHED) << v;
        }
    }
}

// Every two-byte start of a form: the reader takes both bytes, reports a
// cut-off form, or refuses the first byte alone, exactly as the shortest-form
// rules for the second byte say.
TEST(Utf8Read, EverySecondByteAfterEveryFirstByte) {
    for (unsigned int b0 = 0xC2; b0 <= 0xF4; ++b0) {
        for (unsigned int b1 = 0; b1 < 0x100; ++b1) {
            unsigned int low = 0x80, high = 0xBF;
            if (b0 == 0xE0) low = 0xA0;
            if (b0 == 0xED) high = 0x9F;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;
            const bool continues = b1 >= low && b1 <= high;
            const unsigned char in[2] = {static_cast<unsigned char>(b0),
                                         static_cast<unsigned char>(b1)};
            conv_state st{};
            unsigned int inc = UNTOUCHED;
            const size_t read = utf8_desc.read_char(&st, in, 2, &inc);
            SCOPED_TRACE(testing::Message() << std::hex << b0 << " " << b1);
            if (!continues) {
                EXPECT_EQ(read, 1u);
                EXPECT_EQ(st._errno, EILSEQ);
            } else if (b0 < 0xE0) {
                EXPECT_EQ(read, 2u);
                EXPECT_EQ(inc, (b0 & 0x1F) << 6 | (b1 & 0x3F));
            } else {
                EXPECT_EQ(read, 0u);
                EXPECT_EQ(st._errno, EINVAL);
            }
        }
    }
}

TEST(Utf8Read, WideCharacters) {
    const struct {
        unsigned int unit;
        int error;
        unsigned int inc;
    } cases[] = {{0x554A, 0, 0x554A},         {0, 0, 0},
                 {0xD800, 0, 0xD800},         {0x110000, 0, 0x110000},
                 {0xFFFFFFFF, 0, 0xFFFFFFFF}, {0xFFFE, EILSEQ, UNTOUCHED},
                 {0xFFFF, EILSEQ, UNTOUCHED}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "unit 0x" << c.unit);
        conv_state st{};
        unsigned char in[5] = {};
        std::memcpy(in + 1, &c.unit, 4);  // not aligned
        unsigned int inc = UNTOUCHED;
        EXPECT_EQ(utf8_desc.read_wchar(&st, in + 1, 4, &inc), 4u);
        EXPECT_EQ(st._errno, c.error);
        EXPECT_EQ(inc, c.inc);
    }
    for (const size_t available : {1u, 2u, 3u}) {
        conv_state st{};
        const unsigned char in[3] = {0x4A, 0x55, 0x00};
        unsigned int inc = UNTOUCHED;
        EXPECT_EQ(utf8_desc.read_wchar(&st, in, available, &inc), available);
        EXPECT_EQ(st._errno, EINVAL);
        EXPECT_EQ(inc, UNTOUCHED);
    }
}

TEST(Utf8Map, IncIsTheUcs4Value) {
    unsigned int ucs4[2] = {UNTOUCHED, UNTOUCHED};
    unsigned int len = UNTOUCHED;
    EXPECT_EQ(utf8_desc.inc_to_ucs4(ucs4, &len, 0x554A), 4);
    EXPECT_EQ(ucs4[0], 0x554Au);
    EXPECT_EQ(len, 4u);
    ucs4[0] = UNTOUCHED;
    len = UNTOUCHED;
    EXPECT_EQ(utf8_desc.inc_to_ucs4(ucs4, &len, 0xFFFFFFFF), -1);
    EXPECT_EQ(ucs4[0], UNTOUCHED);
    EXPECT_EQ(len, UNTOUCHED);
    EXPECT_EQ(ucs4[1], UNTOUCHED);

    for (const unsigned int value : {0xFFFDu, 0x41u, 0u, 0x10FFFFu, 0xFFFFFFFFu}) {
        const unsigned int in[2] = {value, 0x42};
        unsigned int inc = UNTOUCHED;
        EXPECT_EQ(utf8_desc.ucs4_to_inc(&inc, in, 4), 4);
        EXPECT_EQ(inc, value);
    }
}

TEST(Utf8Descriptor, ConstantsAndBlock) {
    ASSERT_EQ(utf8_desc.non_id_chars_len, 4u);
    EXPECT_EQ(utf8_desc.non_id_chars[0], 0xFFFDu);
    EXPECT_EQ(utf8_desc.non_id_prefix_len, 16u);
    EXPECT_EQ(utf8_desc.illegal_prefix_len, 16u);
    EXPECT_EQ(utf8_desc.non_id_prefix, gb2312_desc.non_id_prefix);
    EXPECT_EQ(utf8_desc.illegal_prefix, gb2312_desc.illegal_prefix);
    EXPECT_EQ(utf8_desc.save_udata, nullptr);
    EXPECT_EQ(utf8_desc.restore_udata, nullptr);
    EXPECT_EQ(utf8_desc.flush_output, nullptr);
    ASSERT_NE(utf8_desc.init_udata, nullptr);

    void *block = nullptr;
    ASSERT_EQ(utf8_desc.init_udata(&block), 1);
    ASSERT_NE(block, nullptr);
    const unsigned int words[2] = {0xFFFFFFFF, 0x12345678};
    std::memcpy(block, words, sizeof(words));
    void *const same = block;
    // A reset keeps the block and clears only the low 12 bits of its first word.
    EXPECT_EQ(utf8_desc.init_udata(&block), 1);
    EXPECT_EQ(block, same);
    unsigned int after[2] = {};
    std::memcpy(after, block, sizeof(after));
    EXPECT_EQ(after[0], 0xFFFFF000u);
    EXPECT_EQ(after[1], 0x12345678u);
    std::free(block);
}

}  // namespace
