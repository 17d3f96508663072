// The conversion call: the plain run (road.h has what it is), the
// per-character step between its runs, and the call's results.
#ifndef CONVERSION_LOOP_CALL_H
#define CONVERSION_LOOP_CALL_H

#include <cerrno>

#include "step.h"

// The engine's unit, as road.h says.
#pragma push_macro("ICV_SOURCE_UNIT")
#undef ICV_SOURCE_UNIT
#define ICV_SOURCE_UNIT "../generic_iconv/generic_iconv"

namespace conversion_loop {

// The plain run (see road.h): plain characters written
// straight to the caller's buffer, one by one, each followed by a try of the
// road's run converter when it has one. It stops, leaving the cursor at the
// character, on anything else: an error it met is cleared again and
// convert_one handles that character from its first byte, exactly as it
// handles every character. Out of line and flattened, the loop keeps the
// road's operations and its cursor in registers.
template <conversion_road Road>
__attribute__((flatten, noinline)) void convert_plain_run(conv_state *st, const cursor &cur) {
    static_assert(Road::plain_run);
    const auto *in = reinterpret_cast<const unsigned char *>(*cur.inbuf);
    size_t in_left = *cur.inbytesleft;
    auto *out = reinterpret_cast<unsigned char *>(*cur.outbuf);
    size_t out_left = *cur.outbytesleft;
    const auto *const in_start = in;
    const bool whole_string = st->via_iconvstr != 0;
    // A run may start where the plain run starts and after every character.
    const bool try_run = !whole_string;
    while (in_left > 0 && out_left > 0) {
        if constexpr (has_run_converter<Road>) {
            if (try_run) {
                const run_extent run = Road::convert_run(in, in_left, out, out_left);
                ICV_ASSERT(run.read <= in_left && run.written <= out_left);
                in += run.read;
                in_left -= run.read;
                out += run.written;
                out_left -= run.written;
                if (in_left == 0 || out_left == 0) break;
            }
        }
        // Neither can become null here; saying so spares the readers' entry
        // checks on every character.
        if (st == nullptr || in == nullptr) __builtin_unreachable();
        unsigned inc = NO_CHARACTER;
        const size_t count = Road::read_char(st, in, in_left, &inc);
        if (st->_errno != 0 || inc == NO_CHARACTER || (inc == 0 && whole_string)) break;
        unsigned code = 0;  // a NUL is the target's code 0, as convert_one writes it
        if (inc != 0) {
            unsigned ucs4[UCS4_VALUES];
            unsigned ucs4_len = 0;
            if (Road::inc_to_ucs4(st, ucs4, &ucs4_len, inc) <= 0) break;
            if (Road::ucs4_to_inc(st, &code, ucs4, ucs4_len) != static_cast<int>(CODE_BYTES)) {
                break;
            }
        }
        const int written = Road::output_char(st, code, out, out_left);
        if (written <= 0) break;
        ICV_ASSERT(count != 0 && count <= in_left && static_cast<size_t>(written) <= out_left);
        in += count;
        in_left -= count;
        out += written;
        out_left -= static_cast<size_t>(written);
    }
    st->_errno = 0;
    if (in != in_start) st->saved_len = 0;
    *cur.inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
    *cur.inbytesleft = in_left;
    *cur.outbuf = reinterpret_cast<char *>(out);
    *cur.outbytesleft = out_left;
}

// Puts both encodings' per-conversion data back into their initial state.
template <conversion_road Road>
void reset_encodings(conv_state *st) {
    st->_errno = 0;
    if (Road::from(st).init_udata) Road::from(st).init_udata(&st->from_enc_udata);
    if (Road::to(st).init_udata) Road::to(st).init_udata(&st->to_enc_udata);
}

// Whether the plain run may go: restoring escapes looks at every position
// first.
template <conversion_road Road>
bool plain_run_on(const conv_state *st) {
    return Road::plain_run && !(st->flags & (FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX));
}

// The rest of a conversion call, from wherever its first run left the
// cursor; out of line, so that a call which the first run completes sets up
// nothing of it.
template <conversion_road Road>
__attribute__((noinline)) size_t convert_rest(conv_state *st, char **inbuf, size_t *inbytesleft,
                                              char **outbuf, size_t *outbytesleft) {
    const cursor cur{inbuf, inbytesleft, outbuf, outbytesleft};
    const bool plain = plain_run_on<Road>(st);
    while (*inbytesleft > 0 && *outbytesleft > 0) {
        if constexpr (Road::plain_run) {
            if (plain) {
                convert_plain_run<Road>(st, cur);
                if (*inbytesleft == 0 || *outbytesleft == 0) break;
            }
        }
        if (convert_one<Road>(st, cur) == iteration::end_call) break;
    }
    if (st->_errno != 0) {
        if (Road::from(st).restore_udata) Road::from(st).restore_udata(st->from_enc_udata);
        errno = st->_errno;
        return FAILED;
    }
    if (*inbytesleft > 0 && *outbytesleft == 0) {
        st->_errno = E2BIG;
        errno = E2BIG;
        return FAILED;
    }
    return st->num_irreversible;
}

// Whether the call begins where the plain run would try the run converter
// first: no escapes to restore, not a whole string, input and room.
template <conversion_road Road>
bool starts_with_run(const conv_state *st, const size_t *inbytesleft, const size_t *outbytesleft) {
    return plain_run_on<Road>(st) && st->via_iconvstr == 0 && *inbytesleft > 0 && *outbytesleft > 0;
}

// A conversion call with input, the cursor checked by the caller. The road's
// run converter takes the first run, and a call whose input it takes whole
// (a short string of plain characters) ends there. errno is set to 0 before
// anything that could read or change it runs, which on that way is the end.
// Always inlined, into _generic_iconv or the pair road's way in
// (pair_road.h), which choose where it lies.
template <conversion_road Road>
__attribute__((always_inline)) inline size_t convert_call(conv_state *st, char **inbuf,
                                                          size_t *inbytesleft, char **outbuf,
                                                          size_t *outbytesleft) {
    st->num_irreversible = 0;
    st->_errno = 0;
    if constexpr (has_run_converter<Road>) {
        if (starts_with_run<Road>(st, inbytesleft, outbytesleft)) {
            auto *const in = reinterpret_cast<const unsigned char *>(*inbuf);
            auto *const out = reinterpret_cast<unsigned char *>(*outbuf);
            const run_extent run = Road::convert_run(in, *inbytesleft, out, *outbytesleft);
            ICV_ASSERT(run.read <= *inbytesleft && run.written <= *outbytesleft);
            if (run.read != 0) st->saved_len = 0;
            *inbuf += run.read;
            *inbytesleft -= run.read;
            *outbuf += run.written;
            *outbytesleft -= run.written;
            errno = 0;
            if (*inbytesleft == 0) return 0;
            return convert_rest<Road>(st, inbuf, inbytesleft, outbuf, outbytesleft);
        }
    }
    errno = 0;
    return convert_rest<Road>(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

}  // namespace conversion_loop

#pragma pop_macro("ICV_SOURCE_UNIT")

#endif
