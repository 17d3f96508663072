// The GBK table, derived from GB18030's two-byte table (gb18030_table.h)
// when a unit is compiled, so that the two encodings cannot disagree on any
// code both have. GBK is what the C library's GBK converts, which Linux
// users' GBK files were written with: GB18030's two-byte codes but these.
//  - Private use: GBK's user-defined areas (AAA1-AFFE, F8A1-FEFE,
//    A140-A7A0) and GB18030's other private-use codes have no character, as
//    in the C library and Python's codec: their values mean something only
//    by private agreement, and GB18030 reads them. But for D7FA-D7FE, which
//    GB2312 reads as U+E810-U+E814, so that GB2312 text converts alike.
//  - The codes GB18030 gave characters that GBK never had: the euro sign's
//    A2E3 (GBK's is the single byte 0x80), A8BC, A8BF, A989-A995 and
//    FE50-FEA0; and the 18 that the 2022 revision moved out of private use
//    (A6D9-A6DF, A6EC-A6ED, A6F3, and eight of FE50-FEA0), which GBK had only
//    as private use, and which text written as GBK therefore never holds
//    as the standard characters.
#ifndef GBK_TABLE_H
#define GBK_TABLE_H

#include <array>
#include <cstddef>

#include "gb18030_table.h"

namespace gbk_table {

// The single byte 0x80 and its character, the euro sign.
inline constexpr unsigned int EURO_BYTE = 0x80;
inline constexpr unsigned int EURO_SIGN = 0x20AC;

// Two-byte codes from first to last, in the order of their pointers.
struct code_span {
    unsigned int first;
    unsigned int last;
};

inline constexpr code_span ADDED_BY_GB18030[] = {
    {0xA2E3, 0xA2E3}, {0xA8BC, 0xA8BC}, {0xA8BF, 0xA8BF}, {0xA989, 0xA995},
    {0xFE50, 0xFEA0}, {0xA6D9, 0xA6DF}, {0xA6EC, 0xA6ED}, {0xA6F3, 0xA6F3},
};

inline constexpr code_span GB2312_PRIVATE_USE = {0xD7FA, 0xD7FE};

constexpr bool is_private_use(unsigned int value) { return value >= 0xE000 && value <= 0xF8FF; }

// The UCS-4 value of every two-byte code, in GB18030's order; 0 for a code
// without a character. Each pass is a short loop, so that the derivation
// stays within every compiler's budget of constant-evaluation steps.
constexpr std::array<unsigned short, gb18030_table::TWO_BYTE_CODES> derive_two_byte() {
    std::array<unsigned short, gb18030_table::TWO_BYTE_CODES> values{};
    for (std::size_t pointer = 0; pointer < values.size(); ++pointer) {
        const unsigned short value = gb18030_table::two_byte[pointer];
        values[pointer] = is_private_use(value) ? 0 : value;
    }
    for (unsigned int code = GB2312_PRIVATE_USE.first; code <= GB2312_PRIVATE_USE.last; ++code) {
        const std::size_t pointer = gb18030_table::two_byte_pointer(code >> 8, code & 0xFF);
        values[pointer] = gb18030_table::two_byte[pointer];
    }
    for (const code_span &span : ADDED_BY_GB18030)
        for (unsigned int code = span.first; code <= span.last; ++code)
            if (gb18030_table::is_trail(code & 0xFF))
                values[gb18030_table::two_byte_pointer(code >> 8, code & 0xFF)] = 0;
    return values;
}

inline constexpr std::array<unsigned short, gb18030_table::TWO_BYTE_CODES> two_byte =
    derive_two_byte();

}  // namespace gbk_table

#endif
