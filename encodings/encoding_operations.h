// The encodings' operations on the road of every character, declared so that
// a binding can name them (and the compiler inline them) besides reaching
// them through the descriptor slots. Internal to the module.
#ifndef ENCODING_OPERATIONS_H
#define ENCODING_OPERATIONS_H

#include <cstddef>

#include "generic_iconv.h"

// GB2312 (encodings/GB2312.cpp).
size_t read_gb2312_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                        unsigned int *inc);
int gb2312_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc);
// The GB2312 inc of a UCS-4 value, or NO_CHARACTER when no cell holds it.
unsigned int gb2312_inc_of_ucs4(unsigned int ucs4);
int ucs4_to_gb2312_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len);
int output_gb2312_char(conv_state *st, unsigned int inc, unsigned char *outbuf,
                       size_t outbytesleft);

// UTF-8 (encodings/UTF-8.cpp).
size_t read_utf8_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      unsigned int *inc);
int dummy_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc);
int dummy_ucs4_to_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len);
int output_utf8_char(conv_state *st, unsigned int inc, unsigned char *outbuf, size_t outbytesleft);

#endif
