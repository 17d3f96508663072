// UCS-4 and UTF-8 to GB2312-ICV through the C library's iconv(3): every
// character of the BMP as the C library's EUC-CN encoder writes it but for
// the seven cells, characters without a code giving EILSEQ, call for call the
// same as that encoder, //IGNORE, and the round trip of every GB2312 code.
#include <gtest/gtest.h>

#include <set>

#include "framework.h"
#include "samples.h"

namespace gconv_test {
namespace {

// SetUp's fatal assertion keeps the test body from running when the bridge can't be opened, so a
// wrong module path is reported once, with the path, instead of as a failure in every comparison.
class GconvReverse : public ::testing::Test {
  protected:
    void SetUp() override {
        const descriptor probe("GB2312-ICV", "WCHAR_T");
        ASSERT_TRUE(probe.ok()) << "GCONV_PATH=" << std::getenv("GCONV_PATH");
    }
};

std::string ucs4_of(std::uint32_t c) {
    std::string s;
    append_ucs4(s, c);
    return s;
}

// Does no range check: a surrogate would come out as three bytes that aren't valid UTF-8, so the
// caller filters those first. U+4F60 takes the three-byte branch: its bits split into 4, 3D and
// 20, giving E4 BD A0.
std::string utf8_of(std::uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

// UTF-8 text with a stray continuation byte or 0xFF now and then.
std::string random_utf8(std::mt19937 &rng, std::size_t characters) {
    std::string s;
    // Counts draws rather than characters written: a surrogate or a value above 10FFFF adds
    // nothing, so the text can hold fewer.
    while (characters-- > 0) {
        const std::uint32_t c = random_character(rng);
        // About one draw in fifty is replaced by a byte that can't start a character.
        if (rng() % 50 == 0)
            s += rng() % 2 == 0 ? '\x80' : '\xFF';
        else if (c < 0x110000 && (c < 0xD800 || c > 0xDFFF))
            s += utf8_of(c);
    }
    return s;
}

TEST_F(GconvReverse, EveryBmpCharacterAsTheLibrarysEucCnButTheSevenCells) {
    const descriptor bridge("GB2312-ICV", "WCHAR_T");
    const descriptor library("EUC-CN", "WCHAR_T");
    std::set<std::uint32_t> differing;
    std::size_t convertible = 0;
    for (std::uint32_t c = 0; c < 0x10000; ++c) {
        const call_result ours = convert_all(bridge, ucs4_of(c));
        const call_result theirs = convert_all(library, ucs4_of(c));
        if (ours.value == failed) {
            // Each character is converted alone, so a refusal must leave its four bytes unread.
            ASSERT_EQ(ours.error, EILSEQ) << std::hex << c;
            ASSERT_EQ(ours.consumed, 0u) << std::hex << c;
        } else {
            ++convertible;
        }
        // Collects any difference, be it in result, error, bytes consumed or output. The loop at
        // the end checks one way only: a character listed as differing that converts alike goes
        // unnoticed.
        if (ours != theirs) differing.insert(c);
    }
    // The table, ASCII with NUL, D7FA-D7FE, and the one-way U+30FB and U+2015.
    EXPECT_EQ(convertible, 7445u + 128u + 5u + 2u);
    for (const std::uint32_t c : differing)
        EXPECT_TRUE(is_differing_character(c)) << "U+" << std::hex << c;
}

TEST_F(GconvReverse, FromUcs4CallForCallLikeTheLibrarysEucCn) {
    const descriptor bridge("GB2312-ICV", "WCHAR_T");
    const descriptor library("EUC-CN", "WCHAR_T");
    // The fixed seed gives the same texts on every run. The helper draws from the same generator,
    // so an extra draw anywhere changes all later texts.
    std::mt19937 rng(4);
    for (int text = 0; text < 300; ++text) {
        const std::string in = random_ucs4(rng, 20 + rng() % 300);
        expect_same_calls(through(bridge), through(library), in, skip_ucs4, rng, 48, 16);
        // A fatal assertion inside a helper returns only from that helper, so the test has to stop
        // itself.
        if (HasFatalFailure()) return;
    }
}

TEST_F(GconvReverse, FromUtf8CallForCallLikeTheLibrarysEucCn) {
    const descriptor bridge("GB2312-ICV", "UTF-8");
    const descriptor library("EUC-CN", "UTF-8");
    std::mt19937 rng(8);
    for (int text = 0; text < 300; ++text) {
        const std::string in = random_utf8(rng, 20 + rng() % 300);
        expect_same_calls(through(bridge), through(library), in, skip_byte, rng, 48, 16);
        if (HasFatalFailure()) return;
    }
    // Far longer texts with larger limits, run on the same two descriptors.
    for (int text = 0; text < 10; ++text) {
        const std::string in = random_utf8(rng, 30000);
        expect_same_calls(through(bridge), through(library), in, skip_byte, rng, 30000, 20000);
        if (HasFatalFailure()) return;
    }
}

TEST_F(GconvReverse, IgnoreCallForCallLikeTheLibrarysEucCn) {
    const descriptor bridge("GB2312-ICV//IGNORE", "WCHAR_T");
    const descriptor library("EUC-CN//IGNORE", "WCHAR_T");
    std::mt19937 rng(12);
    for (int text = 0; text < 300; ++text) {
        const std::string in = random_ucs4(rng, 20 + rng() % 300);
        expect_same_calls(through(bridge), through(library), in, skip_ucs4, rng, 48, 16);
        if (HasFatalFailure()) return;
    }
}

// The framework's transliteration is its own, internal: //TRANSLIT changes
// nothing, and a character GB2312 lacks still stops the call.
TEST_F(GconvReverse, TranslitStillStopsAtWhatGb2312Lacks) {
    const descriptor bridge("GB2312-ICV//TRANSLIT", "UTF-8");
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the b would become part of \xAC.
    const call_result r = convert_all(bridge,
                                      "a\xE2\x82\xAC"
                                      "b");
    EXPECT_EQ(r.value, failed);
    EXPECT_EQ(r.error, EILSEQ);
    // Only the a counts as read: the call stops in front of the three bytes of U+20AC and never
    // reaches the b.
    EXPECT_EQ(r.consumed, 1u);
    EXPECT_EQ(r.out, "a");
}

TEST_F(GconvReverse, EveryCodeGoesThereAndBack) {
    const descriptor forward("UTF-8", "GB2312-ICV");
    const descriptor reverse("GB2312-ICV", "UTF-8");
    std::string all;
    // Starts at 1, leaving out NUL, hence 127 single bytes in the size below.
    for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
    for (unsigned lead = 0xA1; lead <= 0xF7; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
            // Tries 87 × 94 = 8178 pairs one at a time and keeps those that convert, so unassigned
            // cells don't stop the whole text later. The 7450 kept pairs and the single bytes make
            // 15027 bytes.
            if (convert_all(forward, pair).value != failed) all += pair;
        }
    }
    EXPECT_EQ(all.size(), 127u + 2u * (7445u + 5u));
    const call_result utf8 = convert_all(forward, all);
    ASSERT_EQ(utf8.value, 0u);
    const call_result back = convert_all(reverse, utf8.out);
    EXPECT_EQ(back.value, 0u);
    // Would fail if two codes shared a character, since the way back can write only one of them.
    EXPECT_EQ(back.out, all);
}

}  // namespace
}  // namespace gconv_test
