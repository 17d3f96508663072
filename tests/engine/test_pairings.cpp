// Every pairing of the two descriptors, in bytes and in wide characters,
// converted through the engine on records opened directly with
// _generic_iconv_open, as another binding built on the engine would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "GB2312.h"
#include "UTF-8.h"
#include "call.h"
#include "generic_iconv.h"
#include "record.h"

namespace {

using Bytes = std::vector<unsigned char>;
using icv_test::call_result;
using icv_test::FAILED;
using icv_test::record;

// 32-bit units in the host's byte order, as the wide forms hold them.
Bytes units(std::initializer_list<unsigned int> values) {
    Bytes b(values.size() * 4);
    size_t at = 0;
    for (const unsigned int v : values) {
        std::memcpy(b.data() + at, &v, 4);
        at += 4;
    }
    return b;
}

struct Pairing {
    std::string name;
    const encoding_desc *from;
    const encoding_desc *to;
    int from_wchar;
    int to_wchar;
    Bytes input;
    Bytes expected;
    size_t irreversible;  // the successful call's result
};

void PrintTo(const Pairing &c, std::ostream *os) { *os << c.name; }

std::string text(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

call_result convert_once(const record &rec, const std::string &input, size_t room) {
    return icv_test::convert(rec.cd(), input, room);
}

// Feeds the input at most in_step new bytes at a time, into output buffers of
// `room` bytes, as a caller resuming after E2BIG and EINVAL does.
std::string convert_in_pieces(const record &rec, const std::string &input, size_t in_step,
                              size_t room) {
    std::string out;
    size_t offset = 0, end = 0;
    for (int calls = 0; offset < input.size(); ++calls) {
        if (calls > 100000) {
            ADD_FAILURE() << "no progress";
            break;
        }
        end = std::min(input.size(), std::max(end, offset) + in_step);
        const call_result c = convert_once(rec, input.substr(offset, end - offset), room);
        out += c.out;
        offset += c.consumed;
        if (c.ret != FAILED) continue;
        if (c.err == E2BIG || (c.err == EINVAL && end < input.size())) continue;
        ADD_FAILURE() << "errno " << c.err << " at input offset " << offset;
        break;
    }
    return out;
}

std::vector<Pairing> pairings() {
    const Bytes gb = {0xB0, 0xA1, 0x41, 0xA1, 0xA4, 0x00, 0xD7, 0xFE, 0xA3, 0xC1, 0xF7, 0xFE};
    const Bytes utf8 = {0xE5, 0x95, 0x8A, 0x41, 0xC2, 0xB7, 0x00, 0xEE,
                        0xA0, 0x94, 0xEF, 0xBC, 0xA1, 0xE9, 0xBD, 0x84};
    // The same characters as zh_CN.EUC wide characters.
    const auto zh = [](unsigned int lead, unsigned int trail) {
        return 0x30000000u + (lead - 0x80) * 0x80 + (trail - 0x80);
    };
    const Bytes zh_wide = units(
        {zh(0xB0, 0xA1), 0x41, zh(0xA1, 0xA4), 0, zh(0xD7, 0xFE), zh(0xA3, 0xC1), zh(0xF7, 0xFE)});
    // U+554A A U+00B7 NUL U+E814 U+FF21 U+9F44
    const Bytes ucs4 = units({0x554A, 0x41, 0xB7, 0, 0xE814, 0xFF21, 0x9F44});
    // U+20AC has no GB2312 code: the target's "?" stands for its 3 bytes.
    const Bytes utf8_unconvertible = {0x41, 0xE2, 0x82, 0xAC, 0x42};
    // Only UTF-8 forms, of every length the reader takes, U+10FFFF the last.
    const Bytes utf8_forms = {0x7F, 0xDF, 0xBF, 0xEF, 0xBF, 0xBD, 0xF0,
                              0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF};
    return {
        {"Gb2312ToUtf8", &gb2312_desc, &utf8_desc, 0, 0, gb, utf8, 0},
        {"Utf8ToGb2312", &utf8_desc, &gb2312_desc, 0, 0, utf8, gb, 0},
        {"Utf8ToGb2312Unconvertible",
         &utf8_desc,
         &gb2312_desc,
         0,
         0,
         utf8_unconvertible,
         {0x41, 0x3F, 0x42},
         3},
        // Same descriptor: codes pass unchanged.
        {"Gb2312ToGb2312", &gb2312_desc, &gb2312_desc, 0, 0, gb, gb, 0},
        {"Utf8ToUtf8", &utf8_desc, &utf8_desc, 0, 0, utf8_forms, utf8_forms, 0},
        {"Gb2312WideToUtf8", &gb2312_desc, &utf8_desc, 1, 0, zh_wide, utf8, 0},
        {"Utf8ToGb2312Wide", &utf8_desc, &gb2312_desc, 0, 1, utf8, zh_wide, 0},
        {"Gb2312ToUtf8Wide", &gb2312_desc, &utf8_desc, 0, 1, gb, ucs4, 0},
        {"Utf8WideToGb2312", &utf8_desc, &gb2312_desc, 1, 0, ucs4, gb, 0},
        {"Gb2312ToGb2312Wide", &gb2312_desc, &gb2312_desc, 0, 1, gb, zh_wide, 0},
        {"Gb2312WideToGb2312", &gb2312_desc, &gb2312_desc, 1, 0, zh_wide, gb, 0},
        {"Utf8WideToUtf8", &utf8_desc, &utf8_desc, 1, 0, ucs4, utf8, 0},
        {"Utf8ToUtf8Wide", &utf8_desc, &utf8_desc, 0, 1, utf8, ucs4, 0},
    };
}

class Pairings : public testing::TestWithParam<Pairing> {
  protected:
    void open(record &rec) {
        rec.state()->from_wchar = GetParam().from_wchar;
        rec.state()->to_wchar = GetParam().to_wchar;
        ASSERT_TRUE(rec.open());
    }
};

TEST_P(Pairings, ConvertsInOneCall) {
    const Pairing &p = GetParam();
    record rec(p.from, p.to);
    ASSERT_NO_FATAL_FAILURE(open(rec));
    const call_result c = convert_once(rec, text(p.input), 4096);
    EXPECT_EQ(c.ret, p.irreversible);
    EXPECT_EQ(c.err, 0);
    EXPECT_EQ(c.consumed, p.input.size());
    EXPECT_EQ(c.out, text(p.expected));
}

// Any split of the input and of the output room gives the one-call result.
TEST_P(Pairings, ConvertsInAnySplit) {
    const Pairing &p = GetParam();
    const size_t widest = p.to_wchar ? 4 : 6;
    for (size_t in_step = 1; in_step <= 7; ++in_step) {
        for (size_t room = widest; room <= widest + 3; ++room) {
            SCOPED_TRACE(testing::Message() << "input step " << in_step << ", room " << room);
            record rec(p.from, p.to);
            ASSERT_NO_FATAL_FAILURE(open(rec));
            EXPECT_EQ(convert_in_pieces(rec, text(p.input), in_step, room), text(p.expected));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Every, Pairings, testing::ValuesIn(pairings()),
                         [](const testing::TestParamInfo<Pairing> &param) {
                             return param.param.name;
                         });

// ASCII and every assigned GB2312 cell, each once.
Bytes every_gb2312_character() {
    Bytes all;
    for (unsigned int b = 0; b < 0x80; ++b) all.push_back(static_cast<unsigned char>(b));
    for (unsigned int lead = 0xA1; lead <= 0xF7; ++lead) {
        for (unsigned int trail = 0xA1; trail <= 0xFE; ++trail) {
            unsigned int ucs4[8];
            unsigned int len = 0;
            if (gb2312_desc.inc_to_ucs4(ucs4, &len, lead << 8 | trail) <= 0) continue;
            all.push_back(static_cast<unsigned char>(lead));
            all.push_back(static_cast<unsigned char>(trail));
        }
    }
    return all;
}

TEST(PairingRoundTrip, EveryCellThroughUtf8AndBack) {
    const Bytes gb = every_gb2312_character();
    ASSERT_EQ(gb.size(), 0x80 + 7450 * 2u);
    record to_utf8(&gb2312_desc, &utf8_desc);
    ASSERT_TRUE(to_utf8.open());
    const call_result utf8 = convert_once(to_utf8, text(gb), gb.size() * 2);
    ASSERT_EQ(utf8.ret, 0u);
    ASSERT_EQ(utf8.consumed, gb.size());
    record back(&utf8_desc, &gb2312_desc);
    ASSERT_TRUE(back.open());
    const call_result round = convert_once(back, utf8.out, gb.size());
    EXPECT_EQ(round.ret, 0u);
    EXPECT_EQ(round.consumed, utf8.out.size());
    EXPECT_TRUE(round.out == text(gb)) << "the round trip changed the text";
}

}  // namespace
