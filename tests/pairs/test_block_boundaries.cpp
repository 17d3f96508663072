// Every case behind 0 to 64 bytes of ASCII in front and behind, on both
// roads. The module's pair road copies ASCII in blocks and converts runs of
// two-byte characters at once; wherever such a block or run starts, ends or
// is cut short by the output room, it must give what the general road gives
// (the same bytes, result, errno and cursor), and with ample room what the C
// library gives. With ample room every length of ASCII on either side is
// tried; the output rooms are every room near the block widths, near the
// case itself and near the end, and a seeded sample of the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "call.h"
#include "case_name.h"
#include "gb2312_reference.h"
#include "generic_iconv.h"
#include "record.h"
#include "rng.h"
#include "stream_driver.h"

namespace {

using icv_test::call_result;
using icv_test::outcome;
using namespace std::string_literals;

constexpr size_t MOST_ASCII = 64;

struct boundary_case {
    const char *name;
    int flags;
    std::string text;  // what stands between the ASCII on either side
};

void PrintTo(const boundary_case &c, std::ostream *os) {
    *os << c.name << " [" << icv_test::to_hex(c.text) << "] flags " << c.flags;
}

const boundary_case boundary_cases[] = {
    {"ascii alone", 0, ""},
    {"one hanzi", 0, "\xB0\xA1"s},
    {"run of hanzi", 0,
     "\xB0\xA1\xB0\xA2\xB0\xA3\xB0\xA4\xB0\xA5\xB0\xA6\xB0\xA7\xB0\xA8\xB0\xA9\xB0\xAA"
     "\xD6\xD0\xCE\xC4\xF7\xFE\xB0\xA1\xC0\xA1\xD0\xA1\xE0\xA1"s},
    {"hanzi between ascii", 0, "\xB0\xA1z\xD6\xD0zz\xCE\xC4zzz\xF7\xFE"s},
    {"symbols", 0, "\xA1\xA1\xA3\xC1\xA1\xFE"s},
    {"deliberate cells", 0, "\xA1\xA4\xA1\xAA\xD7\xFA\xD7\xFE"s},
    {"nul", 0, "\0"s},
    {"byte that starts nothing", 0, "\x80"s},
    {"lone lead byte", 0, "\xB0"s},
    {"unassigned cell", 0, "\xAA\xA1"s},
    {"F8 before a cell", 0, "\xF8\xA1\xA1"s},
    {"hex escapes", FLAG_ILSEQ_HEX, "\x80\xB0\xA1\xB0\x41"s},
    {"substitution", FLAG_ILSEQ_SUBST, "\xAA\xA1\xB0\xA1\xFF"s},
    {"drop", FLAG_ILSEQ_DROP, "\x80\xB0\xA1\x80"s},
};

// Printable ASCII that differs from byte to byte, so that a byte copied to
// the wrong place shows.
std::string ascii(size_t length, size_t shift) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>(' ' + (i * 7 + shift) % 95);
    return s;
}

// The output rooms a call is tried with: every room near the block widths,
// near where the case's own output begins and ends and near the whole
// output's end, and a few others.
std::set<size_t> rooms(size_t before, size_t own_output, size_t whole, icv_test::rng &gen) {
    std::set<size_t> chosen;
    const auto around = [&](size_t at) {
        for (size_t r = at > 2 ? at - 2 : 0; r <= at + 2; ++r)
            if (r <= whole + 1) chosen.insert(r);
    };
    for (const size_t width : {0, 8, 16, 32, 64, 128}) around(width);
    around(before);
    around(before + own_output);
    around(whole);
    for (int i = 0; i < 4; ++i) chosen.insert(gen.below(whole + 2));
    return chosen;
}

// A call with `room` bytes of output, then, after E2BIG, one with ample room
// that goes on where the first stopped, in the same input and output blocks
// as a host resumes: so the second call starts with both pointers at
// whatever offset, and alignment, the first left them. The blocks end
// exactly where the input and the ample room end.
struct cut_and_resumed {
    call_result cut;
    call_result resumed;
    bool operator==(const cut_and_resumed &) const = default;
};

void PrintTo(const cut_and_resumed &r, std::ostream *os) {
    *os << "cut: ";
    icv_test::PrintTo(r.cut, os);
    *os << "; resumed: ";
    icv_test::PrintTo(r.resumed, os);
}

cut_and_resumed convert_resumed(icv_test::entry_point entry, void *cd, std::string_view in,
                                size_t room) {
    const size_t ample = in.size() * 6 + 16;  // six bytes for a byte at the most, "IL--XX"
    auto input = icv_test::exact_copy(in);
    auto output = std::make_unique_for_overwrite<char[]>(room + ample);
    char *in_at = input.get();
    size_t in_left = in.size();
    char *out_at = output.get();
    size_t out_left = room;
    const auto step = [&](size_t more_room) {
        char *in_from = in_at;
        char *out_from = out_at;
        out_left += more_room;
        errno = 12345;
        const size_t ret = entry(cd, &in_at, &in_left, &out_at, &out_left);
        const int err = errno;
        return call_result{std::string(out_from, out_at), ret, err,
                           static_cast<size_t>(in_at - in_from)};
    };
    cut_and_resumed r{step(0), {}};
    if (r.cut.ret == icv_test::FAILED && r.cut.err == E2BIG) r.resumed = step(ample);
    return r;
}

// Back to the initial state: no case holds anything that a reset would write.
void reset(icv_test::entry_point entry, void *cd) { entry(cd, nullptr, nullptr, nullptr, nullptr); }

class AsciiAround : public testing::TestWithParam<boundary_case> {};

TEST_P(AsciiAround, BothRoadsAgreeAtEveryRoomAndWithTheLibrary) {
    const boundary_case &c = GetParam();
    icv_test::record own(c.flags);
    icv_test::record general(c.flags);
    ASSERT_TRUE(own.ok() && general.ok());
    const size_t own_output = icv_test::reference_convert(c.text, c.flags).out.size();
    icv_test::rng gen(2026);
    for (size_t before = 0; before <= MOST_ASCII; ++before) {
        for (size_t after = 0; after <= MOST_ASCII; ++after) {
            const std::string in = ascii(before, 0) + c.text + ascii(after, 3);
            SCOPED_TRACE(testing::Message() << before << " bytes before, " << after << " after: ["
                                            << icv_test::to_hex(in) << "]");
            const outcome expected = icv_test::reference_convert(in, c.flags);
            ASSERT_EQ(icv_test::convert_whole(own.cd(), in, icv_test::pair_road), expected);
            ASSERT_EQ(icv_test::convert_whole(general.cd(), in, icv_test::general_road), expected);
            for (const size_t room : rooms(before, own_output, expected.out.size(), gen)) {
                reset(icv_test::pair_road, own.cd());
                reset(icv_test::general_road, general.cd());
                const call_result mine = icv_test::call(icv_test::pair_road, own.cd(), in, room);
                const call_result theirs =
                    icv_test::call(icv_test::general_road, general.cd(), in, room);
                ASSERT_EQ(mine, theirs) << "room " << room;
                ASSERT_EQ(expected.out.compare(0, mine.out.size(), mine.out), 0) << "room " << room;
                reset(icv_test::pair_road, own.cd());
                reset(icv_test::general_road, general.cd());
                const cut_and_resumed own_resumed =
                    convert_resumed(icv_test::pair_road, own.cd(), in, room);
                ASSERT_EQ(own_resumed,
                          convert_resumed(icv_test::general_road, general.cd(), in, room))
                    << "room " << room;
                if (own_resumed.cut.err != E2BIG) continue;
                ASSERT_EQ(own_resumed.cut.out + own_resumed.resumed.out, expected.out)
                    << "room " << room;
                ASSERT_EQ(own_resumed.cut.consumed + own_resumed.resumed.consumed,
                          expected.consumed)
                    << "room " << room;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AsciiAround, testing::ValuesIn(boundary_cases),
                         icv_test::case_name<boundary_case>);

}  // namespace
