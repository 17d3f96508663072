// The pair UTF-8 to GB2312's run converter, held to the per-character step
// byte for byte: every output room and input length of texts with illegal,
// unconvertible and cut-off input, every first byte of a form with every
// second byte, and reads and writes that stay within the lengths given (the
// buffers here are exactly as long as the lengths, for AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "encoding_constants.h"
#include "encoding_operations.h"
#include "generic_iconv.h"
#include "rng.h"
#include "utf8_form.h"
#include "utf8_gb2312_run.h"

namespace {

constexpr unsigned char CANARY = 0xA5;

// The per-character step's answer: the plain characters that begin the text
// and fit in room, each read, mapped and written one at a time by the
// module's descriptor slots.
run_extent model_run(const std::string &text, size_t room, std::string &out) {
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    conv_state st{};
    run_extent done{0, 0};
    out.clear();
    while (done.read < text.size() && done.written < room) {
        st._errno = 0;
        unsigned int inc = NO_CHARACTER;
        const size_t length =
            utf8_desc.read_char(&st, in + done.read, text.size() - done.read, &inc);
        if (st._errno != 0 || inc == NO_CHARACTER) break;
        unsigned int ucs4[8];
        unsigned int ucs4_len = 0;
        if (utf8_desc.inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0) break;
        unsigned int code = 0;
        if (gb2312_desc.ucs4_to_inc(&code, ucs4, ucs4_len) != sizeof code) break;
        unsigned char bytes[4];
        const int written =
            gb2312_desc.output_char(&st, code, bytes, std::min(room - done.written, sizeof bytes));
        if (st._errno != 0 || written <= 0) break;
        out.append(reinterpret_cast<const char *>(bytes), static_cast<size_t>(written));
        done.read += length;
        done.written += static_cast<size_t>(written);
    }
    return done;
}

// Converts text (held in a buffer of exactly its size) into exactly room
// bytes, and checks the result against the model: the same extent, the same
// bytes, and every byte of the room past the run untouched; with the run
// converter the module takes and with the one for processors without SSE2.
void expect_run_as_model(const std::string &text, size_t room) {
    std::string expected;
    const run_extent want = model_run(text, room, expected);
    for (const auto convert : {convert_utf8_gb2312_run, convert_utf8_gb2312_run_portable}) {
        const std::vector<unsigned char> in(text.begin(), text.end());
        std::vector<unsigned char> out(room, CANARY);
        const run_extent got = convert(in.data(), in.size(), out.data(), room);
        ASSERT_EQ(got.read, want.read);
        ASSERT_EQ(got.written, want.written);
        ASSERT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got.written)),
                  expected);
        for (size_t i = got.written; i < room; ++i) ASSERT_EQ(out[i], CANARY) << "scratch at " << i;
    }
}

// Forms of every length with and without a GB2312 code, and every way a run
// ends: over-long forms, surrogates, bytes that start nothing, a broken
// continuation, four-byte forms legal and not; a text cut anywhere also cuts
// forms off.
const char *const RUN_PIECES[] = {
    "\xE5\x95\x8A" /* U+554A, B0A1 */,
    "\xC3\xA9" /* U+00E9, A8A6 */,
    "\xCE\xB1" /* U+03B1, A6C1 */,
    "\xE9\xBD\x84" /* U+9F44, F7FE */,
    "\xE3\x80\x80" /* U+3000, A1A1 */,
    "a",
    "Z ",
    "\x00",
    "0123456789abcdefghijklmnopqrstuvwxyz0123456789",
    "\xC3\xBF" /* U+00FF, no code */,
    "\xE4\xB8\x82" /* U+4E02, no code */,
    "\xEF\xBF\xBF" /* U+FFFF */,
    "\xED\x9F\xBF" /* U+D7FF */,
    "\xED\xA0\x80" /* a surrogate */,
    "\xE0\x9F\xBF" /* over-long */,
    "\xE0\x83\xA9" /* U+00E9 over-long */,
    "\xC1\xA9" /* 'i' over-long */,
    "\xC0\x80",
    "\xC1\xBF",
    "\x80",
    "\xFF",
    "\xE5\x41\x8A",
    "\xE5\x95\x41",
    "\xC3\x41",
    "\xF0\x9F\x98\x80" /* U+1F600 */,
    "\xF4\x90\x80\x80" /* above U+10FFFF */,
    "\xF5\x80\x80\x80",
};
constexpr size_t CONVERTIBLE_PIECES = 5;  // the first ones, repeated to make long runs

std::string random_text(std::uint64_t seed) {
    icv_test::rng random(seed);
    std::string text;
    const size_t pieces = 1 + random.below(30);
    for (size_t i = 0; i < pieces; ++i) {
        const size_t pick = random.below(std::size(RUN_PIECES));
        const size_t repeat = pick < CONVERTIBLE_PIECES ? 1 + random.below(20) : 1;
        const std::string piece = pick == 7 ? std::string(1, '\0') : RUN_PIECES[pick];
        for (size_t r = 0; r < repeat; ++r) text += piece;
    }
    return text;
}

TEST(Utf8Gb2312Run, EveryOutputRoomAndInputLength) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        const std::string text = random_text(seed);
        // Every room for the whole text; the shortest rooms and an ample one
        // for every head of it.
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            const std::string head = text.substr(0, cut);
            const size_t ample = head.size() + 2;
            for (size_t room = 0; room <= ample; ++room) {
                if (room >= 8 && room != ample && cut != text.size()) continue;
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " cut " << cut << " room " << room);
                expect_run_as_model(head, room);
            }
        }
    }
}

// The run takes three-byte forms four at a time: a run of them of every
// length up to three blocks, then each kind of form or byte that ends it,
// and a block's worth after it, so that each stands at every place of a
// block, with every room up to an ample one.
TEST(Utf8Gb2312Run, EveryPlaceOfAStopInABlockOfFour) {
    const char *const stops[] = {
        "\xE4\xB8\x82" /* U+4E02, no code */,
        "\xED\xA0\x80" /* a surrogate */,
        "\xE0\x9F\xBF" /* over-long */,
        "\xE0\xA0\x80" /* U+0800, no code */,
        "\xC3\xA9" /* U+00E9, A8A6 */,
        "\xF0\x9F\x98\x80" /* U+1F600 */,
        "a",
        "\xE5\x41\x8A",
        "\xE5\x95\x41",
        "\xE5\x95" /* cut off */,
        "\x80",
    };
    for (size_t forms = 0; forms <= 12; ++forms) {
        std::string run;
        for (size_t i = 0; i < forms; ++i) run += i % 2 == 0 ? "\xE5\x95\x8A" : "\xE9\xBD\x84";
        for (const char *stop : stops) {
            const std::string text =
                run + stop + "\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80\xE3\x80\x80";
            SCOPED_TRACE(testing::Message()
                         << forms << " forms before " << testing::PrintToString(std::string(stop)));
            for (size_t room = 1; room <= text.size(); ++room) expect_run_as_model(text, room);
        }
    }
}

// An ASCII run that ends within a word or a block is stored in pieces by
// the bits of its length: every length up to beyond two blocks, ended by a
// form the run takes and by one it leaves, in every room.
TEST(Utf8Gb2312Run, EveryLengthOfAnAsciiRun) {
    for (size_t length = 1; length <= 40; ++length) {
        std::string run;
        for (size_t i = 0; i < length; ++i) run += static_cast<char>(i % 2 == 0 ? 'a' + i % 26 : i);
        for (const char *stop : {"\xE5\x95\x8A", "\xE4\xB8\x82", "\x80"}) {
            const std::string text = run + stop + "0123456789abcdef0123";
            SCOPED_TRACE(testing::Message() << length << " bytes of ASCII");
            for (size_t room = 1; room <= text.size(); ++room) expect_run_as_model(text, room);
        }
    }
}

// Every first byte from 0x80 up with every second byte, and a third and
// fourth from each class of byte (ASCII, the continuation ranges that decide
// over-long forms, surrogates and the top of the code space, and bytes that
// continue nothing); at the end of the text and before more, with room for
// one character and ample room.
TEST(Utf8Gb2312Run, EveryFirstAndSecondByte) {
    const std::vector<unsigned char> later_bytes = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                                    0x9F, 0xA0, 0xBF, 0xC0, 0xE5, 0xFF};
    const auto later_bytes_of = [](unsigned char b) { return std::vector<unsigned char>{b}; };
    for (unsigned first = 0x80; first <= 0xFF; ++first) {
        for (unsigned second = 0; second <= 0xFF; ++second) {
            // The third byte matters only after a first byte of a longer form.
            for (const unsigned char third : first < 0xE0 ? later_bytes_of(0x80) : later_bytes) {
                std::string text{static_cast<char>(first), static_cast<char>(second),
                                 static_cast<char>(third), static_cast<char>(0x80)};
                SCOPED_TRACE(testing::Message() << std::hex << "bytes " << first << " " << second
                                                << " " << int{third});
                for (const size_t room : {size_t{1}, size_t{2}, size_t{8}}) {
                    expect_run_as_model(text.substr(0, 2), room);
                    expect_run_as_model(text.substr(0, 3), room);
                    expect_run_as_model(text + "ab", room);
                }
            }
        }
    }
}

// Every value from U+0080 to U+FFFF in its form, between ASCII, so that the
// run must convert each it has a code for and stop exactly at the others.
TEST(Utf8Gb2312Run, EveryTwoAndThreeByteValue) {
    size_t converted = 0;
    for (unsigned int value = 0x80; value <= 0xFFFF; ++value) {
        std::string text = "a";
        if (value < 0x800) {
            text += static_cast<char>(0xC0 | value >> 6);
        } else {
            text += static_cast<char>(0xE0 | value >> 12);
            text += static_cast<char>(0x80 | (value >> 6 & 0x3F));
        }
        text += static_cast<char>(0x80 | (value & 0x3F));
        text += "b";
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << value);
        for (const size_t room : {size_t{2}, size_t{3}, size_t{4}}) expect_run_as_model(text, room);
        std::string out;
        converted += model_run(text, 4, out).read == text.size() ? 1 : 0;
    }
    // Every value with a cell or a one-way fallback.
    EXPECT_EQ(converted, 7452u);
}

// The straight reading of two- and three-byte forms, which the run and the
// UTF-8 reader share, finds exactly what reading byte by byte finds: the
// same value, length and error for every first and second byte with a third
// and fourth of each class, at every length of input up to four.
TEST(Utf8Form, TheStraightReadingFindsWhatTheBytewiseOneFinds) {
    const unsigned char later_bytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                         0x9F, 0xA0, 0xBF, 0xC0, 0xE5, 0xFF};
    for (unsigned first = 0; first <= 0xFF; ++first) {
        for (unsigned second = 0; second <= 0xFF; ++second) {
            for (const unsigned char third : later_bytes) {
                for (const unsigned char fourth : {0x80, 0x41}) {
                    const unsigned char in[] = {static_cast<unsigned char>(first),
                                                static_cast<unsigned char>(second), third, fourth};
                    for (size_t left = 1; left <= std::size(in); ++left) {
                        const utf8_decoded bytewise = decode_utf8_bytewise(in, left);
                        const utf8_decoded straight = decode_utf8(in, left);
                        ASSERT_EQ(straight.value, bytewise.value) << first << " " << second;
                        ASSERT_EQ(straight.length, bytewise.length) << first << " " << second;
                        ASSERT_EQ(straight.error, bytewise.error) << first << " " << second;
                        const utf8_decoded short_form = decode_utf8_two_or_three(in, left);
                        if (short_form.length == 0) continue;
                        ASSERT_EQ(short_form.value, bytewise.value);
                        ASSERT_EQ(short_form.length, bytewise.length);
                        ASSERT_EQ(bytewise.error, 0);
                    }
                }
            }
        }
    }
}

}  // namespace
