// The GB18030 tables as the generator writes them (gb18030_tables.inc), and
// the arithmetic of its codes, for every unit that reads or derives from
// them: the one source of every code's value, GBK's included (gbk_table.h).
// A two-byte code is a lead byte 0x81-0xFE and a trail byte 0x40-0x7E or
// 0x80-0xFE; a four-byte code b1 b2 b3 b4 has b1 and b3 in 0x81-0xFE, b2 and
// b4 in 0x30-0x39. Each kind is numbered by its pointer, in byte order.
#ifndef GB18030_TABLE_H
#define GB18030_TABLE_H

#include <array>
#include <cstddef>

namespace gb18030_table {

inline constexpr unsigned int LEADS = 126;
inline constexpr unsigned int TRAILS = 190;
inline constexpr std::size_t TWO_BYTE_CODES = std::size_t{LEADS} * TRAILS;
inline constexpr std::size_t RANGES = 207;

#include "gb18030_tables.inc"

constexpr bool is_lead(unsigned int b) { return b >= 0x81 && b <= 0xFE; }
constexpr bool is_trail(unsigned int b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}
// The second and fourth bytes of a four-byte code.
constexpr bool is_digit(unsigned int b) { return b >= 0x30 && b <= 0x39; }

// The pointer of a two-byte code, both bytes within their ranges.
constexpr std::size_t two_byte_pointer(unsigned int lead, unsigned int trail) {
    return std::size_t{lead - 0x81} * TRAILS + trail - (trail < 0x7F ? 0x40 : 0x41);
}

// The two-byte code of a pointer below TWO_BYTE_CODES, packed (0x8140).
constexpr unsigned int two_byte_code(std::size_t pointer) {
    const auto trail = static_cast<unsigned int>(pointer % TRAILS);
    const auto lead = static_cast<unsigned int>(pointer / TRAILS) + 0x81;
    return lead << 8 | (trail + (trail < 0x3F ? 0x40 : 0x41));
}

// The four-byte codes: their pointers, the first of the supplementary planes'
// (U+10000) and the last of any.
inline constexpr unsigned int LAST_BMP_POINTER = 39419;
inline constexpr unsigned int FIRST_SUPPLEMENTARY_POINTER = 189000;
inline constexpr unsigned int LAST_SUPPLEMENTARY_POINTER = FIRST_SUPPLEMENTARY_POINTER + 0xFFFFF;
// The one BMP pointer outside the ranges' rule: 81 35 F4 37, which the 2005
// revision gave U+E7C7 (the ranges would give U+1E3F, which A8BC holds).
inline constexpr unsigned int E7C7_POINTER = 7457;

// The pointer of the four bytes of a four-byte code, packed most significant
// first, each within its range.
constexpr unsigned int four_byte_pointer(unsigned int code) {
    const unsigned int b1 = code >> 24;
    const unsigned int b2 = code >> 16 & 0xFF;
    const unsigned int b3 = code >> 8 & 0xFF;
    const unsigned int b4 = code & 0xFF;
    return (b1 - 0x81) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30);
}

// The four-byte code of a pointer, packed (0x81308130 for pointer 0).
constexpr unsigned int four_byte_code(unsigned int pointer) {
    // Each digit from the remainder of the one before: three divisions by
    // constants, which compile to multiplications.
    const unsigned int d1 = pointer / 12600;
    const unsigned int r1 = pointer - d1 * 12600;
    const unsigned int d2 = r1 / 1260;
    const unsigned int r2 = r1 - d2 * 1260;
    const unsigned int d3 = r2 / 10;
    const unsigned int d4 = r2 - d3 * 10;
    return (d1 + 0x81) << 24 | (d2 + 0x30) << 16 | (d3 + 0x81) << 8 | (d4 + 0x30);
}

// The four-byte codes of the BMP both ways, as the descriptor's slots and
// its run converters look them up: the value of each BMP pointer, and the
// code of each value that has a four-byte code (none: ASCII, the
// surrogates, U+1E3F, whose pointer 2005 gave U+E7C7). Each derived in one
// short pass, within every compiler's budget of constant-evaluation steps.
inline constexpr std::size_t BMP_POINTERS = LAST_BMP_POINTER + 1;

constexpr std::array<unsigned short, BMP_POINTERS> derive_bmp_values() {
    std::array<unsigned short, BMP_POINTERS> values{};
    std::size_t range = 0;
    for (unsigned int pointer = 0; pointer < BMP_POINTERS; ++pointer) {
        if (pointer == range_pointer[range + 1]) ++range;
        values[pointer] =
            static_cast<unsigned short>(range_value[range] + (pointer - range_pointer[range]));
    }
    values[E7C7_POINTER] = 0xE7C7;
    return values;
}

// The four-byte code of every BMP value that has a pointer, packed; 0 for a
// value without. The codes are counted up byte by byte with the pointers, as
// an odometer, rather than divided out of each.
constexpr std::array<unsigned int, 0x10000> derive_bmp_codes(
    const std::array<unsigned short, BMP_POINTERS> &values) {
    std::array<unsigned int, 0x10000> codes{};
    unsigned char bytes[4] = {0x81, 0x30, 0x81, 0x30};
    for (unsigned int pointer = 0; pointer < BMP_POINTERS; ++pointer) {
        codes[values[pointer]] = static_cast<unsigned int>(bytes[0]) << 24 |
                                 static_cast<unsigned int>(bytes[1]) << 16 |
                                 static_cast<unsigned int>(bytes[2]) << 8 | bytes[3];
        if (++bytes[3] <= 0x39) continue;
        bytes[3] = 0x30;
        if (++bytes[2] <= 0xFE) continue;
        bytes[2] = 0x81;
        if (++bytes[1] <= 0x39) continue;
        bytes[1] = 0x30;
        ++bytes[0];
    }
    return codes;
}

// GB18030's own two-byte table as the std::array that GBK's derivation and
// derive_two_byte_tables take.
constexpr std::array<unsigned short, TWO_BYTE_CODES> two_byte_values() {
    std::array<unsigned short, TWO_BYTE_CODES> values{};
    for (std::size_t pointer = 0; pointer < TWO_BYTE_CODES; ++pointer)
        values[pointer] = two_byte[pointer];
    return values;
}

}  // namespace gb18030_table

// The two-byte codes of an encoding of the family both ways, as its slots
// and its run converters look them up: the value of each code by its two
// bytes packed (lead << 8 | trail), and the code of each BMP value; 0 for a
// pair of bytes that is no code with a character, and for a value without a
// two-byte code. Plain arrays: GCC 12 stops with an internal error when it
// streams tables of records for link-time optimisation.
struct two_byte_tables {
    unsigned short value_of_pair[0x10000];
    unsigned short code_of_value[0x10000];
    bool two_codes_share_a_value;
};

// The tables of a table of two-byte values in pointer order (0 where a code
// has no character).
constexpr two_byte_tables derive_two_byte_tables(
    const std::array<unsigned short, gb18030_table::TWO_BYTE_CODES> &values) {
    two_byte_tables tables{};
    for (std::size_t pointer = 0; pointer < values.size(); ++pointer) {
        const unsigned int value = values[pointer];
        if (value == 0) continue;
        const unsigned int code = gb18030_table::two_byte_code(pointer);
        tables.value_of_pair[code] = static_cast<unsigned short>(value);
        if (tables.code_of_value[value] != 0) tables.two_codes_share_a_value = true;
        tables.code_of_value[value] = static_cast<unsigned short>(code);
    }
    return tables;
}

#endif
