// The wide characters of the zh_CN.EUC locale, for the GB2312 encoding's
// wide-character form: ASCII is its byte value, a two-byte character b0 b1 is
// 0x30000000 + (b0 - 0x80) * 0x80 + (b1 - 0x80).
#ifndef ZH_CN_EUC_H
#define ZH_CN_EUC_H

#include <cstddef>

// EUC-CN bytes to one wide character: the bytes used (0 for NUL), or -1.
int gb2312_to_wc(unsigned int *wc, const unsigned char *mb, size_t n);

// One wide character to EUC-CN bytes (mb has room for 2): the bytes stored,
// or -1.
int wc_to_gb2312(unsigned char *mb, unsigned int wc);

#endif
