// The generic conversion engine: open and close of a conversion's record, the
// character loop with its output stage, flush and reset, the policies for
// illegal and unconvertible input, hex-escape restoration and composition.
// It knows no encoding: every encoding-specific step goes through the slots of
// the record's two descriptors.
#define ICV_SOURCE_UNIT "../generic_iconv/generic_iconv"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "encoding_constants.h"
#include "generic_iconv.h"
#include "icv_assert.h"

namespace {

constexpr char TRANSLIT_LIBRARY[] = "/usr/lib/iconv/cjkv_translit.so.1";
constexpr char TRANSLIT_ENTRY[] = "transliterate";

constexpr unsigned STAGING_CODES = 128;  // the largest escape: 20 saved bytes, 6 codes each
constexpr unsigned UCS4_VALUES = 8;
constexpr unsigned HELD_CODES = 8;  // what up to six held characters re-encode to
constexpr unsigned ESCAPE_CODES_PER_BYTE = 6;
constexpr unsigned CODE_BYTES = sizeof(unsigned);
constexpr unsigned COMPOSED_CODE_FIRST = 0xFFFF0000u;
constexpr unsigned COMPOSE_HOLD_MAX = 4;
constexpr int ESCAPE_LENGTH = 6;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The transliteration library is not told the size of its result buffer;
// sixteen values leave room above the ten that the library may produce.
constexpr unsigned TRANSLIT_RESULT_VALUES = 16;

constexpr size_t FAILED = static_cast<size_t>(-1);

struct cursor {
    char **inbuf;
    size_t *inbytesleft;
    char **outbuf;
    size_t *outbytesleft;
};

// What one character produces before it is written: target inc codes.
struct staging {
    unsigned codes[STAGING_CODES];
    unsigned len;  // bytes in use, a multiple of 4
};

size_t read_source_char(conv_state *st, const unsigned char *in, size_t left, unsigned *inc) {
    const encoding_desc *from = st->from_enc;
    return st->from_wchar ? from->read_wchar(st, in, left, inc) : from->read_char(st, in, left, inc);
}

bool write_code(conv_state *st, unsigned code, char **outbuf, size_t *outbytesleft) {
    const encoding_desc *to = st->to_enc;
    auto *out = reinterpret_cast<unsigned char *>(*outbuf);
    const int written = st->to_wchar ? to->output_wchar(st, code, out, *outbytesleft)
                                     : to->output_char(st, code, out, *outbytesleft);
    if (written <= 0) return false;
    ICV_ASSERT(static_cast<size_t>(written) <= *outbytesleft);
    *outbuf += written;
    *outbytesleft -= static_cast<size_t>(written);
    return true;
}

const comp_entry *find_composed(const conv_state *st, unsigned code) {
    for (unsigned i = 0; i < st->comp_tab_len; ++i) {
        if (st->comp_tab[i].composed == code) return &st->comp_tab[i];
    }
    return nullptr;
}

// A composed code is written as its entry's sequence; one without an entry
// writes nothing.
bool write_composed(conv_state *st, unsigned code, char **outbuf, size_t *outbytesleft) {
    const comp_entry *entry = find_composed(st, code);
    if (entry == nullptr) return true;
    ICV_ASSERT(entry->seq_len <= COMPOSE_HOLD_MAX);
    for (unsigned i = 0; i < entry->seq_len; ++i) {
        if (!write_code(st, entry->seq[i], outbuf, outbytesleft)) return false;
    }
    return true;
}

}  // namespace

// The one output stage: writes one character's target codes all or nothing.
// Callers learn of a failure only through _errno (E2BIG).
void generic_output_str(conv_state *st, const unsigned *codes, unsigned len, char **outbuf,
                        size_t *outbytesleft) {
    const encoding_desc *to = st->to_enc;
    if (to->save_udata) to->save_udata(st->to_enc_udata);
    char *const start = *outbuf;
    const size_t room = *outbytesleft;
    const bool expanding = st->comp_tab != nullptr && st->comp_mode == 1;
    for (unsigned i = 0; i < len / CODE_BYTES; ++i) {
        const unsigned code = codes[i];
        const bool ok = expanding && code >= COMPOSED_CODE_FIRST
                            ? write_composed(st, code, outbuf, outbytesleft)
                            : write_code(st, code, outbuf, outbytesleft);
        if (!ok) {
            *outbuf = start;
            *outbytesleft = room;
            if (to->restore_udata) to->restore_udata(st->to_enc_udata);
            return;
        }
    }
}

// Re-encodes source codes that the source's own reader produced (held escape
// characters, held composition codes) as target codes.
void incs_to_incs(conv_state *st, unsigned *dst, unsigned *dst_len, const unsigned *src,
                  unsigned src_len) {
    *dst_len = 0;
    unsigned *out = dst;
    for (unsigned i = 0; i < src_len / CODE_BYTES; ++i) {
        if (st->direct_conv) {
            const int ret_len = st->direct_conv(out, src[i]);
            ICV_ASSERT(ret_len > 0);
            ++out;
            continue;
        }
        unsigned ucs4[UCS4_VALUES];
        unsigned ucs4_len = 0;
        int ret_len = st->from_enc->inc_to_ucs4(ucs4, &ucs4_len, src[i]);
        ICV_ASSERT(ret_len > 0);
        ret_len = st->to_enc->ucs4_to_inc(out, ucs4, ucs4_len);
        ICV_ASSERT(ret_len > 0);
        out += static_cast<unsigned>(ret_len) / CODE_BYTES;
    }
    *dst_len = static_cast<unsigned>(out - dst) * CODE_BYTES;
}

namespace {

// Held source codes written as ordinary characters, all or nothing.
void write_held_codes(conv_state *st, const unsigned *codes, unsigned len, char **outbuf,
                      size_t *outbytesleft) {
    if (st->from_enc == st->to_enc) {
        generic_output_str(st, codes, len, outbuf, outbytesleft);
        return;
    }
    unsigned target[HELD_CODES];
    unsigned target_len = 0;
    incs_to_incs(st, target, &target_len, codes, len);
    generic_output_str(st, target, target_len, outbuf, outbytesleft);
}

unsigned target_code(const conv_state *st, unsigned ucs4) {
    unsigned code = 0;
    const int len = st->to_enc->ucs4_to_inc(&code, &ucs4, sizeof(unsigned));
    ICV_ASSERT(len == sizeof(unsigned));
    return code;
}

// The bytes an escape shows for the current character.
struct escaped_bytes {
    const unsigned char *bytes;
    size_t count;
};

escaped_bytes bytes_to_escape(const conv_state *st, const unsigned char *in, size_t count) {
    if (st->saved_len > 0) {
        ICV_ASSERT(st->saved_len <= sizeof st->saved_bytes);
        return {st->saved_bytes, st->saved_len};
    }
    return {in, count};
}

}  // namespace

// Writes "IL--XX" (kind 0) or "NI--XX" (any other kind) for every byte.
void replace_with_hex_string(conv_state *st, unsigned *buf, unsigned *buf_len,
                             const unsigned char *bytes, size_t count, int kind) {
    ICV_ASSERT(count <= STAGING_CODES / ESCAPE_CODES_PER_BYTE);
    const unsigned *prefix =
        kind == 0 ? GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX : GENERIC_NON_ID_UCS4_REPLACE_PREFIX;
    unsigned prefix_codes[4];
    for (unsigned i = 0; i < 4; ++i) prefix_codes[i] = target_code(st, prefix[i]);
    unsigned *out = buf;
    for (size_t i = 0; i < count; ++i) {
        for (unsigned code : prefix_codes) *out++ = code;
        *out++ = target_code(st, static_cast<unsigned char>(HEX_DIGITS[bytes[i] >> 4]));
        *out++ = target_code(st, static_cast<unsigned char>(HEX_DIGITS[bytes[i] & 0xF]));
    }
    *buf_len = static_cast<unsigned>(count) * ESCAPE_CODES_PER_BYTE * CODE_BYTES;
}

// Decides what replaces illegal input: drop, substitute, hex escape, or
// nothing (0: the call stops with the error).
int process_illegal_input(conv_state *st, unsigned *buf, unsigned *buf_len,
                          const unsigned char *in, size_t count) {
    *buf_len = 0;
    const encoding_desc *to = st->to_enc;
    if (st->flags & FLAG_ILSEQ_DROP) {
        st->_errno = 0;
        return 1;
    }
    if (st->flags & FLAG_ILSEQ_SUBST) {
        const unsigned values = to->non_id_chars_len / CODE_BYTES;
        ICV_ASSERT(values <= STAGING_CODES);
        for (unsigned k = 0; k < values; ++k) {
            to->ucs4_to_inc(&buf[k], &to->non_id_chars[k], CODE_BYTES);
        }
        *buf_len = values * CODE_BYTES;
        st->_errno = 0;
        return 1;
    }
    if (st->flags & FLAG_ILSEQ_HEX) {
        const escaped_bytes escaped = bytes_to_escape(st, in, count);
        replace_with_hex_string(st, buf, buf_len, escaped.bytes, escaped.count, 0);
        st->_errno = 0;
        return 1;
    }
    return 0;
}

namespace {

void substitute_non_identical(const conv_state *st, unsigned *buf, unsigned *buf_len) {
    const encoding_desc *to = st->to_enc;
    ICV_ASSERT(to->non_id_chars_len <= STAGING_CODES * CODE_BYTES);
    std::memcpy(buf, to->non_id_chars, to->non_id_chars_len);
    *buf_len = to->non_id_chars_len;
}

// Hands the character to the transliteration library. False when the library
// declines or gives something the target cannot write in full; the caller
// then substitutes. A result the engine cannot trust (a negative count, one
// that is no multiple of 4, or one larger than the buffer handed over) counts
// as declined, so nothing past the buffer is ever read.
bool transliterate(conv_state *st, unsigned *buf, unsigned *buf_len, const unsigned *ucs4,
                   unsigned ucs4_len) {
    unsigned result[TRANSLIT_RESULT_VALUES];
    int result_len = 0;
    if (st->translit_fn(result, &result_len, ucs4, ucs4_len) == 0) return false;
    if (result_len < 0 || result_len % CODE_BYTES != 0 ||
        static_cast<size_t>(result_len) > sizeof result) {
        return false;
    }
    unsigned left = static_cast<unsigned>(result_len);
    const unsigned *pos = result;
    unsigned codes = 0;
    while (left > 0) {
        if (codes == STAGING_CODES) return false;
        const int used = st->to_enc->ucs4_to_inc(&buf[codes], pos, left);
        if (used <= 0 || static_cast<unsigned>(used) > left) return false;
        pos += static_cast<unsigned>(used) / CODE_BYTES;
        left -= static_cast<unsigned>(used);
        ++codes;
    }
    *buf_len = codes * CODE_BYTES;
    return true;
}

}  // namespace

// Decides what replaces a character the target cannot represent: drop, "NI--"
// escape, transliteration, or (the last resort, result 0) substitution.
int process_non_identical(conv_state *st, unsigned *buf, unsigned *buf_len,
                          const unsigned char *in, size_t count, const unsigned *ucs4,
                          unsigned ucs4_len) {
    *buf_len = 0;
    st->num_irreversible += count;
    if (st->flags & FLAG_NONID_DROP) return 1;
    if (st->flags & FLAG_NONID_HEX) {
        const escaped_bytes escaped = bytes_to_escape(st, in, count);
        replace_with_hex_string(st, buf, buf_len, escaped.bytes, escaped.count, 1);
        return 1;
    }
    if ((st->flags & FLAG_NONID_TRANSLIT) && st->translit_fn != nullptr && ucs4_len != 0) {
        if (transliterate(st, buf, buf_len, ucs4, ucs4_len)) return 1;
    }
    substitute_non_identical(st, buf, buf_len);
    return 0;
}

// The first entry whose sequence begins with the held codes, or -1.
int compose_match(const unsigned *inc, unsigned buf_len, const comp_entry *tab,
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

namespace {

// The composing reader's answer beyond the read_char contract: codes held from
// an earlier call that the input does not continue. They must be written as
// ordinary characters before the reader is asked again.
struct compose_result {
    size_t count;
    bool release_held;
    unsigned held_used = 0;  // codes held from earlier calls that the character took up
};

// Input ended inside a possible sequence: everything is consumed, the codes
// stay held for the next call or the flush.
compose_result hold_until_next_call(conv_state *st, size_t inbytesleft) {
    if (st->from_enc->save_udata) st->from_enc->save_udata(st->from_enc_udata);
    return {inbytesleft, false};
}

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
compose_result first_read_failed(conv_state *st, unsigned held_at_start, size_t count,
                                 size_t inbytesleft) {
    const bool cut_off = st->_errno == EINVAL && !st->via_iconvstr;
    if (st->_errno != 0 && held_at_start > 0 && !cut_off) {
        st->_errno = 0;
        return {0, true};
    }
    if (count == inbytesleft && st->from_enc->save_udata) {
        st->from_enc->save_udata(st->from_enc_udata);
    }
    return {count, false};
}

compose_result generic_read_compose_char(conv_state *st, const unsigned char *inbuf,
                                         size_t inbytesleft, unsigned *inc) {
    if (inbytesleft == 0) return hold_until_next_call(st, 0);
    const unsigned held_at_start = st->comp_buf_len;
    const unsigned char *pos = inbuf;
    size_t left = inbytesleft;
    unsigned first_code = NO_CHARACTER;
    size_t first_count = 0;
    for (bool first = true;; first = false) {
        unsigned code = NO_CHARACTER;
        const size_t n = read_source_char(st, pos, left, &code);
        ICV_ASSERT(n <= left);
        if (first) {
            first_code = code;
            first_count = n;
        }
        if (st->_errno != 0 || code == NO_CHARACTER) {
            if (first) return first_read_failed(st, held_at_start, n, inbytesleft);
            if (st->_errno == EINVAL && !st->via_iconvstr) {
                // A later character is cut off by the end of the input: what
                // was read before it stays held, and the cut character is
                // left for the loop to report, so the caller presents it again.
                st->_errno = 0;
                return {static_cast<size_t>(pos - inbuf), false};
            }
            if (st->_errno == 0 && n == left) return hold_until_next_call(st, inbytesleft);
            return deliver_first_alone(st, held_at_start, first_code, first_count, inc);
        }
        pos += n;
        left -= n;
        ICV_ASSERT(st->comp_buf_len < COMPOSE_HOLD_MAX);
        st->comp_buf[st->comp_buf_len++] = code;
        const int match = compose_match(st->comp_buf, st->comp_buf_len, st->comp_tab,
                                        st->comp_tab_len);
        if (match < 0) return deliver_first_alone(st, held_at_start, first_code, first_count, inc);
        if (st->comp_tab[match].seq_len == st->comp_buf_len) {
            st->comp_buf_len = 0;
            st->_errno = 0;
            *inc = st->comp_tab[match].composed;
            return {static_cast<size_t>(pos - inbuf), false, held_at_start};
        }
        if (left == 0) return hold_until_next_call(st, inbytesleft);
    }
}

bool composing(const conv_state *st) { return st->comp_tab != nullptr && st->comp_mode == 0; }

// Reads one character at the input position through the plain or the composing
// reader. Codes that the composing reader releases are written first; false
// when they did not fit (E2BIG in _errno).
bool read_character(conv_state *st, const cursor &cur, unsigned *inc, size_t *count,
                    unsigned *held_used) {
    const auto *in = reinterpret_cast<const unsigned char *>(*cur.inbuf);
    if (!composing(st)) {
        *count = read_source_char(st, in, *cur.inbytesleft, inc);
        return true;
    }
    compose_result read = generic_read_compose_char(st, in, *cur.inbytesleft, inc);
    if (read.release_held) {
        write_held_codes(st, st->comp_buf, st->comp_buf_len * CODE_BYTES, cur.outbuf,
                         cur.outbytesleft);
        if (st->_errno == E2BIG) return false;
        st->comp_buf_len = 0;
        read = generic_read_compose_char(st, in, *cur.inbytesleft, inc);
    }
    *count = read.count;
    *held_used = read.held_used;
    return true;
}

enum class escape_outcome { restored, input_ran_out, held_did_not_fit, no_escape };

const unsigned *escape_prefix(const conv_state *st, unsigned first) {
    const encoding_desc *from = st->from_enc;
    const unsigned *prefix = nullptr;
    if ((st->flags & FLAG_NONID_UNHEX) && first == from->non_id_prefix[0]) {
        prefix = from->non_id_prefix;
    }
    if ((st->flags & FLAG_ILSEQ_UNHEX) && first == from->illegal_prefix[0]) {
        prefix = from->illegal_prefix;
    }
    return prefix;
}

unsigned char toDecml(const conv_state *st, unsigned high, unsigned low) {
    const int i0 = st->from_enc->hex_to_int(high);
    const int i1 = st->from_enc->hex_to_int(low);
    ICV_ASSERT(i0 != -1 && i1 != -1);
    return static_cast<unsigned char>(i0 * 16 + i1);
}

escape_outcome escape_mismatch(conv_state *st, int held, const cursor &cur) {
    if (held > 0) {
        st->hex_len = held;
        st->_errno = 0;
        write_held_codes(st, st->hex_buf, static_cast<unsigned>(held) * CODE_BYTES, cur.outbuf,
                         cur.outbytesleft);
        if (st->_errno == E2BIG) return escape_outcome::held_did_not_fit;
    }
    if (st->from_enc->restore_udata) st->from_enc->restore_udata(st->from_enc_udata);
    st->_errno = 0;
    st->hex_len = 0;
    return escape_outcome::no_escape;
}

bool continues_escape(const conv_state *st, unsigned code) {
    const unsigned first = st->hex_len == 0 ? code : st->hex_buf[0];
    const unsigned *prefix = escape_prefix(st, first);
    if (prefix == nullptr) return false;
    const int k = st->hex_len;
    return k < 4 ? code == prefix[k] : st->from_enc->hex_to_int(code) != -1;
}

// Looks for an "IL--XX" or "NI--XX" escape at the input position and restores
// the byte it spells. The characters of an escape that the input cuts off are
// consumed and held in hex_buf for the next call.
escape_outcome recognise_hex_escape(conv_state *st, const cursor &cur) {
    const int held = st->hex_len;
    const auto *pos = reinterpret_cast<const unsigned char *>(*cur.inbuf);
    size_t left = *cur.inbytesleft;
    while (st->hex_len < ESCAPE_LENGTH && left > 0) {
        unsigned code = NO_CHARACTER;
        const size_t n = read_source_char(st, pos, left, &code);
        if (st->_errno != 0 || n == 0 || n > left || code == NO_CHARACTER ||
            !continues_escape(st, code)) {
            return escape_mismatch(st, held, cur);
        }
        st->hex_buf[st->hex_len++] = code;
        pos += n;
        left -= n;
    }
    *cur.inbuf = reinterpret_cast<char *>(const_cast<unsigned char *>(pos));
    *cur.inbytesleft = left;
    if (st->hex_len < ESCAPE_LENGTH) return escape_outcome::input_ran_out;
    **cur.outbuf = static_cast<char>(toDecml(st, st->hex_buf[4], st->hex_buf[5]));
    ++*cur.outbuf;
    --*cur.outbytesleft;
    st->hex_len = 0;
    return escape_outcome::restored;
}

enum class iteration { next, end_call, return_now };

// A character whose source code is valid: map it to target codes through
// UCS-4 (or the binding's direct converter) and decide what replaces it when
// that fails. False when the call must end (illegal input, no policy).
bool classify_valid(conv_state *st, unsigned inc, const unsigned char *in, size_t count,
                    staging *out) {
    if (st->from_enc == st->to_enc) {
        out->codes[0] = inc;
        out->len = CODE_BYTES;
        return true;
    }
    unsigned ucs4[UCS4_VALUES];
    unsigned ucs4_len = 0;
    if (st->direct_conv) {
        const int r = st->direct_conv(out->codes, inc);
        if (r == -1) {
            if (process_illegal_input(st, out->codes, &out->len, in, count)) return true;
            st->_errno = EILSEQ;
            return false;
        }
        if (r == 0) {
            st->from_enc->inc_to_ucs4(ucs4, &ucs4_len, inc);
            process_non_identical(st, out->codes, &out->len, in, count, ucs4, ucs4_len);
            return true;
        }
        out->len = CODE_BYTES;
        return true;
    }
    if (st->from_enc->inc_to_ucs4(ucs4, &ucs4_len, inc) <= 0) {
        if (process_illegal_input(st, out->codes, &out->len, in, count)) return true;
        st->_errno = EILSEQ;
        return false;
    }
    const int n = st->to_enc->ucs4_to_inc(out->codes, ucs4, ucs4_len);
    if (n > 0) {
        ICV_ASSERT(static_cast<unsigned>(n) <= sizeof out->codes);
        out->len = static_cast<unsigned>(n);
        return true;
    }
    process_non_identical(st, out->codes, &out->len, in, count, ucs4, ucs4_len);
    return true;
}

void advance(const cursor &cur, size_t count) {
    ICV_ASSERT(count != 0 && count <= *cur.inbytesleft);
    *cur.inbuf += count;
    *cur.inbytesleft -= count;
}

// A composed character that ends the call unconsumed gives back the codes it
// took from earlier calls: their input is gone, so the next call must find
// them held again (they are still in comp_buf).
iteration keep_held(conv_state *st, unsigned held_used) {
    if (held_used > 0) st->comp_buf_len = held_used;
    return iteration::end_call;
}

iteration convert_one(conv_state *st, const cursor &cur) {
    if (st->from_enc->save_udata) st->from_enc->save_udata(st->from_enc_udata);
    if (st->flags & (FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX)) {
        switch (recognise_hex_escape(st, cur)) {
            case escape_outcome::restored: return iteration::next;
            case escape_outcome::input_ran_out: return iteration::end_call;
            case escape_outcome::held_did_not_fit: return iteration::return_now;
            case escape_outcome::no_escape: break;
        }
    }
    const auto *in = reinterpret_cast<const unsigned char *>(*cur.inbuf);
    unsigned inc = NO_CHARACTER;
    size_t count = 0;
    unsigned held_used = 0;
    if (!read_character(st, cur, &inc, &count, &held_used)) return iteration::end_call;
    staging out;
    out.len = 0;
    if (st->_errno != 0) {
        const int error = st->_errno;
        const bool illegal = error == EILSEQ || (error == EINVAL && st->via_iconvstr);
        if (!illegal || !process_illegal_input(st, out.codes, &out.len, in, count)) {
            return iteration::end_call;
        }
        // A replaced cut-off character ends the string: the rest is consumed.
        if (error == EINVAL) count = *cur.inbytesleft;
    } else if (inc == 0) {
        if (st->via_iconvstr && !(st->flags & FLAG_SKIP_NUL)) return keep_held(st, held_used);
        out.codes[0] = 0;
        out.len = st->via_iconvstr ? 0 : CODE_BYTES;
    } else if (inc == NO_CHARACTER) {
        advance(cur, count);
        return iteration::next;
    } else if (!classify_valid(st, inc, in, count, &out)) {
        return keep_held(st, held_used);
    }
    generic_output_str(st, out.codes, out.len, cur.outbuf, cur.outbytesleft);
    if (st->_errno == E2BIG) return keep_held(st, held_used);
    st->saved_len = 0;
    advance(cur, count);
    return iteration::next;
}

// Puts both encodings' per-conversion data back into their initial state.
void reset_encodings(conv_state *st) {
    st->_errno = 0;
    if (st->from_enc->init_udata) st->from_enc->init_udata(&st->from_enc_udata);
    if (st->to_enc->init_udata) st->to_enc->init_udata(&st->to_enc_udata);
}

size_t fail_with_e2big() {
    errno = E2BIG;
    return FAILED;
}

}  // namespace

// A call without input: writes what the conversion still holds (held escape
// characters, held composition codes, the target's own trailing output), then
// resets both encodings.
size_t generic_iconv_reset(conv_state *st, char **outbuf, size_t *outbytesleft) {
    st->_errno = 0;
    if (outbuf != nullptr && *outbuf != nullptr) {
        ICV_ASSERT(outbytesleft != NULL);
        const encoding_desc *from = st->from_enc;
        const encoding_desc *to = st->to_enc;
        if (from->restore_udata) from->restore_udata(st->from_enc_udata);
        if (st->hex_len > 0) {
            write_held_codes(st, st->hex_buf, static_cast<unsigned>(st->hex_len) * CODE_BYTES,
                             outbuf, outbytesleft);
            if (st->_errno == E2BIG) return fail_with_e2big();
            st->hex_len = 0;
        }
        if (st->comp_buf_len > 0) {
            ICV_ASSERT(st->from_enc != st->to_enc);
            write_held_codes(st, st->comp_buf, st->comp_buf_len * CODE_BYTES, outbuf,
                             outbytesleft);
            if (st->_errno == E2BIG) return fail_with_e2big();
            st->comp_buf_len = 0;
        }
        if (to->flush_output) {
            const size_t written =
                to->flush_output(st, reinterpret_cast<unsigned char *>(*outbuf), *outbytesleft);
            if (st->_errno == E2BIG) return fail_with_e2big();
            ICV_ASSERT(written <= *outbytesleft);
            *outbuf += written;
            *outbytesleft -= written;
        }
    }
    reset_encodings(st);
    return 0;
}

extern "C" {

int _generic_iconv_open(conv_state *st) {
    // clang-format off
    ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    ICV_ASSERT(!st->from_wchar || !st->to_wchar);
    ICV_ASSERT(st->from_wchar? (NULL != st->from_enc->read_wchar): 1);
    ICV_ASSERT(st->to_wchar? (NULL != st->to_enc->output_wchar): 1);
    // clang-format on
    int ok = 1;
    if (st->from_enc->init_udata) ok = st->from_enc->init_udata(&st->from_enc_udata) > 0;
    if (st->to_enc->init_udata && ok) ok = st->to_enc->init_udata(&st->to_enc_udata) > 0;
    // The library is optional: looking for it must not change the errno that
    // a failed init_udata left for the caller.
    const int saved_errno = errno;
    st->translit_lib = dlopen(TRANSLIT_LIBRARY, RTLD_LAZY);
    if (st->translit_lib != nullptr) {
        st->translit_fn = reinterpret_cast<translit_func>(dlsym(st->translit_lib, TRANSLIT_ENTRY));
    }
    errno = saved_errno;
    return ok;
}

void _generic_iconv_close(conv_state *st) {
    ICV_ASSERT(st != NULL);
    std::free(st->from_enc_udata);
    st->from_enc_udata = nullptr;
    std::free(st->to_enc_udata);
    st->to_enc_udata = nullptr;
    if (st->translit_lib != nullptr) {
        dlclose(st->translit_lib);
        st->translit_lib = nullptr;
        st->translit_fn = nullptr;
    }
}

size_t _generic_iconv(conv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                      size_t *outbytesleft) {
    if (st == nullptr) {
        errno = EBADF;
        return FAILED;
    }
    if (inbuf == nullptr || *inbuf == nullptr) return generic_iconv_reset(st, outbuf, outbytesleft);
    ICV_ASSERT(inbytesleft != NULL && outbuf != NULL && *outbuf != NULL && outbytesleft != NULL);
    st->num_irreversible = 0;
    st->_errno = 0;
    errno = 0;
    const cursor cur{inbuf, inbytesleft, outbuf, outbytesleft};
    while (*inbytesleft > 0 && *outbytesleft > 0) {
        const iteration step = convert_one(st, cur);
        if (step == iteration::return_now) {
            errno = st->_errno;
            return FAILED;
        }
        if (step == iteration::end_call) break;
    }
    if (st->_errno != 0) {
        if (st->from_enc->restore_udata) st->from_enc->restore_udata(st->from_enc_udata);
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

}  // extern "C"
