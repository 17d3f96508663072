// The encodings' operations on the road of every character, declared so that
// a binding can name them (and the compiler inline them) besides reaching
// them through the descriptor slots, and each encoding as the source or the
// target of a pair: its descriptor, the operations its slots hold, and what
// it passes through as itself. Internal to the module.
#ifndef ENCODING_OPERATIONS_H
#define ENCODING_OPERATIONS_H

#include <cstddef>

#include "GB18030.h"
#include "GB2312.h"
#include "GBK.h"
#include "UTF-8.h"
#include "gb18030_table.h"
#include "generic_iconv.h"

// GB2312 (encodings/GB2312.cpp).
size_t read_gb2312_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                        unsigned int *inc);
int gb2312_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc);
// The GB2312 inc of a UCS-4 value: the cell that holds it, or the cell of
// a one-way fallback; NO_CHARACTER when there is neither.
unsigned int gb2312_inc_of_ucs4(unsigned int ucs4);
int ucs4_to_gb2312_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len);
int output_gb2312_char(conv_state *st, unsigned int inc, unsigned char *outbuf,
                       size_t outbytesleft);

// The two-byte tables of GBK and GB18030 (gb18030_table.h), which their run
// converters read too.
extern const two_byte_tables gbk_two_byte;
extern const two_byte_tables gb18030_two_byte;

// GBK (encodings/GBK.cpp).
size_t read_gbk_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                     unsigned int *inc);
int gbk_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc);
// The GBK inc of a UCS-4 value; NO_CHARACTER when GBK has none.
unsigned int gbk_inc_of_ucs4(unsigned int ucs4);
int ucs4_to_gbk_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len);
int output_gbk_char(conv_state *st, unsigned int inc, unsigned char *outbuf, size_t outbytesleft);

// GB18030 (encodings/GB18030.cpp).
size_t read_gb18030_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                         unsigned int *inc);
int gb18030_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc);
// The GB18030 inc of a UCS-4 value (the one-way private-use values' code
// included); NO_CHARACTER for a surrogate or a value above U+10FFFF.
unsigned int gb18030_inc_of_ucs4(unsigned int ucs4);
int ucs4_to_gb18030_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len);
int output_gb18030_char(conv_state *st, unsigned int inc, unsigned char *outbuf,
                        size_t outbytesleft);

// UTF-8 (encodings/UTF-8.cpp).
size_t read_utf8_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      unsigned int *inc);
int dummy_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc);
int dummy_ucs4_to_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len);
int output_utf8_char(conv_state *st, unsigned int inc, unsigned char *outbuf, size_t outbytesleft);
// The per-conversion block: allocated at a conversion's first
// initialisation, cleared at every later one.
int init_unicode_udata(void **udata);

// An encoding that keeps nothing between characters as the source of a
// pair: its descriptor, the operations its read_char and inc_to_ucs4 slots
// hold, the bytes below AsItselfBelow, each of which it reads as one
// character whose inc and UCS-4 value are that byte's value, and the
// operation of its init_udata slot (nullptr for none), by which a reset can
// be inlined.
template <const encoding_desc *Desc, auto ReadChar, auto IncToUcs4, unsigned int AsItselfBelow,
          auto InitUdata = nullptr>
struct source_side {
    static constexpr const encoding_desc *desc = Desc;
    static constexpr bool stateless = true;
    static constexpr unsigned int reads_as_itself_below = AsItselfBelow;
    static constexpr auto read_char = ReadChar;
    static constexpr auto inc_to_ucs4 = IncToUcs4;
    static constexpr auto init_udata = InitUdata;
};

// The same encoding as the target: the operations of its ucs4_to_inc and
// output_char slots, the UCS-4 values below AsItselfBelow, each of which it
// writes as the one byte of that value, and its init_udata slot's.
template <const encoding_desc *Desc, auto Ucs4ToInc, auto OutputChar, unsigned int AsItselfBelow,
          auto InitUdata = nullptr>
struct target_side {
    static constexpr const encoding_desc *desc = Desc;
    static constexpr bool stateless = true;
    static constexpr unsigned int writes_as_itself_below = AsItselfBelow;
    static constexpr auto ucs4_to_inc = Ucs4ToInc;
    static constexpr auto output_char = OutputChar;
    static constexpr auto init_udata = InitUdata;
};

// Every encoding holds ASCII as it is: GB2312, GBK and GB18030 read and
// write every byte below 0x80 as itself, and so does UTF-8, whose inc is the
// UCS-4 value.
using gb2312_source = source_side<&gb2312_desc, read_gb2312_char, gb2312_inc_to_ucs4, 0x80>;
using gb2312_target = target_side<&gb2312_desc, ucs4_to_gb2312_inc, output_gb2312_char, 0x80>;
using gbk_source = source_side<&gbk_desc, read_gbk_char, gbk_inc_to_ucs4, 0x80>;
using gbk_target = target_side<&gbk_desc, ucs4_to_gbk_inc, output_gbk_char, 0x80>;
using gb18030_source = source_side<&gb18030_desc, read_gb18030_char, gb18030_inc_to_ucs4, 0x80>;
using gb18030_target = target_side<&gb18030_desc, ucs4_to_gb18030_inc, output_gb18030_char, 0x80>;
using utf8_source =
    source_side<&utf8_desc, read_utf8_char, dummy_inc_to_ucs4, 0x80, init_unicode_udata>;
using utf8_target =
    target_side<&utf8_desc, dummy_ucs4_to_inc, output_utf8_char, 0x80, init_unicode_udata>;

#endif
