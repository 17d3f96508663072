// The flag combinations that the property tests run every stream under. For
// every pair: each illegal-input policy alone, the combinations whose
// precedence matters, and bits that must not change how illegal input is
// handled.
#ifndef TEST_SUPPORT_POLICY_CASES_H
#define TEST_SUPPORT_POLICY_CASES_H

#include <ostream>

#include "generic_iconv.h"

namespace icv_test {

struct flag_case {
    const char *name;
    int flags;
};

inline void PrintTo(const flag_case &c, std::ostream *os) { *os << c.name; }

inline constexpr flag_case ILLEGAL_INPUT_POLICIES[] = {
    {"none", 0},
    {"drop", FLAG_ILSEQ_DROP},
    {"subst", FLAG_ILSEQ_SUBST},
    {"hex", FLAG_ILSEQ_HEX},
    {"subst_hex", FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX},
    {"all_three", FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX},
    {"nonid_bits_only", FLAG_NONID_HEX | FLAG_NONID_DROP | FLAG_NONID_TRANSLIT},
    {"nonid_bits_hex", FLAG_NONID_HEX | FLAG_NONID_DROP | FLAG_NONID_TRANSLIT | FLAG_ILSEQ_HEX},
};

// The combinations for a pair whose target lacks a code for some characters:
// each policy for illegal input and for unconvertible characters alone, the
// icv command's combinations, and the precedences.
inline constexpr flag_case UNCONVERTIBLE_POLICIES[] = {
    {"none", 0},
    {"drop_both", FLAG_ILSEQ_DROP | FLAG_NONID_DROP},
    {"subst", FLAG_ILSEQ_SUBST},
    {"hex_both", FLAG_ILSEQ_HEX | FLAG_NONID_HEX},
    {"nonid_drop", FLAG_NONID_DROP},
    {"nonid_hex", FLAG_NONID_HEX},
    {"nonid_translit_without_library", FLAG_NONID_TRANSLIT},
    {"nonid_drop_over_hex", FLAG_NONID_DROP | FLAG_NONID_HEX | FLAG_ILSEQ_HEX},
    {"nonid_stop", FLAG_NONID_STOP},
    {"nonid_stop_under_illegal_subst", FLAG_NONID_STOP | FLAG_ILSEQ_SUBST | FLAG_NONID_TRANSLIT},
    {"all", FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX | FLAG_NONID_DROP | FLAG_NONID_HEX |
                FLAG_NONID_TRANSLIT},
};

}  // namespace icv_test

#endif
