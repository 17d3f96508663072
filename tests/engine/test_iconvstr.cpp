// Whole-string conversion in one call, with its two options.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>

#include "call.h"
#include "case_name.h"

namespace {

using icv_test::FAILED;
using namespace std::string_literals;

// Converts whole strings with _icv_iconvstr and checks the return value, errno, the output and
// both remaining lengths. Each table row gives the input, the output room and the options. Of the
// flags tried, FLAG_SKIP_NUL and FLAG_ILSEQ_SUBST take effect, while the hex, drop and restore
// flags change nothing. The replacement is U+FFFD, three bytes in UTF-8.
const std::string replacement = "\xEF\xBF\xBD"s;

struct iconvstr_case {
    const char *name;
    std::string in;
    size_t room;
    int options;
    std::string out;
    size_t ret;
    // Compared only when ret is FAILED.
    int err;
    // Input bytes not consumed: when a NUL ends "A\0B", the NUL and the B remain, which makes 2.
    size_t src_left;
};

void PrintTo(const iconvstr_case &c, std::ostream *os) { *os << c.name; }

// The s suffix keeps embedded NULs in the input. With both options, 0x80 and the cut 0xB0 each
// become a replacement and the NUL between them vanishes, giving 6 bytes. A NUL that would be
// skipped still ends in E2BIG once the output is full.
const iconvstr_case iconvstr_cases[] = {
    {"empty", "", 16, 0, "", 0, 0, 0},
    {"hanzi", "\xB0\xA1"s, 16, 0, "\xE5\x95\x8A"s, 0, 0, 0},
    {"nul ends the string", "A\0B"s, 16, 0, "A", 0, 0, 2},
    {"nul skipped", "A\0B"s, 16, FLAG_SKIP_NUL, "AB", 0, 0, 0},
    {"cut character", "A\xB0"s, 16, 0, "A", FAILED, EINVAL, 1},
    {"cut character substituted", "A\xB0"s, 16, FLAG_ILSEQ_SUBST, "A" + replacement, 0, 0, 0},
    {"illegal byte", "A\x80\x42"s, 16, 0, "A", FAILED, EILSEQ, 2},
    {"illegal byte substituted", "A\x80\x42"s, 16, FLAG_ILSEQ_SUBST, "A" + replacement + "B", 0, 0,
     0},
    {"hex escaping is not an option", "\x80"s, 16, FLAG_ILSEQ_HEX, "", FAILED, EILSEQ, 1},
    {"drop is not an option", "\x80"s, 16, FLAG_ILSEQ_DROP, "", FAILED, EILSEQ, 1},
    {"restoring is not an option", "IL--41", 16, FLAG_ILSEQ_UNHEX, "IL--41", 0, 0, 0},
    {"output too small", "\xB0\xA1"s, 2, 0, "", FAILED, E2BIG, 2},
    {"full output with a nul left", "A\0"s, 1, FLAG_SKIP_NUL, "A", FAILED, E2BIG, 1},
    {"both options", "\x80\0\xB0"s, 16, FLAG_SKIP_NUL | FLAG_ILSEQ_SUBST, replacement + replacement,
     0, 0, 0},
};

class IconvStr : public testing::TestWithParam<iconvstr_case> {};

TEST_P(IconvStr, Run) {
    const iconvstr_case &c = GetParam();
    std::string out(c.room, '\x55');
    const char *src = c.in.data();
    char *dst = out.data();
    size_t src_len = c.in.size();
    size_t dst_len = c.room;
    errno = 12345;
    EXPECT_EQ(_icv_iconvstr(src, &src_len, dst, &dst_len, c.options), c.ret);
    if (c.ret == FAILED) {
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(src_len, c.src_left);
    // dst_len comes back as the room left, so the difference is the number of bytes written: 16 -
    // 13 = 3 for the hanzi.
    EXPECT_EQ(out.substr(0, c.room - dst_len), c.out);
    EXPECT_EQ(src, c.in.data());  // the caller's own pointers are not moved
    EXPECT_EQ(dst, out.data());
}

INSTANTIATE_TEST_SUITE_P(Cases, IconvStr, testing::ValuesIn(iconvstr_cases),
                         icv_test::case_name<iconvstr_case>);

TEST(IconvStr, NullSourceIsAFlushAndConvertsNothing) {
    char out[8];
    // A length beside a null source must not cause any reading, and the output room stays whole.
    size_t src_len = 5;
    size_t dst_len = sizeof out;
    EXPECT_EQ(_icv_iconvstr(nullptr, &src_len, out, &dst_len, 0), 0u);
    EXPECT_EQ(dst_len, sizeof out);
}

}  // namespace
