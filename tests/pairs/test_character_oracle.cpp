// Every pair with a reference (support/pair_references.h) against the C
// library's own converter of the pair, one character of the source at a
// time: every code of the source, with a character or not, and every value
// of the BMP and values beyond it. Where the library has a conversion the
// module writes the same, one character of the target; where the library
// refuses a character the module refuses it too, or, when the target lacks
// it, substitutes it and counts its bytes; and the two differ only on the
// documented characters (GB2312's seven deliberate cells and their values the
// other way, the GB family's listed cells of support/gb_family_cells.h).
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "call.h"
#include "case_name.h"
#include "outside_converters.h"
#include "pair.h"
#include "pair_references.h"
#include "pairs.h"
#include "record.h"

namespace {

using icv_test::call_result;
using icv_test::pair_reference;

// What a converter made of one character: its bytes, or the error that
// refused it.
struct character_result {
    std::string out;
    int err;
    bool operator==(const character_result &) const = default;
};

void PrintTo(const character_result &r, std::ostream *os) {
    *os << "[" << icv_test::to_hex(r.out) << "] err " << r.err;
}

// The result a documented difference gives: empty bytes are a refusal.
character_result as_result(const std::string &out) { return {out, out.empty() ? EILSEQ : 0}; }

struct oracle_pair {
    const icv_test::pair_row *pair;
    const pair_reference *reference;
    std::string name;
};

void PrintTo(const oracle_pair &c, std::ostream *os) { *os << c.name; }

std::vector<oracle_pair> oracle_pairs() {
    std::vector<oracle_pair> pairs;
    for (const pair_reference &ref : icv_test::PAIR_REFERENCES)
        for (const icv_test::pair_row &pair : icv_test::PAIRS)
            if (pair.unit == ref.unit) pairs.push_back({&pair, &ref, pair.unit});
    return pairs;
}

class CharacterOracle : public testing::TestWithParam<oracle_pair> {
  protected:
    void SetUp() override { ASSERT_EQ(icv_test::enter_pair(*GetParam().pair), ""); }
    void TearDown() override { icv_test::set_pair_under_test(nullptr); }
};

// The module's conversion of one character, a call and a flush; a character
// the target lacks is its refusal, once its substitution is checked.
character_result module_result(void *cd, const pair_reference &ref, const std::string &in) {
    call_result c = icv_test::convert(cd, in);
    if (c.ret != icv_test::FAILED) c.out += icv_test::flush(cd).out;
    const std::string what = "input [" + icv_test::to_hex(in) + "]";
    if (ref.substitute != nullptr) {
        EXPECT_NE(c.ret, icv_test::FAILED) << what;
    }
    if (c.ret == icv_test::FAILED) return {c.out, c.err};
    if (c.ret == 0) {
        EXPECT_EQ(ref.target_characters(c.out), 1)
            << what << " gives [" << icv_test::to_hex(c.out) << "]";
        return {c.out, 0};
    }
    EXPECT_NE(ref.substitute, nullptr) << what;
    EXPECT_EQ(c.out, ref.substitute != nullptr ? ref.substitute : "") << what;
    EXPECT_EQ(c.ret, in.size()) << what;
    return {"", EILSEQ};
}

TEST_P(CharacterOracle, EveryCharacterAgreesWithTheLibraryButTheDocumentedOnes) {
    const pair_reference &ref = *GetParam().reference;
    icv_test::iconv3 library(ref.library_to, ref.library_from);
    ASSERT_TRUE(library.ok()) << "the C library has no converter " << ref.library_from << " to "
                              << ref.library_to;
    icv_test::record h;
    size_t differing = 0;
    for (const std::string &in : ref.characters()) {
        const character_result mine = module_result(h.cd(), ref, in);
        const icv_test::iconv3_call call = library.call(in);
        const character_result theirs{call.out, call.err};
        if (mine == theirs) continue;
        ++differing;
        const icv_test::documented_difference d = ref.differs(in);
        EXPECT_TRUE(d.documented) << "input [" << icv_test::to_hex(in) << "]: module "
                                  << testing::PrintToString(mine) << ", library "
                                  << testing::PrintToString(theirs);
        EXPECT_EQ(mine, as_result(d.module_out)) << icv_test::to_hex(in);
        const character_result library_documented =
            d.library_writes_nothing ? character_result{"", 0} : as_result(d.library_out);
        EXPECT_EQ(theirs, library_documented) << icv_test::to_hex(in);
    }
    EXPECT_EQ(differing, ref.documented_count);
}

INSTANTIATE_TEST_SUITE_P(Pairs, CharacterOracle, testing::ValuesIn(oracle_pairs()),
                         icv_test::case_name<oracle_pair>);

}  // namespace
