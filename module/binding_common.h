// What every binding of the module shares: opening a record for the
// binding's pair, the road of a pair with its run converter (the identical
// one among them), and the binding's two entry points.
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

// A run converter (see "A run converter" in generic_iconv/loop/road.h).
using run_function = run_extent (*)(const unsigned char *in, size_t in_left, unsigned char *out,
                                    size_t out_left);

// The pair road of Source and Target with the run converter Run: a road of
// the loop with a run converter by its type, so no binding needs to check it.
template <class Source, class Target, run_function Run>
struct run_road : conversion_loop::pair_road<Source, Target> {
    static constexpr run_function convert_run = Run;
};

// The pair road of Source and Target whose run converter copies the runs of
// bytes both hold as themselves (ASCII, for the encodings here).
template <class Source, class Target>
using identical_run_road =
    run_road<Source, Target, conversion_loop::copy_identical_run<Source, Target>>;

// The two entry points a binding defines, which the engine's shared ones
// (generic_iconv/iconv_common_impl.cpp) rely on: a new record of the road's
// pair, and a conversion call on that road.
// It defines functions, which no parentheses can enclose.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define ICV_BIND_PAIR_ROAD(Road)                                                             \
    extern "C" void *_icv_open(void) {                                                       \
        return open_binding_record(Road::source_side::desc, Road::target_side::desc);        \
    }                                                                                        \
    extern "C" size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf, \
                                 size_t *outbytesleft) {                                     \
        return conversion_loop::iconv_on_road<Road>(static_cast<conv_state *>(cd), inbuf,    \
                                                    inbytesleft, outbuf, outbytesleft);      \
    }
// NOLINTEND(bugprone-macro-parentheses)

#endif
