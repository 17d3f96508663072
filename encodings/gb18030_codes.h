// GB18030's four-byte codes both ways, as its descriptor's slots and its run
// converters compute them, on the tables GB18030.cpp derives from the ranges
// when it is compiled (gb18030_table.h): one computation for both, so that
// they cannot disagree on any code.
#ifndef GB18030_CODES_H
#define GB18030_CODES_H

#include <array>

#include "encoding_constants.h"
#include "gb18030_table.h"

extern const std::array<unsigned short, gb18030_table::BMP_POINTERS> gb18030_bmp_value_of_pointer;
extern const std::array<unsigned int, 0x10000> gb18030_bmp_code_of_value;

// The value of a four-byte code, packed, its bytes each within their ranges;
// NO_CHARACTER for one without a character.
inline unsigned int gb18030_four_byte_value(unsigned int code) {
    namespace table = gb18030_table;
    const unsigned int pointer = table::four_byte_pointer(code);
    if (pointer <= table::LAST_BMP_POINTER) return gb18030_bmp_value_of_pointer[pointer];
    if (pointer >= table::FIRST_SUPPLEMENTARY_POINTER &&
        pointer <= table::LAST_SUPPLEMENTARY_POINTER)
        return 0x10000 + (pointer - table::FIRST_SUPPLEMENTARY_POINTER);
    return NO_CHARACTER;
}

// The four-byte code of a value that has no two-byte code (above ASCII);
// NO_CHARACTER for a surrogate or a value above U+10FFFF.
inline unsigned int gb18030_four_byte_code(unsigned int ucs4) {
    namespace table = gb18030_table;
    if (ucs4 <= 0xFFFF) {
        const unsigned int code = gb18030_bmp_code_of_value[ucs4];
        return code != 0 ? code : NO_CHARACTER;
    }
    if (ucs4 <= 0x10FFFF)
        return table::four_byte_code(table::FIRST_SUPPLEMENTARY_POINTER + (ucs4 - 0x10000));
    return NO_CHARACTER;
}

#endif
