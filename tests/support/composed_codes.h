// A target for the composing writer: UTF-8 whose codes for U+554A and U+3000
// (the first hanzi and the ideographic space) are composed codes, of which
// only the first has an entry in the table, the sequence "pq".
#ifndef TEST_SUPPORT_COMPOSED_CODES_H
#define TEST_SUPPORT_COMPOSED_CODES_H

#include "generic_iconv.h"

namespace icv_test {

inline constexpr unsigned int COMPOSED_554A = 0xFFFF0001u;
inline constexpr unsigned int COMPOSED_3000 = 0xFFFF0002u;

inline int composed_codes(unsigned *inc, const unsigned *ucs4, unsigned) {
    *inc = ucs4[0] == 0x554A ? COMPOSED_554A : ucs4[0] == 0x3000 ? COMPOSED_3000 : ucs4[0];
    return 4;
}

inline constexpr comp_entry COMPOSED_CODE_TABLE[] = {{{'p', 'q'}, 2, COMPOSED_554A}};

}  // namespace icv_test

#endif
