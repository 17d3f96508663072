// The per-character step: one character read, mapped, replaced by a policy
// when it must be, and written, with every flag and hook of the record.
#ifndef CONVERSION_LOOP_STEP_H
#define CONVERSION_LOOP_STEP_H

#include <cerrno>

#include "compose.h"
#include "escape.h"
#include "output.h"

// The engine's unit, as road.h says.
#pragma push_macro("ICV_SOURCE_UNIT")
#undef ICV_SOURCE_UNIT
#define ICV_SOURCE_UNIT "../generic_iconv/generic_iconv"

namespace conversion_loop {

enum class iteration { next, end_call };

// Stages what replaces a character the target cannot represent; false when
// the call must stop at it instead.
template <conversion_road Road>
bool replace_non_identical(conv_state *st, const unsigned char *in, size_t count,
                           const unsigned *ucs4, unsigned ucs4_len, staging *out) {
    // Of the three results (1 handled, 0 substituted, NON_IDENTICAL_STOPS)
    // only the stop changes the loop: a substitution is staged, written and
    // counted as any other replacement is.
    if (process_non_identical<Road>(st, out->codes, &out->len, in, count, ucs4, ucs4_len) ==
        NON_IDENTICAL_STOPS) {
        st->_errno = EILSEQ;
        return false;
    }
    return true;
}

// A code the source reads but has no character for: illegal input. False
// when the call must end at it (no policy).
template <conversion_road Road>
bool stage_illegal(conv_state *st, const unsigned char *in, size_t count, staging *out) {
    if (process_illegal_input<Road>(st, out->codes, &out->len, in, count)) return true;
    st->_errno = EILSEQ;
    return false;
}

// A character whose source code is valid: map it to target codes through
// UCS-4 (or the binding's direct converter) and decide what replaces it when
// that fails. False when the call must end (illegal input, no policy).
template <conversion_road Road>
bool classify_valid(conv_state *st, unsigned inc, const unsigned char *in, size_t count,
                    staging *out) {
    unsigned ucs4[UCS4_VALUES];
    unsigned ucs4_len = 0;
    if (Road::same_encoding(st)) {
        // The code passes as it was read once the source has a character for
        // it: a well-formed code of an unassigned cell is illegal input here
        // as on the way to any other encoding.
        if (Road::inc_to_ucs4(st, ucs4, &ucs4_len, inc) <= 0) {
            return stage_illegal<Road>(st, in, count, out);
        }
        out->codes[0] = inc;
        out->len = CODE_BYTES;
        return true;
    }
    if (Road::direct_conv(st)) {
        const int r = Road::direct_conv(st)(out->codes, inc);
        if (r == -1) return stage_illegal<Road>(st, in, count, out);
        if (r == 0) {
            Road::inc_to_ucs4(st, ucs4, &ucs4_len, inc);
            return replace_non_identical<Road>(st, in, count, ucs4, ucs4_len, out);
        }
        out->len = CODE_BYTES;
        return true;
    }
    if (Road::inc_to_ucs4(st, ucs4, &ucs4_len, inc) <= 0)
        return stage_illegal<Road>(st, in, count, out);
    const int n = Road::ucs4_to_inc(st, out->codes, ucs4, ucs4_len);
    if (n > 0) {
        ICV_ASSERT(static_cast<unsigned>(n) <= sizeof out->codes);
        out->len = static_cast<unsigned>(n);
        return true;
    }
    return replace_non_identical<Road>(st, in, count, ucs4, ucs4_len, out);
}

inline void advance(const cursor &cur, size_t count) {
    ICV_ASSERT(count != 0 && count <= *cur.inbytesleft);
    *cur.inbuf += count;
    *cur.inbytesleft -= count;
}

template <conversion_road Road>
iteration convert_one(conv_state *st, const cursor &cur) {
    if (Road::from(st).save_udata) Road::from(st).save_udata(st->from_enc_udata);
    // Held composition codes stand before anything the recogniser would
    // write or hold, so it waits until they are out.
    if ((st->flags & (FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX)) && st->comp_buf_len == 0) {
        switch (recognise_hex_escape<Road>(st, cur)) {
            case escape_outcome::restored:
            case escape_outcome::released_held:
                return iteration::next;
            case escape_outcome::input_ran_out:
            case escape_outcome::held_did_not_fit:
                return iteration::end_call;
            case escape_outcome::no_escape:
                break;
        }
    }
    const auto *in = reinterpret_cast<const unsigned char *>(*cur.inbuf);
    unsigned inc = NO_CHARACTER;
    size_t count = 0;
    unsigned held_used = 0;
    switch (read_character<Road>(st, cur, &inc, &count, &held_used)) {
        case read_outcome::held_did_not_fit:
            return iteration::end_call;
        case read_outcome::released_held:
            return iteration::next;
        case read_outcome::character:
            break;
    }
    ICV_ASSERT(count <= *cur.inbytesleft);
    // A composed character that is not consumed gives back the codes it took
    // from an earlier call: the next call completes it again.
    const auto not_consumed = [&] {
        if (held_used > 0) st->comp_buf_len = held_used;
        return iteration::end_call;
    };
    staging out;
    out.len = 0;
    if (st->_errno != 0) {
        const int error = st->_errno;
        // A character cut off by the end of the input is illegal input where
        // nothing can follow it: all of the bytes left, which a replacement
        // consumes (and an escape shows).
        const bool cut_off =
            error == EINVAL && (st->via_iconvstr || (st->flags & FLAG_INPUT_ENDS) != 0);
        if (cut_off) count = *cur.inbytesleft;
        if (!(error == EILSEQ || cut_off) ||
            !process_illegal_input<Road>(st, out.codes, &out.len, in, count)) {
            return iteration::end_call;
        }
    } else if (inc == 0) {
        if (st->via_iconvstr && !(st->flags & FLAG_SKIP_NUL)) return iteration::end_call;
        out.codes[0] = 0;
        out.len = st->via_iconvstr ? 0 : CODE_BYTES;
    } else if (inc == NO_CHARACTER) {
        advance(cur, count);
        return iteration::next;
    } else if (!classify_valid<Road>(st, inc, in, count, &out)) {
        return not_consumed();
    }
    generic_output_str<Road>(st, out.codes, out.len, cur.outbuf, cur.outbytesleft);
    if (st->_errno == E2BIG) return not_consumed();
    st->saved_len = 0;
    advance(cur, count);
    return iteration::next;
}

}  // namespace conversion_loop

#pragma pop_macro("ICV_SOURCE_UNIT")

#endif
