// Restoring escapes: an "IL--XX" or "NI--XX" escape in the input, written
// by an earlier conversion, becomes the byte it spells again.
#ifndef CONVERSION_LOOP_ESCAPE_H
#define CONVERSION_LOOP_ESCAPE_H

#include <algorithm>

#include "output.h"

// The engine's unit, as road.h says.
#pragma push_macro("ICV_SOURCE_UNIT")
#undef ICV_SOURCE_UNIT
#define ICV_SOURCE_UNIT "../generic_iconv/generic_iconv"

namespace conversion_loop {

enum class escape_outcome { restored, input_ran_out, held_did_not_fit, released_held, no_escape };

template <conversion_road Road>
const unsigned *escape_prefix(const conv_state *st, unsigned first) {
    const encoding_desc *from = &Road::from(st);
    const unsigned *prefix = nullptr;
    if ((st->flags & FLAG_NONID_UNHEX) && first == from->non_id_prefix[0]) {
        prefix = from->non_id_prefix;
    }
    if ((st->flags & FLAG_ILSEQ_UNHEX) && first == from->illegal_prefix[0]) {
        prefix = from->illegal_prefix;
    }
    return prefix;
}

template <conversion_road Road>
unsigned char toDecml(const conv_state *st, unsigned high, unsigned low) {
    const int i0 = Road::from(st).hex_to_int(high);
    const int i1 = Road::from(st).hex_to_int(low);
    ICV_ASSERT(i0 != -1 && i1 != -1);
    return static_cast<unsigned char>(i0 * 16 + i1);
}

// Whether code may stand at index k of a candidate that the prefix begins.
template <conversion_road Road>
bool fits_escape_at(const conv_state *st, const unsigned *prefix, int k, unsigned code) {
    return k < 4 ? code == prefix[k] : Road::from(st).hex_to_int(code) != -1;
}

template <conversion_road Road>
bool continues_escape(const conv_state *st, unsigned code) {
    const unsigned first = st->hex_len == 0 ? code : st->hex_buf[0];
    const unsigned *prefix = escape_prefix<Road>(st, first);
    return prefix != nullptr && fits_escape_at<Road>(st, prefix, st->hex_len, code);
}

// Whether the held codes from index from on may still begin an escape.
template <conversion_road Road>
bool held_begin_escape(const conv_state *st, int from) {
    const unsigned *prefix = escape_prefix<Road>(st, st->hex_buf[from]);
    if (prefix == nullptr) return false;
    for (int k = 1; from + k < st->hex_len; ++k) {
        if (!fits_escape_at<Road>(st, prefix, k, st->hex_buf[from + k])) return false;
    }
    return true;
}

// A candidate with held codes failed. As in a single call, its first code is
// text and the search goes on from the next one, held codes included: the
// held codes up to the first from which an escape may still begin are
// written, all or nothing, and the rest stay held for the next iteration,
// which also lets the code that refuted them begin an escape.
template <conversion_road Road>
escape_outcome release_refuted_held(conv_state *st, int held, const cursor &cur) {
    st->hex_len = held;
    int refuted = 1;
    while (refuted < held && !held_begin_escape<Road>(st, refuted)) ++refuted;
    st->_errno = 0;
    write_held_codes<Road>(st, st->hex_buf, static_cast<unsigned>(refuted) * CODE_BYTES, cur.outbuf,
                           cur.outbytesleft);
    if (st->_errno == E2BIG) return escape_outcome::held_did_not_fit;
    std::copy(st->hex_buf + refuted, st->hex_buf + held, st->hex_buf);
    st->hex_len = held - refuted;
    return escape_outcome::released_held;
}

template <conversion_road Road>
escape_outcome escape_mismatch(conv_state *st, int held, const cursor &cur) {
    const escape_outcome outcome =
        held > 0 ? release_refuted_held<Road>(st, held, cur) : escape_outcome::no_escape;
    if (outcome == escape_outcome::held_did_not_fit) return outcome;
    if (Road::from(st).restore_udata) Road::from(st).restore_udata(st->from_enc_udata);
    st->_errno = 0;
    if (outcome == escape_outcome::no_escape) st->hex_len = 0;
    return outcome;
}

// Looks for an "IL--XX" or "NI--XX" escape at the input position and restores
// the byte it spells. The characters of an escape that the input cuts off are
// consumed and held in hex_buf for the next call.
template <conversion_road Road>
escape_outcome recognise_hex_escape(conv_state *st, const cursor &cur) {
    const int held = st->hex_len;
    const auto *pos = reinterpret_cast<const unsigned char *>(*cur.inbuf);
    size_t left = *cur.inbytesleft;
    while (st->hex_len < static_cast<int>(ESCAPE_CODES) && left > 0) {
        unsigned code = NO_CHARACTER;
        const size_t n = read_source_char<Road>(st, pos, left, &code);
        if (st->_errno != 0 || n == 0 || n > left || code == NO_CHARACTER ||
            !continues_escape<Road>(st, code)) {
            return escape_mismatch<Road>(st, held, cur);
        }
        st->hex_buf[st->hex_len++] = code;
        pos += n;
        left -= n;
    }
    *cur.inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(pos));
    *cur.inbytesleft = left;
    if (st->hex_len < static_cast<int>(ESCAPE_CODES)) return escape_outcome::input_ran_out;
    **cur.outbuf = static_cast<char>(toDecml<Road>(st, st->hex_buf[4], st->hex_buf[5]));
    ++*cur.outbuf;
    --*cur.outbytesleft;
    st->hex_len = 0;
    return escape_outcome::restored;
}

}  // namespace conversion_loop

#pragma pop_macro("ICV_SOURCE_UNIT")

#endif
