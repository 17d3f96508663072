// The GB2312 forward table as the generator writes it, for every unit that
// derives a table of its own from it: the one source of every cell's value.
#ifndef GB2312_TABLE_H
#define GB2312_TABLE_H

#include <cstddef>

#include "encoding_constants.h"

namespace gb2312_table {

inline constexpr unsigned int ROWS = 87;
inline constexpr unsigned int CELLS = 94;
inline constexpr std::size_t TABLE_CELLS = std::size_t{ROWS} * CELLS;
// Lead bytes run from FIRST_BYTE to LAST_LEAD, trail bytes to LAST_TRAIL.
inline constexpr unsigned int FIRST_BYTE = 0xA1;
inline constexpr unsigned int LAST_LEAD = FIRST_BYTE + ROWS - 1;
inline constexpr unsigned int LAST_TRAIL = FIRST_BYTE + CELLS - 1;

// The UCS-4 value of every cell, row-major by lead byte then trail byte;
// NO_CHARACTER where a cell holds no character.
inline constexpr unsigned int unicode[TABLE_CELLS] = {
#include "gb2312_unicode_tab.inc"
};

// Two characters that other converters write for cells this table gives
// another value (A1A4 is U+00B7 here, A1AA U+2014), so that the text they made
// converts back: UCS-4 to GB2312 only.
struct one_way_fallback {
    unsigned int ucs4;
    unsigned int code;
};

inline constexpr one_way_fallback ONE_WAY_FALLBACKS[] = {{0x30FB, 0xA1A4}, {0x2015, 0xA1AA}};

// The cell of a lead and a trail byte, both within their ranges.
constexpr std::size_t cell_index(unsigned int lead, unsigned int trail) {
    return std::size_t{lead - FIRST_BYTE} * CELLS + (trail - FIRST_BYTE);
}

}  // namespace gb2312_table

#endif
