// The flag combinations the reverse conversion's property tests run every
// stream under: each policy for illegal input and for unconvertible
// characters alone, the icv command's combinations, and the precedences.
#ifndef TESTS_REVERSE_POLICIES_H
#define TESTS_REVERSE_POLICIES_H

#include "generic_iconv.h"
#include "policy_cases.h"

namespace icv_test {

inline constexpr flag_case REVERSE_POLICIES[] = {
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
