// The engine's composing reader, with a binding that gives GB2312 to UTF-8 a
// composition table (this module's own binding has none): sequences of
// source characters read as one, held across calls when the input ends
// inside one, released as ordinary characters when the next input does not
// continue them. The input in random pieces with random output room must
// give what one call with ample room gives, for every illegal-input policy.
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "GB2312.h"
#include "UTF-8.h"
#include "fuzz_support.h"

namespace {

// Prefixes of one another, a sequence of four, one of one, and a sequence
// that begins with a two-byte character. No entry has a later code that
// begins another entry: held codes that the next input does not continue are
// written as they stand, so with such a table the output would depend on
// where the input is cut (deliberately, like escape restoration).
constexpr comp_entry OVERLAPPING[] = {
    {{'A', 'B'}, 2, 0xB0A1},
    {{'A', 'B', 'C'}, 3, 0xB0A2},  // never completes: the entry
                                   // before it wins
    {{'C', 'C', 'C', 'C'}, 4, 0xB0A3},
    {{'D'}, 1, 0xB0A4},
    {{0xB0A1, 'E'}, 2, 0x41},
};
constexpr comp_entry SINGLE[] = {{{'A', 'A'}, 2, 0xB0A6}};

struct table {
    const comp_entry *entries;
    unsigned count;
};
constexpr table TABLES[] = {{OVERLAPPING, 5}, {SINGLE, 1}};

constexpr int POLICIES[] = {0, FLAG_ILSEQ_DROP, FLAG_ILSEQ_SUBST, FLAG_ILSEQ_HEX};

void use_table(conv_state *st, const table &t) {
    st->comp_tab = t.entries;
    st->comp_tab_len = t.count;
    st->comp_mode = 0;
}

// Letters of the table and a few others, hanzi, and bytes that break input.
constexpr unsigned char ALPHABET[] = {'A', 'B', 'C', 'D', 'E', 'x', 0xB0, 0xA1, 0x80, 0x00};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    icv_fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    const table &t = TABLES[mode & 1];
    const int flags = POLICIES[(mode >> 1) & 3];
    const size_t max_piece = 1 + ((mode >> 3) & 7);
    icv_test::rng gen(in.word());
    std::string text;
    for (char c : in.rest()) {
        text += static_cast<char>(ALPHABET[static_cast<uint8_t>(c) % sizeof ALPHABET]);
    }

    icv_test::record once(&gb2312_desc, &utf8_desc, flags);
    use_table(once.state(), t);
    icv_fuzz::must_open(once);
    const icv_test::outcome whole = icv_test::convert_whole(once.cd(), text);
    FUZZ_CHECK(whole.err == 0 || whole.err == EILSEQ || whole.err == EINVAL,
               "one call: " + icv_test::describe(whole));

    icv_test::record split(&gb2312_desc, &utf8_desc, flags);
    use_table(split.state(), t);
    icv_fuzz::must_open(split);
    const icv_test::outcome pieces = icv_test::convert_pieces(split.cd(), text, gen, max_piece, 7);
    FUZZ_CHECK(pieces == whole, icv_fuzz::report(text, whole, "one call", pieces, "in pieces"));
    return 0;
}
