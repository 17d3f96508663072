// The road that _icv_iconv takes for the binding's own pair of descriptors:
// the engine instantiated with the pair known at build time (see
// generic_iconv.cpp). Internal to the module; nothing here is exported.
#ifndef BINDING_ROAD_H
#define BINDING_ROAD_H

#include <cstddef>

#include "generic_iconv.h"

// The source and target descriptors that the module's binding installs in
// every record its _icv_open creates. Defined by the binding.
extern const encoding_desc *const icv_binding_from;
extern const encoding_desc *const icv_binding_to;

// The same operations as the slots of those two descriptors hold (the
// binding defines them by naming the encodings' operations), so that the
// engine's road for the pair calls them directly.
namespace binding_pair {
size_t read_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft, unsigned int *inc);
int inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc);
int ucs4_to_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len);
int output_char(conv_state *st, unsigned int inc, unsigned char *outbuf, size_t outbytesleft);
}  // namespace binding_pair

// _generic_iconv's contract and results, for any record: a record that holds
// exactly the binding's pair and no mode that needs the slots read from the
// record is converted on the binding's road, every other call goes to
// _generic_iconv.
size_t generic_iconv_binding(conv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft);

#endif
