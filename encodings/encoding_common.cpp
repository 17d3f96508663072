// Stores a reader's error in the conversion state while passing its byte count through, and values
// hex digits by their ASCII ranges.
#define ICV_SOURCE_UNIT "../encodings/encoding_common"

#include "encoding_common.h"

size_t record_read_error(conv_state *st, int error, size_t consumed) {
    st->_errno = error;
    return consumed;
}

int ascii_hex_to_int(unsigned int inc) {
    if (inc >= '0' && inc <= '9') return static_cast<int>(inc - '0');
    // For 'B', 0x42 - 0x41 + 10 gives 11.
    if (inc >= 'A' && inc <= 'F') return static_cast<int>(inc - 'A' + 10);
    if (inc >= 'a' && inc <= 'f') return static_cast<int>(inc - 'a' + 10);
    return -1;
}
