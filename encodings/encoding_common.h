// Operations shared by the encodings: packing a character's bytes into an
// inc code and back, and the value of a hex-digit inc in an ASCII-based
// encoding. The packing runs for every character, so it is inline; a unit
// defines ICV_SOURCE_UNIT before including this header, and the packing is
// local to each unit because its assertion names that unit.
#ifndef ENCODING_COMMON_H
#define ENCODING_COMMON_H

#include <cerrno>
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

// Writes an inc as its bytes (inc_to_mb), or stores E2BIG and writes nothing
// when they do not fit: an output_char slot for an encoding whose inc is its
// bytes. The shapes of one and two bytes are written in place.
static inline int output_inc_bytes(conv_state *st, unsigned int inc, unsigned char *out,
                                   size_t left) {
    if (inc <= 0xFF && left >= 1) {
        out[0] = static_cast<unsigned char>(inc);
        return 1;
    }
    if (inc > 0xFF && inc <= 0xFFFF && left >= 2) {
        out[0] = static_cast<unsigned char>(inc >> 8);
        out[1] = static_cast<unsigned char>(inc);
        return 2;
    }
    unsigned char mb[4];
    size_t len = 0;
    inc_to_mb(mb, &len, inc);
    if (len > left) {
        st->_errno = E2BIG;
        return 0;
    }
    for (size_t i = 0; i < len; ++i) out[i] = mb[i];
    return static_cast<int>(len);
}

// What an inc_to_ucs4 slot gives for a character of one UCS-4 value, or of
// none (NO_CHARACTER): the value stored, or 0.
static inline int give_ucs4_value(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int value) {
    if (value == NO_CHARACTER) return 0;
    ucs4[0] = value;
    *ucs4_len = sizeof(unsigned int);
    return sizeof(unsigned int);
}

// What a ucs4_to_inc slot gives for a code, or for none (NO_CHARACTER): the
// code stored, or 0.
static inline int give_inc(unsigned int *inc, unsigned int code) {
    if (code == NO_CHARACTER) return 0;
    *inc = code;
    return sizeof(unsigned int);
}

// A reader's failure: stores error as the pending error of st and returns
// the byte count the reader reports with it.
size_t record_read_error(conv_state *st, int error, size_t consumed);

// 0-15 for the inc of "0"-"9", "A"-"F" or "a"-"f"; -1 for any other inc.
int ascii_hex_to_int(unsigned int inc);

#endif
