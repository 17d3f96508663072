// What GBK and GB18030 share (GBK.cpp, GB18030.cpp): the reading of ASCII and
// of two-byte codes, a lead byte 0x81-0xFE and a trail byte 0x40-0x7E or
// 0x80-0xFE, where an illegal sequence ends, and the writing of an inc as its
// bytes. An inc is a character's bytes packed most significant first (0x41,
// 0xB0A1, 0x81308130), so encoding_common's output_inc_bytes writes it. A
// unit defines ICV_SOURCE_UNIT before including this.
#ifndef GB_FAMILY_H
#define GB_FAMILY_H

#include <cerrno>
#include <cstddef>

#include "encoding_common.h"
#include "gb18030_table.h"
#include "icv_assert.h"

// Reads one character. A single byte that starts no code (0xFF, and 0x80
// unless OneByteEuro) is illegal by itself. An ASCII byte that breaks a code
// is read again as itself, so the lead byte alone is illegal; a byte 0x80 or
// above that breaks a two-byte code belongs to the illegal sequence. With
// FourByteCodes, a lead byte and a digit start a four-byte code, and any byte
// that breaks it leaves the lead byte alone as the illegal sequence, the rest
// read again. A well-formed code is read whole whether or not it has a
// character: one without is one illegal sequence of its length, which the
// inc's value shows. A code cut off by the end of the input is EINVAL with 0.
template <bool FourByteCodes, bool OneByteEuro>
size_t read_gb_family_char(conv_state *st, const unsigned char *in, size_t left,
                           unsigned int *inc) {
    ICV_ASSERT(st != NULL && in != NULL && left != 0 && st->_errno == 0);
    const unsigned int lead = in[0];
    if (lead < MSB || (OneByteEuro && lead == MSB)) {
        *inc = lead;
        return 1;
    }
    if (!gb18030_table::is_lead(lead)) return record_read_error(st, EILSEQ, 1);
    if (left < 2) return record_read_error(st, EINVAL, 0);
    if (gb18030_table::is_trail(in[1])) {
        *inc = mb_to_inc(in, 2);
        return 2;
    }
    if (!FourByteCodes || !gb18030_table::is_digit(in[1]))
        return record_read_error(st, EILSEQ, in[1] < MSB ? 1 : 2);
    if (left < 3) return record_read_error(st, EINVAL, 0);
    if (!gb18030_table::is_lead(in[2])) return record_read_error(st, EILSEQ, 1);
    if (left < 4) return record_read_error(st, EINVAL, 0);
    if (!gb18030_table::is_digit(in[3])) return record_read_error(st, EILSEQ, 1);
    *inc = mb_to_inc(in, 4);
    return 4;
}

#endif
