// The reverse of the GB2312 table, derived from it when a unit that uses it
// is compiled: the EUC-CN code of every UCS-4 value that a cell holds, and
// of the one-way fallbacks (gb2312_table.h), in rows that the bytes of the
// value's UTF-8 form index, so that a reader of UTF-8 finds a code without
// assembling the value. The GB2312 encoding's UCS-4 lookup and the pair UTF-8
// to GB2312's run converter both read it.
#ifndef GB2312_REVERSE_H
#define GB2312_REVERSE_H

#include <bit>
#include <cstddef>
#include <cstdint>

#include "gb2312_table.h"
#include "utf8_form.h"

namespace gb2312_reverse {

// A GB2312 code as the lookup holds it: its two bytes in memory order in one
// word, so that one store writes it; 0 for a value without a code. Every
// code's first byte is a lead byte (A1-F7), whose top bit is set: the bit
// that tells a code from none.
using code_word = std::uint16_t;

constexpr code_word code_word_of(unsigned int code) {
    const unsigned int lead = code >> 8;
    const unsigned int trail = code & 0xFF;
    return static_cast<code_word>(std::endian::native == std::endian::little ? lead | trail << 8
                                                                             : code);
}

inline constexpr code_word FOUND = std::endian::native == std::endian::little ? 0x0080 : 0x8000;

// The codes lie in rows of 64, one row for every value's bits above its last
// six: a form's last byte (its low six bits) picks the code in the row, the
// bytes before it pick the row. The rows of three-byte forms are indexed by
// the first byte's low four bits and the second byte's low six, those of
// two-byte forms, after them, by the first byte's low five; so the rows that
// over-long three-byte forms (E0 80-9F) name hold nothing, nor do those of
// the two-byte over-long forms (C0, C1), whose values no cell has. Rows
// without any code share the empty row 0.
inline constexpr std::size_t ROW = 64;
inline constexpr std::size_t THREE_BYTE_ROWS = 0x10000 / ROW;
inline constexpr std::size_t TWO_BYTE_ROWS = 0x800 / ROW;
inline constexpr std::size_t ROW_INDEXES = THREE_BYTE_ROWS + TWO_BYTE_ROWS;

// The row index of a value by the length of its form (2 or 3).
constexpr std::size_t row_index(unsigned int value) {
    return (utf8_length(value) == 3 ? 0 : THREE_BYTE_ROWS) + value / ROW;
}

// Every value the lookup holds: each cell's own and each one-way fallback's.
template <typename Visit>
constexpr void for_each_code(Visit visit) {
    for (unsigned int lead = gb2312_table::FIRST_BYTE; lead <= gb2312_table::LAST_LEAD; ++lead) {
        for (unsigned int trail = gb2312_table::FIRST_BYTE; trail <= gb2312_table::LAST_TRAIL;
             ++trail) {
            const unsigned int value = gb2312_table::unicode[gb2312_table::cell_index(lead, trail)];
            if (value != NO_CHARACTER) visit(value, lead << 8 | trail);
        }
    }
    for (const gb2312_table::one_way_fallback &fallback : gb2312_table::ONE_WAY_FALLBACKS)
        visit(fallback.ucs4, fallback.code);
}

// The rows that hold a code, and the empty row.
constexpr std::size_t count_rows() {
    bool used[ROW_INDEXES] = {};
    std::size_t rows = 1;
    for_each_code([&](unsigned int value, unsigned int) {
        if (!used[row_index(value)]) ++rows;
        used[row_index(value)] = true;
    });
    return rows;
}

inline constexpr std::size_t ROWS = count_rows();
static_assert(ROWS * ROW <= 0x10000, "a row's start must fit in 16 bits");

// Plain arrays: GCC 12 stops with an internal error when it streams tables of
// records for link-time optimisation.
struct code_lookup {
    std::uint16_t row_start[ROW_INDEXES];  // where the row of each index begins in codes
    code_word codes[ROWS * ROW];
    bool a_value_in_two_cells_or_outside;  // a value met twice, or with no form of 2 or 3
};

constexpr code_lookup derive_lookup() {
    code_lookup lookup{};
    std::size_t next_row = 1;
    for_each_code([&](unsigned int value, unsigned int code) {
        if (value < 0x80 || value > 0xFFFF) {
            lookup.a_value_in_two_cells_or_outside = true;
            return;
        }
        std::uint16_t &start = lookup.row_start[row_index(value)];
        if (start == 0) start = static_cast<std::uint16_t>(ROW * next_row++);
        code_word &entry = lookup.codes[start + value % ROW];
        if (entry != 0) lookup.a_value_in_two_cells_or_outside = true;
        entry = code_word_of(code);
    });
    return lookup;
}

inline constexpr code_lookup lookup = derive_lookup();
static_assert(!lookup.a_value_in_two_cells_or_outside);

// The code word of a value below 0x10000 (0 for none).
constexpr code_word code_of_value(unsigned int value) {
    return lookup.codes[lookup.row_start[row_index(value)] + value % ROW];
}

// The lookup holds every cell's and fallback's code at its value, nothing
// else, and gives no code through the rows of over-long forms.
constexpr bool lookup_holds_exactly_the_codes() {
    std::size_t found = 0;
    bool agrees = true;
    for_each_code([&](unsigned int value, unsigned int code) {
        agrees = agrees && code_of_value(value) == code_word_of(code);
        ++found;
    });
    std::size_t held = 0;
    for (const code_word entry : lookup.codes) held += entry != 0 ? 1 : 0;
    for (std::size_t row = 0; row < 0x800 / ROW; ++row)
        agrees = agrees && lookup.row_start[row] == 0;
    for (std::size_t row = THREE_BYTE_ROWS; row < THREE_BYTE_ROWS + 0x80 / ROW; ++row)
        agrees = agrees && lookup.row_start[row] == 0;
    return agrees && held == found;
}
static_assert(lookup_holds_exactly_the_codes());

constexpr bool every_code_is_found() {
    bool found = true;
    for_each_code([&](unsigned int, unsigned int code) {
        found = found && (code_word_of(code) & FOUND) != 0;
    });
    return found;
}
static_assert(every_code_is_found());

// The code in a code word as a GB2312 inc (its two bytes packed, 0xB0A1);
// the word is not 0.
constexpr unsigned int inc_of(code_word word) {
    return std::endian::native == std::endian::little ? (word & 0xFFu) << 8 | word >> 8 : word;
}

}  // namespace gb2312_reverse

#endif
