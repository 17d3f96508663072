// The composing reader: source characters that a composition table joins
// into one code, held across positions and calls until the input decides.
#ifndef CONVERSION_LOOP_COMPOSE_H
#define CONVERSION_LOOP_COMPOSE_H

#include <cerrno>
#include <cstring>

#include "output.h"

// The engine's unit, as road.h says.
#pragma push_macro("ICV_SOURCE_UNIT")
#undef ICV_SOURCE_UNIT
#define ICV_SOURCE_UNIT "../generic_iconv/generic_iconv"

namespace conversion_loop {

// The first entry whose sequence begins with the held codes, or -1.
inline int compose_match(const unsigned *inc, unsigned buf_len, const comp_entry *tab,
                         unsigned comp_len) {
    ICV_ASSERT(buf_len && comp_len && inc);
    for (unsigned i = 0; i < comp_len; ++i) {
        if (tab[i].seq_len >= buf_len &&
            std::memcmp(tab[i].seq, inc, buf_len * sizeof(unsigned)) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The composing reader's answer beyond the read_char contract: codes held from
// an earlier call that the input does not continue. They must be written as
// ordinary characters before the reader is asked again.
struct compose_result {
    size_t count;
    bool release_held;
    unsigned held_used = 0;  // codes held from an earlier call that the character completes
};

// Input ended inside a possible sequence: everything is consumed, the codes
// stay held for the next call or the flush.
template <conversion_road Road>
compose_result hold_until_next_call(conv_state *st, size_t inbytesleft) {
    if (Road::from(st).save_udata) Road::from(st).save_udata(st->from_enc_udata);
    return {inbytesleft, false};
}

template <conversion_road Road>
compose_result deliver_first_alone(conv_state *st, unsigned held_at_start, unsigned first_code,
                                   size_t first_count, unsigned *inc) {
    st->_errno = 0;
    if (held_at_start > 0) {
        st->comp_buf_len = held_at_start;
        return {0, true};
    }
    st->comp_buf_len = 0;
    *inc = first_code;
    return {first_count, false};
}

// A first read that failed reaches the loop as the plain read would deliver it,
// except that codes held from an earlier call go out first when the failure
// is one the loop will replace or report: they stand before the bad input.
// A character cut off by the end of the input keeps them held, since more
// input may still continue the sequence.
template <conversion_road Road>
compose_result first_read_failed(conv_state *st, unsigned held_at_start, size_t count,
                                 size_t inbytesleft) {
    const bool cut_off = st->_errno == EINVAL && !st->via_iconvstr;
    if (st->_errno != 0 && held_at_start > 0 && !cut_off) {
        st->_errno = 0;
        return {0, true};
    }
    if (count == inbytesleft && Road::from(st).save_udata) {
        Road::from(st).save_udata(st->from_enc_udata);
    }
    return {count, false};
}

template <conversion_road Road>
compose_result generic_read_compose_char(conv_state *st, const unsigned char *inbuf,
                                         size_t inbytesleft, unsigned *inc) {
    if (inbytesleft == 0) return hold_until_next_call<Road>(st, 0);
    const unsigned held_at_start = st->comp_buf_len;
    const unsigned char *pos = inbuf;
    size_t left = inbytesleft;
    unsigned first_code = NO_CHARACTER;
    size_t first_count = 0;
    for (bool first = true;; first = false) {
        unsigned code = NO_CHARACTER;
        const size_t n = read_source_char<Road>(st, pos, left, &code);
        ICV_ASSERT(n <= left);
        if (first) {
            first_code = code;
            first_count = n;
        }
        if (st->_errno != 0 || code == NO_CHARACTER) {
            if (first) return first_read_failed<Road>(st, held_at_start, n, inbytesleft);
            if (st->_errno == EINVAL && !st->via_iconvstr) {
                // A later character is cut off by the end of the input: what
                // was read before it stays held, and the cut character is
                // left for the loop to report, so the caller presents it again.
                st->_errno = 0;
                return {static_cast<size_t>(pos - inbuf), false};
            }
            if (st->_errno == 0 && n == left) return hold_until_next_call<Road>(st, inbytesleft);
            return deliver_first_alone<Road>(st, held_at_start, first_code, first_count, inc);
        }
        pos += n;
        left -= n;
        ICV_ASSERT(st->comp_buf_len < COMPOSE_HOLD_MAX);
        st->comp_buf[st->comp_buf_len++] = code;
        const int match =
            compose_match(st->comp_buf, st->comp_buf_len, st->comp_tab, st->comp_tab_len);
        if (match < 0)
            return deliver_first_alone<Road>(st, held_at_start, first_code, first_count, inc);
        if (st->comp_tab[match].seq_len == st->comp_buf_len) {
            st->comp_buf_len = 0;
            st->_errno = 0;
            *inc = st->comp_tab[match].composed;
            return {static_cast<size_t>(pos - inbuf), false, held_at_start};
        }
        if (left == 0) return hold_until_next_call<Road>(st, inbytesleft);
    }
}

enum class read_outcome { character, released_held, held_did_not_fit };

// Reads one character at the input position through the plain or the composing
// reader. Codes held from an earlier call that the input does not continue are
// written instead, as ordinary characters; the character at the position is
// then read by the next iteration, which looks for an escape there first.
template <conversion_road Road>
read_outcome read_character(conv_state *st, const cursor &cur, unsigned *inc, size_t *count,
                            unsigned *held_used) {
    const auto *in = reinterpret_cast<const unsigned char *>(*cur.inbuf);
    if (!Road::composing(st)) {
        *count = read_source_char<Road>(st, in, *cur.inbytesleft, inc);
        return read_outcome::character;
    }
    const compose_result read = generic_read_compose_char<Road>(st, in, *cur.inbytesleft, inc);
    if (read.release_held) {
        write_held_codes<Road>(st, st->comp_buf, st->comp_buf_len * CODE_BYTES, cur.outbuf,
                               cur.outbytesleft);
        if (st->_errno == E2BIG) return read_outcome::held_did_not_fit;
        st->comp_buf_len = 0;
        return read_outcome::released_held;
    }
    *count = read.count;
    *held_used = read.held_used;
    return read_outcome::character;
}

}  // namespace conversion_loop

#pragma pop_macro("ICV_SOURCE_UNIT")

#endif
