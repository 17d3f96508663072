// Operations shared by the encodings: packing a character's bytes into an
// inc code and back, and the value of a hex-digit inc in an ASCII-based
// encoding.
#ifndef ENCODING_COMMON_H
#define ENCODING_COMMON_H

#include <cstddef>

#include "encoding_constants.h"
#include "generic_iconv.h"

// The top bit of a byte: below it a byte is ASCII.
inline constexpr unsigned char MSB = 0x80;

// Packs len (at most 4) bytes at mb, most significant first, into an inc.
unsigned int mb_to_inc(const unsigned char *mb, size_t len);

// Splits inc into its bytes, most significant first; mb has room for 4 bytes.
// The count is fixed by the highest non-zero byte; the inc 0 is one byte 0x00.
void inc_to_mb(unsigned char *mb, size_t *len, unsigned int inc);

// 0-15 for the inc of "0"-"9", "A"-"F" or "a"-"f"; -1 for any other inc.
int ascii_hex_to_int(unsigned int inc);

#endif
