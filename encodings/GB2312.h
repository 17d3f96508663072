// The GB2312 encoding (GB2312.cpp): its descriptor, exported, and the
// mapping of its wide-character form, the wide characters of the zh_CN.EUC
// locale: ASCII is its byte value, a two-byte character b0 b1 is
// 0x30000000 + (b0 - 0x80) * 0x80 + (b1 - 0x80).
#ifndef GB2312_H
#define GB2312_H

#include <cstddef>

#include "generic_iconv.h"

extern "C" ICV_EXPORT const encoding_desc gb2312_desc;

// EUC-CN bytes to one wide character: the bytes used (0 for NUL and for null
// bytes), or -1, errno EILSEQ where the bytes are illegal (not where n falls
// short). wc may be null: the character is then only measured.
int gb2312_to_wc(unsigned int *wc, const unsigned char *mb, size_t n);

// One wide character to EUC-CN bytes (mb has room for 2): the bytes stored,
// 0 for null bytes, or -1.
int wc_to_gb2312(unsigned char *mb, unsigned int wc);

#endif
