// What every binding of the module shares: opening a record for the
// binding's pair.
#ifndef BINDING_COMMON_H
#define BINDING_COMMON_H

#include <cerrno>
#include <cstdlib>

#include "generic_iconv.h"

// A new record that converts from `from` to `to`, or (void *)-1 with errno
// set.
inline void *open_binding_record(const encoding_desc *from, const encoding_desc *to) {
    auto *st = static_cast<conv_state *>(std::calloc(1, sizeof(conv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return reinterpret_cast<void *>(-1);
    }
    st->from_enc = from;
    st->to_enc = to;
    if (!_generic_iconv_open(st)) {
        const int reported = errno;  // what the failing init_udata stored
        _icv_close(st);
        errno = reported;
        return reinterpret_cast<void *>(-1);
    }
    return st;
}

#endif
