// The binding that makes this module a UTF-8 to GB2312 converter: a new
// conversion reads with the UTF-8 descriptor and writes with the GB2312 one.
#include "binding_common.h"
#include "binding_road.h"
#include "encoding_operations.h"
#include "generic_iconv.h"

const encoding_desc *const icv_binding_from = &utf8_desc;
const encoding_desc *const icv_binding_to = &gb2312_desc;

// What the slots of the pair hold, by name, for the engine's road of this pair.
size_t binding_pair::read_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                               unsigned int *inc) {
    return read_utf8_char(st, inbuf, inbytesleft, inc);
}
int binding_pair::inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc) {
    return dummy_inc_to_ucs4(ucs4, ucs4_len, inc);
}
int binding_pair::ucs4_to_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len) {
    return ucs4_to_gb2312_inc(inc, ucs4, ucs4_len);
}
int binding_pair::output_char(conv_state *st, unsigned int inc, unsigned char *outbuf,
                              size_t outbytesleft) {
    return output_gb2312_char(st, inc, outbuf, outbytesleft);
}

size_t binding_pair::copy_unchanged(const unsigned char *in, unsigned char *out, size_t len) {
    return copy_ascii_run(in, out, len);
}

extern "C" void *_icv_open(void) { return open_binding_record(); }
