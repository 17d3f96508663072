// The binding that makes this module a GB2312 to UTF-8 converter: a new
// conversion reads with the GB2312 descriptor and writes with the UTF-8 one.
#include <cerrno>
#include <cstdlib>

#include "generic_iconv.h"

extern "C" void *_icv_open(void) {
    auto *st = static_cast<conv_state *>(std::calloc(1, sizeof(conv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return reinterpret_cast<void *>(-1);
    }
    st->from_enc = &gb2312_desc;
    st->to_enc = &utf8_desc;
    if (!_generic_iconv_open(st)) {
        const int reported = errno;  // what the failing init_udata stored
        _icv_close(st);
        errno = reported;
        return reinterpret_cast<void *>(-1);
    }
    return st;
}
