// The pairs that have a reference conversion, and what it is: the C library's
// own converter of the pair with the module's documented rules laid over it
// (support/gb2312_reference.h, support/utf8_reference.h,
// support/gb_family_reference.h). The oracle suites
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
#include "gb_family_cells.h"
#include "gb_family_reference.h"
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
// differ by design (empty: the converter refuses it, unless the library
// writes nothing and goes on).
struct documented_difference {
    bool documented;
    std::string module_out;
    std::string library_out;
    bool library_writes_nothing = false;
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

// The pairs of GBK and GB18030 to UTF-8 and back.
template <const family_encoding &Enc>
outcome family_to_utf8_reference(std::string_view in, int flags, size_t *unconvertible_bytes) {
    *unconvertible_bytes = 0;  // UTF-8 has a code for every character of the family
    return family_decode_reference(Enc, in, flags);
}

template <const utf8_input_target &Target>
outcome utf8_to_family_reference(std::string_view in, int flags, size_t *unconvertible_bytes) {
    return reference_from_utf8(in, flags, Target, unconvertible_bytes);
}

template <const family_encoding &Enc>
long family_characters_of(std::string_view out) {
    return family_characters(Enc, out);
}

// Every code of the encoding alone, with or without a character: the bytes
// 0x80 and 0xFF, each lead byte with each trail byte, and for GB18030 every
// four-byte code of the BMP, a sample of the supplementary planes' and some
// of the codes without a character.
template <const family_encoding &Enc>
std::vector<std::string> every_family_code() {
    std::vector<std::string> codes = {"\x80", "\xFF"};
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
        for (unsigned trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) codes.push_back({static_cast<char>(lead), static_cast<char>(trail)});
    if (!Enc.four_byte) return codes;
    constexpr uint32_t bmp_pointers = 39420, plane_one = 189000, last = 1587599;
    for (uint32_t pointer = 0; pointer < bmp_pointers; ++pointer)
        codes.push_back(packed_bytes(four_byte_code(pointer), 4));
    for (uint32_t pointer = bmp_pointers; pointer <= last;
         pointer += pointer < plane_one ? 997 : 0x1FF)
        codes.push_back(packed_bytes(four_byte_code(pointer), 4));
    return codes;
}

// The values of every_utf8_value, and the listed values beyond the BMP of
// the family's encoders (the tag characters, plane 2's six).
inline std::vector<std::string> every_family_value() {
    std::vector<std::string> forms = every_utf8_value();
    for (const family_cell &cell : FAMILY_CELLS)
        if (cell.first.length == 0 && cell.first.value >= 0x10000)
            for (uint32_t v = cell.first.value; v <= cell.last; ++v) forms.push_back(utf8_form(v));
    return forms;
}

// A side's answer for a listed input as what it writes: a value's UTF-8, a
// code's bytes, empty for a refusal.
inline std::string answer_bytes(cell_key answer) {
    if (answer.length < 0 || answer.value == NO_VALUE) return {};
    return answer.length == 0 ? utf8_form(answer.value) : packed_bytes(answer.value, answer.length);
}

inline documented_difference family_difference(std::string_view unit, cell_key key) {
    uint32_t index = 0;
    const family_cell *cell = family_cell_of(unit, key, &index);
    if (cell == nullptr) return {false, "", ""};
    const cell_key library = key_after(cell->library, index);
    return {true, answer_bytes(key_after(cell->module, index)), answer_bytes(library),
            library.length == 0 && library.value == NO_VALUE};
}

template <const family_encoding &Enc>
documented_difference family_code_difference(std::string_view code) {
    return family_difference(Enc.decoder, {static_cast<int>(code.size()), packed_code(code)});
}

template <const family_encoding &Enc>
documented_difference family_value_difference(std::string_view form) {
    return family_difference(Enc.encoder, {0, decode_utf8_at(form, 0).value});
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
    {"GBK%UTF-8", family_to_utf8_reference<GBK_ENCODING>, 48, utf8_characters, "UTF-8", "GBK",
     every_family_code<GBK_ENCODING>, family_code_difference<GBK_ENCODING>, 5, nullptr},
    {"UTF-8%GBK", utf8_to_family_reference<GBK_TARGET>, 40, family_characters_of<GBK_ENCODING>,
     "GBK", "UTF-8", every_family_value, family_value_difference<GBK_ENCODING>, 5 + 128, "?"},
    {"GB18030%UTF-8", family_to_utf8_reference<GB18030_ENCODING>, 48, utf8_characters, "UTF-8",
     "GB18030", every_family_code<GB18030_ENCODING>, family_code_difference<GB18030_ENCODING>,
     6 + 8 + 10, nullptr},
    {"UTF-8%GB18030", utf8_to_family_reference<GB18030_TARGET>, 40,
     family_characters_of<GB18030_ENCODING>, "GB18030", "UTF-8", every_family_value,
     family_value_difference<GB18030_ENCODING>, 18 + 6 + 6, nullptr},
};

// The row of the pair named; nullptr where the pair has no reference.
constexpr const pair_reference *reference_of(std::string_view unit) {
    for (const pair_reference &row : PAIR_REFERENCES)
        if (row.unit == unit) return &row;
    return nullptr;
}

}  // namespace icv_test

#endif
