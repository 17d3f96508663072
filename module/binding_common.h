// What every binding of the module shares: opening a record for the
// binding's pair, and the road of a pair whose only run is the identical one.
#ifndef BINDING_COMMON_H
#define BINDING_COMMON_H

#include <cerrno>
#include <cstdlib>

#include "generic_iconv.h"
#include "loop/pair_road.h"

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

// The pair road of Source and Target whose run converter copies the runs of
// bytes both hold as themselves (ASCII, for the encodings here).
template <class Source, class Target>
struct identical_run_road : conversion_loop::pair_road<Source, Target> {
    static constexpr auto convert_run = conversion_loop::copy_identical_run<Source, Target>;
};

#endif
