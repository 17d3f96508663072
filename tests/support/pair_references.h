// The pairs that have a reference conversion, and what it is: the C library's
// own converter of the pair with the module's documented rules laid over it
// (support/gb2312_reference.h, support/utf8_reference.h). The oracle suites
// and the fuzz stream target run over these rows; a pair with a reference is
// a row here.
#ifndef TEST_SUPPORT_PAIR_REFERENCES_H
#define TEST_SUPPORT_PAIR_REFERENCES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "gb2312_cells.h"
#include "gb2312_reference.h"
#include "stream_driver.h"
#include "utf8_reference.h"

namespace icv_test {

// What the module must produce for `in` with `flags` as a stream (one call
// with ample room, then a flush); `unconvertible_bytes` receives the count of
// input bytes of the characters the target lacks.
using reference_fn = outcome (*)(std::string_view in, int flags, size_t *unconvertible_bytes);

inline outcome gb2312_to_utf8_reference(std::string_view in, int flags,
                                        size_t *unconvertible_bytes) {
    *unconvertible_bytes = 0;  // UTF-8 has a code for every GB2312 character
    return reference_convert(in, flags);
}

inline outcome utf8_to_gb2312_reference(std::string_view in, int flags,
                                        size_t *unconvertible_bytes) {
    return reference_encode(in, flags, unconvertible_bytes);
}

// UTF-8 to UTF-8: every value the reader reads passes as it came.
inline outcome utf8_to_utf8_reference(std::string_view in, int flags, size_t *unconvertible_bytes) {
    return reference_from_utf8(in, flags, UTF8_TARGET, unconvertible_bytes);
}

// GB2312 to GB2312: what GB2312 to UTF-8 gives, each character written
// back in GB2312 (U+FFFD, which no cell has, is the substitution "?").
inline outcome gb2312_to_gb2312_reference(std::string_view in, int flags,
                                          size_t *unconvertible_bytes) {
    *unconvertible_bytes = 0;
    outcome r = reference_convert(in, flags);
    std::string gb2312;
    for (size_t at = 0; at < r.out.size();) {
        const decoded d = decode_utf8_at(r.out, at);
        gb2312 += d.value == 0        ? std::string(1, '\0')
                  : d.value == 0xFFFD ? "?"
                                      : gb2312_code(d.value);
        at += d.span;
    }
    r.out = gb2312;
    return r;
}

// How many of the target's well-formed characters `out` is made of; -1 when
// it is not made of them.
using character_count = long (*)(std::string_view out);

// Every GB2312 code alone, assigned or not: each lead byte with each trail
// byte.
inline std::vector<std::string> every_gb2312_code() {
    std::vector<std::string> codes;
    for (unsigned lead = 0xA1; lead <= 0xFE; ++lead)
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail)
            codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    return codes;
}

// The UTF-8 form of every value of the BMP but NUL and the surrogates, and
// of values beyond it, one in every 0x1FF.
inline std::vector<std::string> every_utf8_value() {
    std::vector<std::string> forms;
    for (unsigned int v = 1; v <= 0x10FFFF; v += v < 0x10000 ? 1 : 0x1FF)
        if (v < 0xD800 || v > 0xDFFF) forms.push_back(utf8_form(v));
    return forms;
}

// What the module and the C library write for one character where the two
// differ by design (empty: the converter refuses it).
struct documented_difference {
    bool documented;
    std::string module_out;
    std::string library_out;
};

inline documented_difference gb2312_code_difference(std::string_view code) {
    for (const deliberate_cell &cell : DELIBERATE_CELLS)
        if (code == std::string{static_cast<char>(cell.lead), static_cast<char>(cell.trail)})
            return {true, cell.module_utf8, cell.library_utf8};
    return {false, "", ""};
}

inline documented_difference utf8_value_difference(std::string_view form) {
    const documented_value d = documented(decode_utf8_at(form, 0).value);
    return {d.documented, d.module_gb2312, d.library_gb2312};
}

// GB2312 to GB2312: the C library refuses the cells it does not assign,
// D7FA-D7FE, which pass here.
inline documented_difference gb2312_code_pass_difference(std::string_view code) {
    const documented_difference d = gb2312_code_difference(code);
    if (d.documented && d.library_out.empty()) return {true, std::string(code), ""};
    return {false, "", ""};
}

// UTF-8 to UTF-8: none.
inline documented_difference no_difference(std::string_view) { return {false, "", ""}; }

struct pair_reference {
    std::string_view unit;  // the module file's name without ".so"
    reference_fn convert;
    size_t max_tokens;                  // the most tokens of a seeded random stream
    character_count target_characters;  // the output, when no escape is restored
    // The C library's converter of the pair (the names for iconv_open).
    const char *library_to;
    const char *library_from;
    // Every character of the source alone, and where the module and the C
    // library differ on one by design: the documented_count characters of
    // `differs`.
    std::vector<std::string> (*characters)();
    documented_difference (*differs)(std::string_view character);
    size_t documented_count;
    // What the module writes by default for a character the target lacks
    // (nullptr: it lacks none).
    const char *substitute;
};

inline constexpr pair_reference PAIR_REFERENCES[] = {
    {"GB2312%UTF-8", gb2312_to_utf8_reference, 48, utf8_characters, "UTF-8", "EUC-CN",
     every_gb2312_code, gb2312_code_difference, 7, nullptr},
    {"UTF-8%GB2312", utf8_to_gb2312_reference, 40, euccn_characters, "EUC-CN", "UTF-8",
     every_utf8_value, utf8_value_difference, DOCUMENTED_VALUE_COUNT, "?"},
    {"UTF-8%UTF-8", utf8_to_utf8_reference, 40, utf8_characters, "UTF-8", "UTF-8", every_utf8_value,
     no_difference, 0, nullptr},
    {"GB2312%GB2312", gb2312_to_gb2312_reference, 48, euccn_characters, "EUC-CN", "EUC-CN",
     every_gb2312_code, gb2312_code_pass_difference, 5, nullptr},
};

// The row of the pair named; nullptr where the pair has no reference.
constexpr const pair_reference *reference_of(std::string_view unit) {
    for (const pair_reference &row : PAIR_REFERENCES)
        if (row.unit == unit) return &row;
    return nullptr;
}

}  // namespace icv_test

#endif
