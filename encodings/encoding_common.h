// Operations shared by the encodings: packing a character's bytes into an
// inc code and back, and the value of a hex-digit inc in an ASCII-based
// encoding. The packing runs for every character, so it is inline; a unit
// defines ICV_SOURCE_UNIT before including this header, and the packing is
// local to each unit because its assertion names that unit.
#ifndef ENCODING_COMMON_H
#define ENCODING_COMMON_H

#include <cstddef>

#include "encoding_constants.h"
#include "generic_iconv.h"
#include "icv_assert.h"

// The top bit of a byte: below it a byte is ASCII.
inline constexpr unsigned char MSB = 0x80;

// Packs len (at most 4) bytes at mb, most significant first, into an inc.
static inline unsigned int mb_to_inc(const unsigned char *mb, size_t len) {
    ICV_ASSERT(len <= 4);
    unsigned int inc = 0;
    for (size_t i = 0; i < len; ++i) inc = (inc << 8) | mb[i];
    return inc;
}

// Splits inc into its bytes, most significant first; mb has room for 4 bytes.
// The count is fixed by the highest non-zero byte; the inc 0 is one byte 0x00.
static inline void inc_to_mb(unsigned char *mb, size_t *len, unsigned int inc) {
    size_t count = 1;
    while (count < 4 && (inc >> (8 * count)) != 0) ++count;
    for (size_t i = 0; i < count; ++i)
        mb[i] = static_cast<unsigned char>(inc >> (8 * (count - 1 - i)));
    *len = count;
}

// A reader's failure: stores error as the pending error of st and returns
// the byte count the reader reports with it.
size_t record_read_error(conv_state *st, int error, size_t consumed);

// 0-15 for the inc of "0"-"9", "A"-"F" or "a"-"f"; -1 for any other inc.
int ascii_hex_to_int(unsigned int inc);

#endif
