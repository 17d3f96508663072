// The pair's run converter and the ASCII kernels it takes, held to the
// per-character conversion byte for byte: every kernel at every length and
// stop position, every cell of the pair table against the C library, every
// output room, and reads and writes that stay within the lengths given (the
// buffers here are exactly as long as the lengths, for AddressSanitizer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "ascii_run.h"
#include "call.h"
#include "gb2312_reference.h"
#include "gb2312_table.h"
#include "gb2312_utf8_run.h"
#include "generic_iconv.h"
#include "policy_cases.h"
#include "rng.h"

namespace {

constexpr unsigned char CANARY = 0xA5;

const ascii_kernel ALL_KERNELS[] = {ascii_kernel::portable, ascii_kernel::sse2, ascii_kernel::avx2,
                                    ascii_kernel::avx512};
const nul_byte NUL_MODES[] = {nul_byte::ordinary, nul_byte::ends_run};

const char *kernel_name(ascii_kernel kernel) {
    switch (kernel) {
        case ascii_kernel::portable:
            return "portable";
        case ascii_kernel::sse2:
            return "sse2";
        case ascii_kernel::avx2:
            return "avx2";
        case ascii_kernel::avx512:
            return "avx512";
    }
    return "?";
}

bool ends_run(unsigned char b, nul_byte nul) {
    return b >= 0x80 || (b == 0 && nul == nul_byte::ends_run);
}

// A length of ASCII that cycles through every byte value below 0x80, NUL
// included, with `stop` put at `at` when at < len.
std::vector<unsigned char> ascii_with_stop(size_t len, size_t at, unsigned char stop,
                                           nul_byte nul) {
    std::vector<unsigned char> in(len);
    for (size_t i = 0; i < len; ++i) {
        auto b = static_cast<unsigned char>((i * 37 + 11) & 0x7F);
        if (b == 0 && nul == nul_byte::ends_run) b = 'x';
        in[i] = b;
    }
    if (at < len) in[at] = stop;
    return in;
}

TEST(AsciiKernels, EveryLengthAndStopPositionCopiesExactlyTheRun) {
    for (ascii_kernel kernel : ALL_KERNELS) {
        if (!ascii_kernel_available(kernel)) continue;
        for (nul_byte nul : NUL_MODES) {
            for (size_t len = 0; len <= 100; ++len) {  // three blocks of 32 and a tail
                for (size_t at = 0; at <= len; ++at) {
                    // The kinds of stop byte take turns by position; NUL at every one.
                    const unsigned char high = (at % 3 == 0) ? 0x80 : (at % 3 == 1) ? 0xFF : 0xB0;
                    for (unsigned char stop : {high, static_cast<unsigned char>(0x00)}) {
                        SCOPED_TRACE(testing::Message()
                                     << kernel_name(kernel) << " nul "
                                     << (nul == nul_byte::ordinary ? "ordinary" : "ends") << " len "
                                     << len << " stop " << int{stop} << " at " << at);
                        const std::vector<unsigned char> in = ascii_with_stop(len, at, stop, nul);
                        size_t expected = 0;
                        while (expected < len && !ends_run(in[expected], nul)) ++expected;
                        std::vector<unsigned char> out(len, CANARY);
                        const size_t got =
                            copy_ascii_run_with(kernel, in.data(), out.data(), len, nul);
                        ASSERT_EQ(got, expected);
                        ASSERT_TRUE(std::equal(in.begin(), in.begin() + expected, out.begin()));
                        for (size_t i = expected; i < len; ++i) ASSERT_EQ(out[i], CANARY) << i;
                        if (at == len) break;  // no stop byte in the input at all
                    }
                }
            }
        }
    }
}

TEST(AsciiKernels, TheChosenKernelIsOneOfThem) {
    const std::vector<unsigned char> in = ascii_with_stop(100, 77, 0xC1, nul_byte::ordinary);
    std::vector<unsigned char> out(in.size(), CANARY);
    EXPECT_EQ(copy_ascii_run(in.data(), out.data(), in.size(), nul_byte::ordinary), 77u);
    EXPECT_TRUE(ascii_kernel_available(ascii_kernel::portable));
#if defined(__x86_64__)
    EXPECT_TRUE(ascii_kernel_available(ascii_kernel::sse2));
#endif
}

// What a cell converts to, by the C library's converter with the module's
// deliberate cells laid over it; empty for a cell without a character.
std::string expected_cell(unsigned char lead, unsigned char trail) {
    static icv_test::library_converter library;
    const std::string pair{static_cast<char>(lead), static_cast<char>(trail)};
    if (const char *cell = icv_test::module_cell(pair, 0)) return cell;
    const icv_test::library_run run = library.run(pair);
    return run.err == 0 ? icv_test::with_module_cells(run.out) : std::string();
}

std::string form_bytes(const utf8_form &form) {
    return std::string(reinterpret_cast<const char *>(form.bytes), form.length);
}

TEST(PairTable, EveryCellAgreesWithTheCLibrary) {
    size_t assigned = 0;
    for (unsigned lead = gb2312_table::FIRST_BYTE; lead <= gb2312_table::LAST_LEAD; ++lead) {
        for (unsigned trail = gb2312_table::FIRST_BYTE; trail <= gb2312_table::LAST_TRAIL;
             ++trail) {
            const std::string expected =
                expected_cell(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            ASSERT_EQ(form_bytes(gb2312_cell_utf8(lead, trail)), expected)
                << std::hex << lead << trail;
            assigned += expected.empty() ? 0 : 1;
        }
    }
    EXPECT_EQ(assigned, 7450u);
    for (unsigned bad : {0x00u, 0x41u, 0x80u, 0xA0u, 0xFFu}) {
        EXPECT_EQ(gb2312_cell_utf8(0xB0, bad).length, 0) << bad;
        EXPECT_EQ(gb2312_cell_utf8(bad, 0xB0).length, 0) << bad;
    }
    EXPECT_EQ(gb2312_cell_utf8(0xF8, 0xA1).length, 0);
}

// Every assigned cell once, in table order.
std::string every_assigned_pair() {
    std::string text;
    for (unsigned lead = gb2312_table::FIRST_BYTE; lead <= gb2312_table::LAST_LEAD; ++lead)
        for (unsigned trail = gb2312_table::FIRST_BYTE; trail <= gb2312_table::LAST_TRAIL; ++trail)
            if (gb2312_cell_utf8(lead, trail).length != 0) {
                text += static_cast<char>(lead);
                text += static_cast<char>(trail);
            }
    return text;
}

// The reference model of a run: byte by byte, each character converted alone,
// as long as it is one the run takes and it fits.
run_extent model_run(const std::string &in, size_t out_room, nul_byte nul, bool ascii_too,
                     std::string &out) {
    run_extent done{0, 0};
    out.clear();
    while (done.read < in.size()) {
        const auto b = static_cast<unsigned char>(in[done.read]);
        std::string form;
        size_t span = 1;
        if (b < 0x80) {
            if (!ascii_too || ends_run(b, nul)) break;
            form.assign(1, static_cast<char>(b));
        } else {
            if (done.read + 1 >= in.size()) break;
            form = form_bytes(gb2312_cell_utf8(b, static_cast<unsigned char>(in[done.read + 1])));
            if (form.empty()) break;
            span = 2;
        }
        if (done.written + form.size() > out_room) break;
        out += form;
        done.read += span;
        done.written += form.size();
    }
    return done;
}

enum class run_kind { pairs, mixed };

// Converts in (held in a buffer of exactly its size) into exactly out_room
// bytes, and checks the result against the model: the same extent, the same
// bytes, and every byte of the room past the run untouched.
void expect_run_as_model(const std::string &text, size_t out_room, nul_byte nul, run_kind kind) {
    const std::vector<unsigned char> in(text.begin(), text.end());
    std::vector<unsigned char> out(out_room, CANARY);
    const run_extent got =
        kind == run_kind::pairs
            ? convert_gb2312_pair_run(in.data(), in.size(), out.data(), out_room)
            : convert_gb2312_utf8_run(in.data(), in.size(), out.data(), out_room, nul);
    std::string expected;
    const run_extent want = model_run(text, out_room, nul, kind == run_kind::mixed, expected);
    ASSERT_EQ(got.read, want.read);
    ASSERT_EQ(got.written, want.written);
    ASSERT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got.written)),
              expected);
    for (size_t i = got.written; i < out_room; ++i) ASSERT_EQ(out[i], CANARY) << "scratch at " << i;
    if (kind == run_kind::mixed) {
        // The loop built for each kernel the processor has, the one without
        // SSE2 (as a 32-bit host without it runs it) included.
        for (ascii_kernel kernel : ALL_KERNELS) {
            if (!ascii_kernel_available(kernel)) continue;
            std::vector<unsigned char> kernel_out(out_room, CANARY);
            const run_extent by_kernel = convert_gb2312_utf8_run_with(
                kernel, in.data(), in.size(), kernel_out.data(), out_room, nul);
            ASSERT_EQ(by_kernel.read, want.read) << kernel_name(kernel);
            ASSERT_EQ(by_kernel.written, want.written) << kernel_name(kernel);
            ASSERT_EQ(kernel_out, out) << kernel_name(kernel);
        }
    }
}

TEST(PairRun, EveryAssignedCellInOneRun) {
    const std::string text = every_assigned_pair();
    expect_run_as_model(text, text.size() * 2, nul_byte::ordinary, run_kind::pairs);
    std::string expected;
    for (size_t i = 0; i < text.size(); i += 2)
        expected += expected_cell(static_cast<unsigned char>(text[i]),
                                  static_cast<unsigned char>(text[i + 1]));
    std::vector<unsigned char> out(expected.size());
    const auto *in = reinterpret_cast<const unsigned char *>(text.data());
    const run_extent got = convert_gb2312_pair_run(in, text.size(), out.data(), out.size());
    EXPECT_EQ(got.read, text.size());
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
}

// Forms of two and three bytes, the last pair of the table, and every way a
// run ends: ASCII, an unassigned cell, a bad trail byte, a byte that starts
// nothing, a cut lead byte at the end.
const char *const RUN_PIECES[] = {
    "\xB0\xA1",
    "\xA8\xA6" /* U+00E9, two bytes */,
    "\xA6\xA1" /* Greek, two bytes */,
    "\xF7\xFE",
    "\xA1\xA1",
    "a",
    "Z ",
    "\x00",
    "\xA2\xA1" /* unassigned */,
    "\xB0\x41",
    "\x80",
    "\xFF",
    "\xD7\xFA",
    "0123456789abcdefghijklmnopqrstuvwxyz0123456789",
};

std::string random_text(std::uint64_t seed) {
    icv_test::rng random(seed);
    auto next = [&random] { return random.next(); };
    std::string text;
    const size_t pieces = 1 + next() % 30;
    for (size_t i = 0; i < pieces; ++i) {
        const size_t pick = next() % std::size(RUN_PIECES);
        // Pairs far more often than the rest, so that long runs occur.
        const size_t repeat = pick < 5 ? 1 + next() % 20 : 1;
        const std::string piece = pick == 7 ? std::string(1, '\0') : RUN_PIECES[pick];
        for (size_t r = 0; r < repeat; ++r) text += piece;
    }
    if (next() % 4 == 0) text += '\xB0';
    return text;
}

TEST(PairRun, EveryOutputRoomAndInputLength) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const std::string text = random_text(seed);
        // Every room for the whole text; the shortest rooms and an ample one
        // for pieces of it, cut anywhere.
        for (size_t cut = text.size() % 7; cut <= text.size(); cut += 5 + seed % 7) {
            const std::string head = text.substr(0, cut);
            const size_t ample = head.size() * 3 / 2 + 2;
            std::vector<size_t> rooms;
            for (size_t room = 0; room <= ample; ++room)
                if (room < 8 || room == ample || cut == text.size()) rooms.push_back(room);
            for (const size_t room : rooms) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " cut " << cut << " room " << room);
                expect_run_as_model(head, room, nul_byte::ordinary, run_kind::pairs);
                for (nul_byte nul : NUL_MODES)
                    expect_run_as_model(head, room, nul, run_kind::mixed);
            }
        }
    }
}

// Three-byte forms only, so that the output is as long as any input of its
// length can make (three bytes for every two), with and without a last ASCII
// byte: at the room that just holds it the run converts all without looking
// at the room, one byte less and it must stop exactly before the last pair.
TEST(PairRun, RoomsAroundTheLongestOutputOfEveryLength) {
    for (size_t pairs = 1; pairs <= 40; ++pairs) {
        for (const char *tail : {"", "a"}) {
            std::string text;
            for (size_t i = 0; i < pairs; ++i) text += i % 2 ? "\xB0\xA1" : "\xF7\xFE";
            text += tail;
            const size_t longest = text.size() + text.size() / 2;
            for (size_t room = longest > 4 ? longest - 4 : 0; room <= longest + 2; ++room) {
                SCOPED_TRACE(testing::Message()
                             << "pairs " << pairs << " tail '" << tail << "' room " << room);
                for (nul_byte nul : NUL_MODES)
                    expect_run_as_model(text, room, nul, run_kind::mixed);
                expect_run_as_model(text, room, nul_byte::ordinary, run_kind::pairs);
            }
        }
    }
}

TEST(PairRun, EveryRoomAroundTheBlockWidthsBehindAscii) {
    for (size_t ascii = 0; ascii <= 70; ++ascii) {
        for (const char *tail : {"\xB0\xA1\xA8\xA6\xF7\xFE", "\x80", "\xA2\xA1", "\xB0"}) {
            const std::string text = std::string(ascii, 'q') + tail + "rest";
            for (size_t room = 0; room <= text.size() + 4; ++room) {
                SCOPED_TRACE(testing::Message() << "ascii " << ascii << " room " << room);
                for (nul_byte nul : NUL_MODES)
                    expect_run_as_model(text, room, nul, run_kind::mixed);
            }
        }
    }
}

// ASCII runs of every length from 1 to 18: letters, a line's end with
// spaces after it, and a NUL.
std::vector<std::string> short_ascii_runs() {
    std::vector<std::string> runs{std::string(1, '\0')};
    for (size_t len = 1; len <= 18; ++len) {
        runs.push_back(std::string(len, 'a'));
        runs.push_back("\n" + std::string(len - 1, ' '));
    }
    return runs;
}

// A short ASCII run between two pairs goes on with the run of pairs where the
// room is ample: runs of every length around the two words the run of pairs
// looks at, every form length on both sides, every way the pair after it may
// end the run, and enough pairs before it that the room is looked at only
// near its end, at every room from the shortest up past the ample one.
TEST(PairRun, ShortAsciiRunsBetweenPairs) {
    const char *const sides[] = {"\xB0\xA1", "\xA8\xA6" /* two bytes */};
    const char *const afters[] = {
        "\xB0\xA1", "\xA8\xA6", "\xA8\xA6\xA8\xA6", "\xA2\xA1", "\xB0\x41", "\xB0", ""};
    for (const size_t before : {size_t{1}, size_t{40}}) {
        for (const char *side : sides) {
            for (const std::string &ascii : short_ascii_runs()) {
                for (const char *after : afters) {
                    for (const char *tail : {"", "x", "\xA2\xA1q"}) {
                        std::string text;
                        for (size_t i = 0; i < before; ++i) text += side;
                        text += ascii;
                        text += after;
                        text += tail;
                        const size_t ample = text.size() * 3 / 2 + 2;
                        for (size_t room = ample > 12 ? ample - 12 : 0; room <= ample; ++room) {
                            SCOPED_TRACE(testing::Message()
                                         << "before " << before << " ascii " << ascii.size()
                                         << " after " << after << " tail " << tail << " room "
                                         << room);
                            for (nul_byte nul : NUL_MODES)
                                expect_run_as_model(text, room, nul, run_kind::mixed);
                        }
                    }
                }
            }
        }
    }
}

// A NUL at every position of ASCII runs of every length up to 40 that end at
// a pair, the run at the start, behind a pair and behind enough written
// output for the 16-byte block: where NUL ends runs it ends the run exactly,
// within a word or a block or past them.
TEST(PairRun, NulAtEveryPositionOfAnAsciiRun) {
    for (const std::string &before :
         {std::string(), std::string("\xB0\xA1"), std::string(20, 'a') + "\xB0\xA1"}) {
        for (size_t len = 1; len <= 40; ++len) {
            for (size_t at = 0; at < len; ++at) {
                std::string text = before + std::string(len, 'q') + "\xB0\xA1qq";
                text[before.size() + at] = '\0';
                SCOPED_TRACE(testing::Message()
                             << "before " << before.size() << " len " << len << " at " << at);
                for (nul_byte nul : NUL_MODES)
                    expect_run_as_model(text, 2 * text.size(), nul, run_kind::mixed);
            }
        }
    }
}

// The module's pair road (_icv_iconv, which takes the run converter) and the
// engine's general road (_generic_iconv, which does not), held to the same
// transcript of calls: what a caller sees, call by call, while it resumes
// after a full window and steps over illegal input itself.
struct transcript {
    std::string out;
    std::vector<size_t> results;
    std::vector<int> errors;
    std::vector<size_t> consumed;
    bool operator==(const transcript &) const = default;
};

using icv_test::FAILED;

enum class road { own, general };

// Every window of `room` bytes starts filled with CANARY; whatever a call
// leaves past its final output pointer must still be CANARY: a run leaves no
// scratch bytes in the caller's room. (A hex escape that does not fit leaves
// the codes written before the one that failed, on both roads: the output
// stage takes back the pointer, not the bytes; so no such check with it.)
transcript drive(road r, const std::string &text, int flags, bool whole_string, size_t room) {
    void *cd = _icv_open_attr(flags, nullptr);
    EXPECT_NE(cd, reinterpret_cast<void *>(-1));
    auto *st = static_cast<conv_state *>(cd);
    st->via_iconvstr = whole_string ? 1 : 0;
    std::vector<char> input(text.begin(), text.end());
    char *in = input.data();
    size_t in_left = input.size();
    transcript t;
    std::vector<char> window(room, static_cast<char>(CANARY));
    for (int calls = 0; in_left > 0 && calls < 100000; ++calls) {
        char *out = window.data();
        size_t out_left = room;
        const size_t before = in_left;
        errno = 0;
        const size_t result = r == road::own ? _icv_iconv(cd, &in, &in_left, &out, &out_left)
                                             : _generic_iconv(st, &in, &in_left, &out, &out_left);
        const int error = result == FAILED ? errno : 0;
        if (!(flags & FLAG_ILSEQ_HEX)) {
            const auto past = window.begin() + static_cast<std::ptrdiff_t>(room - out_left);
            const auto touched = std::find_if(
                past, window.end(), [](char c) { return static_cast<unsigned char>(c) != CANARY; });
            EXPECT_EQ(touched, window.end()) << "scratch at " << (touched - window.begin());
        }
        t.out.append(window.data(), room - out_left);
        std::fill(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(room - out_left),
                  static_cast<char>(CANARY));
        t.results.push_back(result);
        t.errors.push_back(error);
        t.consumed.push_back(before - in_left);
        if (result != FAILED && in_left > 0) break;  // a NUL ended a whole string
        if (error == EINVAL) break;
        if (error == E2BIG && before == in_left && out_left == room) break;  // nothing fits
        if (error == EILSEQ) {
            // Step over the illegal sequence as a caller would.
            const size_t span = in_left >= 2 ? icv_test::illegal_span({in, in_left}, 0) : 1;
            in += span;
            in_left -= span;
        }
    }
    _icv_close(cd);
    return t;
}

// Every pair of lead and trail bytes in the cell ranges, assigned or not, in
// table order, with ASCII (and a NUL) between every few.
std::string every_cell_with_ascii() {
    std::string text;
    size_t n = 0;
    for (unsigned lead = gb2312_table::FIRST_BYTE; lead <= gb2312_table::LAST_LEAD; ++lead) {
        for (unsigned trail = gb2312_table::FIRST_BYTE; trail <= gb2312_table::LAST_TRAIL;
             ++trail) {
            text += static_cast<char>(lead);
            text += static_cast<char>(trail);
            if (++n % 7 == 0) text += n % 91 == 0 ? std::string(1, '\0') : "ab";
        }
    }
    return text;
}

const int EXTRA_FLAG_SETS[] = {FLAG_SKIP_NUL, FLAG_SKIP_NUL | FLAG_ILSEQ_SUBST,
                               FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX};

TEST(RunConverterRoads, EveryCellUnderEveryPolicyAgreesWithTheGeneralRoad) {
    const std::string text = every_cell_with_ascii();
    std::vector<int> flag_sets;
    for (const icv_test::flag_case &c : icv_test::ILLEGAL_INPUT_POLICIES)
        flag_sets.push_back(c.flags);
    flag_sets.insert(flag_sets.end(), std::begin(EXTRA_FLAG_SETS), std::end(EXTRA_FLAG_SETS));
    for (int flags : flag_sets) {
        for (bool whole_string : {false, true}) {
            for (size_t room : {size_t{65536}, size_t{61}, size_t{13}}) {
                SCOPED_TRACE(testing::Message() << "flags " << flags << " whole string "
                                                << whole_string << " room " << room);
                const transcript own = drive(road::own, text, flags, whole_string, room);
                EXPECT_EQ(own, drive(road::general, text, flags, whole_string, room));
                // Whole-string conversion ends at the first NUL unless told
                // to skip it.
                if (!whole_string || (flags & FLAG_SKIP_NUL)) {
                    EXPECT_GT(own.out.size(), text.size() / 2);
                }
            }
        }
    }
}

TEST(RunConverterRoads, EveryRoomLeavesNothingPastTheOutput) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const std::string text = random_text(seed);
        for (size_t room = 1; room <= 70; ++room) {
            for (int flags : {0, int{FLAG_ILSEQ_SUBST}}) {
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " room " << room << " flags " << flags);
                EXPECT_EQ(drive(road::own, text, flags, false, room),
                          drive(road::general, text, flags, false, room));
            }
        }
    }
}

}  // namespace
