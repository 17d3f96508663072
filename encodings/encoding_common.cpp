#define ICV_SOURCE_UNIT "../encodings/encoding_common"

#include "encoding_common.h"

#include "icv_assert.h"

unsigned int mb_to_inc(const unsigned char *mb, size_t len) {
    ICV_ASSERT(len <= 4);
    unsigned int inc = 0;
    for (size_t i = 0; i < len; ++i) inc = (inc << 8) | mb[i];
    return inc;
}

void inc_to_mb(unsigned char *mb, size_t *len, unsigned int inc) {
    size_t count = 1;
    while (count < 4 && (inc >> (8 * count)) != 0) ++count;
    for (size_t i = 0; i < count; ++i)
        mb[i] = static_cast<unsigned char>(inc >> (8 * (count - 1 - i)));
    *len = count;
}

int ascii_hex_to_int(unsigned int inc) {
    if (inc >= '0' && inc <= '9') return static_cast<int>(inc - '0');
    if (inc >= 'A' && inc <= 'F') return static_cast<int>(inc - 'A' + 10);
    if (inc >= 'a' && inc <= 'f') return static_cast<int>(inc - 'a' + 10);
    return -1;
}
