// The pairs that the suites over every pair run: each module file by its
// pair name, the random streams of its source encoding, and the policies its
// streams run under. A new pair is a row here.
#ifndef TEST_SUPPORT_PAIRS_H
#define TEST_SUPPORT_PAIRS_H

#include <cstddef>
#include <iterator>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "call.h"
#include "gb2312_samples.h"
#include "gb_family_samples.h"
#include "pair.h"
#include "policy_cases.h"
#include "rng.h"
#include "utf8_reference.h"

namespace icv_test {

using stream_maker = std::string (*)(rng &gen, size_t tokens);

inline std::string gb2312_stream(rng &gen, size_t tokens) {
    return random_gb2312_stream(gen, tokens);
}

inline std::string gbk_stream(rng &gen, size_t tokens) {
    return random_gb_family_stream(gen, tokens, false);
}

inline std::string gb18030_stream(rng &gen, size_t tokens) {
    return random_gb_family_stream(gen, tokens, true);
}

// Seeded random UTF-8 streams for the encoders of GBK and GB18030: those of
// random_utf8_stream, with the values those encoders tell apart between
// them: the euro sign, GB2312's own cells, the private-use values of 2005
// and the characters the 2022 revision gave their codes, plane 2's
// characters that the C library reads from two-byte codes and the private
// use of those codes, the tag characters, A3A0's U+E5E5 and the pair that the
// 2000 revision swapped.
inline std::string gb_family_utf8_stream(rng &gen, size_t tokens) {
    static constexpr unsigned int family_values[] = {
        0x20AC,  0xE810, 0xE814, 0xE78D, 0xE796,  0xE81E,  0xE864,  0xFE10,  0xFE19,
        0x9FB4,  0x9FBB, 0xE816, 0xE855, 0x20087, 0x241FE, 0xE0000, 0xE0041, 0xE007F,
        0xE0080, 0xE5E5, 0x3000, 0x1E3F, 0xE7C7,  0xFFFD,  0x80};
    std::string s;
    for (size_t done = 0; done < tokens;) {
        const size_t run = gen.below(4);
        s += random_utf8_stream(gen, run);
        s += utf8_form(family_values[gen.below(std::size(family_values))]);
        done += run + 1;
    }
    return s;
}

struct pair_row {
    const char *unit;  // the module file's name without ".so"
    stream_maker stream;
    std::span<const flag_case> policies;
    // One character in the source encoding and in the target's, U+554A or
    // (for the pairs of GBK and GB18030, whose forms of it differ from each
    // other's and GB2312 has none) U+20AC: what shows that the module opened
    // is the pair named.
    std::string_view sample_in;
    std::string_view sample_out;
};

inline constexpr std::string_view GB2312_SAMPLE = "\xB0\xA1";
inline constexpr std::string_view UTF8_SAMPLE = "\xE5\x95\x8A";
inline constexpr std::string_view GBK_EURO = "\x80";
inline constexpr std::string_view GB18030_EURO = "\xA2\xE3";
inline constexpr std::string_view UTF8_EURO = "\xE2\x82\xAC";

inline constexpr pair_row PAIRS[] = {
    {"GB2312%UTF-8", gb2312_stream, ILLEGAL_INPUT_POLICIES, GB2312_SAMPLE, UTF8_SAMPLE},
    {"UTF-8%GB2312", random_utf8_stream, UNCONVERTIBLE_POLICIES, UTF8_SAMPLE, GB2312_SAMPLE},
    {"UTF-8%UTF-8", random_utf8_stream, UNCONVERTIBLE_POLICIES, UTF8_SAMPLE, UTF8_SAMPLE},
    {"GB2312%GB2312", gb2312_stream, ILLEGAL_INPUT_POLICIES, GB2312_SAMPLE, GB2312_SAMPLE},
    {"GBK%UTF-8", gbk_stream, ILLEGAL_INPUT_POLICIES, GBK_EURO, UTF8_EURO},
    {"UTF-8%GBK", gb_family_utf8_stream, UNCONVERTIBLE_POLICIES, UTF8_EURO, GBK_EURO},
    {"GB18030%UTF-8", gb18030_stream, ILLEGAL_INPUT_POLICIES, GB18030_EURO, UTF8_EURO},
    {"UTF-8%GB18030", gb_family_utf8_stream, UNCONVERTIBLE_POLICIES, UTF8_EURO, GB18030_EURO},
};

// The module of a row, opened from the build's module folder once for the
// process; its entry points are empty, and `error` says why, when it does not
// open.
struct opened_pair {
    bool tried = false;
    pair_module entries{};
    std::string error;
};

inline const opened_pair &pair_of(const pair_row &row) {
    static opened_pair opened[std::size(PAIRS)];
    opened_pair &pair = opened[&row - PAIRS];
    if (!pair.tried) {
        pair.tried = true;
        pair.entries = open_pair(std::string(ICV_MODULE_DIR) + "/" + row.unit + ".so", pair.error);
    }
    return pair;
}

// Makes the row's module the pair under test; empty when it opened and
// converts the row's sample as the pair named must, else what went wrong.
inline std::string enter_pair(const pair_row &row) {
    const opened_pair &pair = pair_of(row);
    if (!pair.error.empty()) return pair.error;
    set_pair_under_test(&pair.entries);
    const call_result sample = convert_all(row.sample_in);
    if (sample.out == row.sample_out) return {};
    return std::string(row.unit) + " converts its sample to [" + to_hex(sample.out) +
           "]: not the module of the pair named";
}

// A pair and one of its policies: a row of a suite over every pair.
struct pair_policy {
    const pair_row *pair;
    flag_case policy;
    std::string name;  // the pair's name and the policy's
};

inline void PrintTo(const pair_policy &row, std::ostream *os) { *os << row.name; }

inline std::vector<pair_policy> pairs_with_policies() {
    std::vector<pair_policy> rows;
    for (const pair_row &pair : PAIRS)
        for (const flag_case &policy : pair.policies)
            rows.push_back({&pair, policy, std::string(pair.unit) + "_" + policy.name});
    return rows;
}

}  // namespace icv_test

#endif
