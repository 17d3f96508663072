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

// A prefix that an escape begins with: its codes and their count (none: no
// codes).
struct escape_prefix_codes {
    const unsigned *codes;
    int len;
};

// A prefix slot of the source's descriptor and its length slot in bytes. It
// holds one code at least, and leaves room in hex_buf for the two digits.
inline escape_prefix_codes descriptor_prefix(const unsigned *codes, unsigned bytes) {
    ICV_ASSERT(bytes % CODE_BYTES == 0 && bytes >= CODE_BYTES &&
               bytes / CODE_BYTES + ESCAPE_DIGITS <= HELD_ESCAPE_CODES);
    return {codes, static_cast<int>(bytes / CODE_BYTES)};
}

// The prefix that a candidate beginning with first stands for; the illegal
// one wins when both begin with it.
template <conversion_road Road>
escape_prefix_codes escape_prefix(const conv_state *st, unsigned first) {
    const encoding_desc *from = &Road::from(st);
    escape_prefix_codes prefix{nullptr, 0};
    if (st->flags & FLAG_NONID_UNHEX) {
        const escape_prefix_codes non_id =
            descriptor_prefix(from->non_id_prefix, from->non_id_prefix_len);
        if (first == non_id.codes[0]) prefix = non_id;
    }
    if (st->flags & FLAG_ILSEQ_UNHEX) {
        const escape_prefix_codes illegal =
            descriptor_prefix(from->illegal_prefix, from->illegal_prefix_len);
        if (first == illegal.codes[0]) prefix = illegal;
    }
    return prefix;
}

// The codes of the escape that the held candidate begins; hex_buf's length
// while no prefix stands for it, so that the next code refutes it.
template <conversion_road Road>
int escape_length(const conv_state *st) {
    const escape_prefix_codes prefix = escape_prefix<Road>(st, st->hex_buf[0]);
    return prefix.codes == nullptr ? static_cast<int>(HELD_ESCAPE_CODES)
                                   : prefix.len + static_cast<int>(ESCAPE_DIGITS);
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
bool fits_escape_at(const conv_state *st, const escape_prefix_codes &prefix, int k, unsigned code) {
    if (k < prefix.len) return code == prefix.codes[k];
    return k < prefix.len + static_cast<int>(ESCAPE_DIGITS) &&
           Road::from(st).hex_to_int(code) != -1;
}

template <conversion_road Road>
bool continues_escape(const conv_state *st, unsigned code) {
    const unsigned first = st->hex_len == 0 ? code : st->hex_buf[0];
    const escape_prefix_codes prefix = escape_prefix<Road>(st, first);
    return prefix.codes != nullptr && fits_escape_at<Road>(st, prefix, st->hex_len, code);
}

// Whether the held codes from index from on may still begin an escape.
template <conversion_road Road>
bool held_begin_escape(const conv_state *st, int from) {
    const escape_prefix_codes prefix = escape_prefix<Road>(st, st->hex_buf[from]);
    if (prefix.codes == nullptr) return false;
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
    int wanted = held > 0 ? escape_length<Road>(st) : static_cast<int>(HELD_ESCAPE_CODES);
    while (st->hex_len < wanted && left > 0) {
        unsigned code = NO_CHARACTER;
        const size_t n = read_source_char<Road>(st, pos, left, &code);
        if (st->_errno != 0 || n == 0 || n > left || code == NO_CHARACTER ||
            !continues_escape<Road>(st, code)) {
            return escape_mismatch<Road>(st, held, cur);
        }
        st->hex_buf[st->hex_len++] = code;
        if (st->hex_len == 1) wanted = escape_length<Road>(st);
        pos += n;
        left -= n;
    }
    *cur.inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(pos));
    *cur.inbytesleft = left;
    if (st->hex_len < wanted) return escape_outcome::input_ran_out;
    const unsigned *digits = st->hex_buf + wanted - ESCAPE_DIGITS;
    **cur.outbuf = static_cast<char>(toDecml<Road>(st, digits[0], digits[1]));
    ++*cur.outbuf;
    --*cur.outbytesleft;
    st->hex_len = 0;
    return escape_outcome::restored;
}

}  // namespace conversion_loop

#pragma pop_macro("ICV_SOURCE_UNIT")

#endif
