// Round trips through the GB family's pairs of modules: every code that is
// the one its character is written as comes back as itself, so the codes
// that do not are exactly the one-way ones; every Unicode scalar value comes
// back through GB18030 but the 18 private-use values of 2005, and every value
// GBK has a code for comes back through GBK.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bytes.h"
#include "gb_family_modules.h"
#include "utf8_reference.h"

namespace {

using gb_family_test::pair_conversion;

struct family_pairs {
    pair_conversion decode;
    pair_conversion encode;
    explicit family_pairs(const std::string &name)
        : decode(name + "%UTF-8"), encode("UTF-8%" + name) {}
};

// The codes among `codes` that decode to a character which is written as
// another code.
std::vector<std::string> codes_not_coming_back(family_pairs &pairs,
                                               const std::vector<std::string> &codes) {
    std::vector<std::string> one_way;
    for (const std::string &code : codes) {
        const std::optional<std::string> utf8 = pairs.decode.convert(code);
        if (!utf8) continue;
        const std::optional<std::string> back = pairs.encode.convert(*utf8);
        if (back != code) one_way.push_back(icv_test::to_hex(code));
    }
    return one_way;
}

std::vector<std::string> every_one_and_two_byte_code() {
    std::vector<std::string> codes;
    for (unsigned int b = 0; b < 0x100; ++b) codes.emplace_back(1, static_cast<char>(b));
    for (unsigned int lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned int trail = 0x40; trail <= 0xFE; ++trail)
            codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    return codes;
}

std::vector<std::string> every_four_byte_code() {
    std::vector<std::string> codes;
    for (unsigned int b1 = 0x81; b1 <= 0xFE; ++b1)
        for (unsigned int b2 = 0x30; b2 <= 0x39; ++b2)
            for (unsigned int b3 = 0x81; b3 <= 0xFE; ++b3)
                for (unsigned int b4 = 0x30; b4 <= 0x39; ++b4)
                    codes.push_back({static_cast<char>(b1), static_cast<char>(b2),
                                     static_cast<char>(b3), static_cast<char>(b4)});
    return codes;
}

TEST(GbFamilyRoundTrips, EveryGbkCodeComesBack) {
    family_pairs gbk("GBK");
    ASSERT_TRUE(gbk.decode.opened() && gbk.encode.opened());
    EXPECT_EQ(codes_not_coming_back(gbk, every_one_and_two_byte_code()),
              std::vector<std::string>{});
}

// The one-way codes of GB18030 are the 18 four-byte codes of 2005 for the
// characters the 2022 revision gave two-byte codes.
TEST(GbFamilyRoundTrips, EveryGb18030CodeComesBackButTheFourByteCodesOf2005) {
    family_pairs gb18030("GB18030");
    ASSERT_TRUE(gb18030.decode.opened() && gb18030.encode.opened());
    EXPECT_EQ(codes_not_coming_back(gb18030, every_one_and_two_byte_code()),
              std::vector<std::string>{});
    // U+FE10-U+FE19 from 84 31 82 36 on, U+9FB4-U+9FBB from 82 35 90 37 on.
    const std::vector<std::string> of_2005 = {
        "84 31 82 36", "84 31 82 37", "84 31 82 38", "84 31 82 39", "84 31 83 30", "84 31 83 31",
        "84 31 83 32", "84 31 83 33", "84 31 83 34", "84 31 83 35", "82 35 90 37", "82 35 90 38",
        "82 35 90 39", "82 35 91 30", "82 35 91 31", "82 35 91 32", "82 35 91 33", "82 35 91 34"};
    std::vector<std::string> one_way = codes_not_coming_back(gb18030, every_four_byte_code());
    EXPECT_EQ(std::set<std::string>(one_way.begin(), one_way.end()),
              std::set<std::string>(of_2005.begin(), of_2005.end()));
    EXPECT_EQ(one_way.size(), of_2005.size());
}

// The values among `first`..`last` that do not come back through the pairs,
// and those the encoding has no code for.
struct value_trips {
    std::vector<unsigned int> not_back;
    std::vector<unsigned int> without_code;
};

value_trips trip_values(family_pairs &pairs, unsigned int first, unsigned int last) {
    value_trips trips;
    for (unsigned int v = first; v <= last; ++v) {
        if (v >= 0xD800 && v <= 0xDFFF) continue;
        const std::string utf8 = icv_test::utf8_form(v);
        const std::optional<std::string> code = pairs.encode.convert(utf8);
        if (!code) {
            trips.without_code.push_back(v);
            continue;
        }
        if (pairs.decode.convert(*code) != utf8) trips.not_back.push_back(v);
    }
    return trips;
}

TEST(GbFamilyRoundTrips, EveryScalarValueComesBackThroughGb18030ButThePrivateUseOf2005) {
    family_pairs gb18030("GB18030");
    ASSERT_TRUE(gb18030.decode.opened() && gb18030.encode.opened());
    const value_trips trips = trip_values(gb18030, 0, 0x10FFFF);
    EXPECT_EQ(trips.without_code, std::vector<unsigned int>{});
    const std::vector<unsigned int> private_use_of_2005 = {
        0xE78D, 0xE78E, 0xE78F, 0xE790, 0xE791, 0xE792, 0xE793, 0xE794, 0xE795,
        0xE796, 0xE81E, 0xE826, 0xE82B, 0xE82C, 0xE832, 0xE843, 0xE854, 0xE864};
    EXPECT_EQ(trips.not_back, private_use_of_2005);
}

// GBK: every value it has a code for comes back, and it has one for each
// of the 21,791 two-byte characters of the C library's GBK, D7FA-D7FE, the
// euro sign and ASCII.
TEST(GbFamilyRoundTrips, EveryValueWithAGbkCodeComesBack) {
    family_pairs gbk("GBK");
    ASSERT_TRUE(gbk.decode.opened() && gbk.encode.opened());
    const value_trips trips = trip_values(gbk, 0, 0xFFFF);
    EXPECT_EQ(trips.not_back, std::vector<unsigned int>{});
    EXPECT_EQ(0x10000 - 0x800 - trips.without_code.size(), 21791u + 5 + 1 + 0x80);
}

}  // namespace
