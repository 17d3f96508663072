// Constants shared by the engine and every encoding: the escape prefixes and
// the generic substitution character, as UCS-4 values (which equal the inc
// codes of these ASCII characters in every ASCII-based encoding), the inc of
// no character and the result of a failed call.
#ifndef ENCODING_CONSTANTS_H
#define ENCODING_CONSTANTS_H

#include "generic_iconv.h"

inline constexpr unsigned int GENERIC_UCS4_NON_ID_CHARS[1] = {0x3F};
inline constexpr unsigned int GENERIC_NON_ID_UCS4_REPLACE_PREFIX[4] = {0x4E, 0x49, 0x2D, 0x2D};
inline constexpr unsigned int GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[4] = {0x49, 0x4C, 0x2D, 0x2D};

// The inc that a reader leaves in place when no character was formed.
inline constexpr unsigned int NO_CHARACTER = 0xFFFFFFFFu;

// What a conversion call returns when it fails, errno saying why.
inline constexpr size_t FAILED = static_cast<size_t>(-1);

#endif
