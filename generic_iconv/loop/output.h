// The loop's output stage (a character's target codes written all or
// nothing, held codes re-encoded and written) and the policies that decide
// what replaces illegal input and a character the target cannot represent.
#ifndef CONVERSION_LOOP_OUTPUT_H
#define CONVERSION_LOOP_OUTPUT_H

#include <cstring>

#include "policy.h"
#include "road.h"

// The engine's unit, as road.h says.
#pragma push_macro("ICV_SOURCE_UNIT")
#undef ICV_SOURCE_UNIT
#define ICV_SOURCE_UNIT "../generic_iconv/generic_iconv"

namespace conversion_loop {

template <conversion_road Road>
bool write_code(conv_state *st, unsigned code, char **outbuf, size_t *outbytesleft) {
    const encoding_desc *to = &Road::to(st);
    auto *out = reinterpret_cast<unsigned char *>(*outbuf);
    const int written = Road::to_wide(st) ? to->output_wchar(st, code, out, *outbytesleft)
                                          : Road::output_char(st, code, out, *outbytesleft);
    if (written <= 0) return false;
    ICV_ASSERT(static_cast<size_t>(written) <= *outbytesleft);
    *outbuf += written;
    *outbytesleft -= static_cast<size_t>(written);
    return true;
}

inline const comp_entry *find_composed(const conv_state *st, unsigned code) {
    for (unsigned i = 0; i < st->comp_tab_len; ++i) {
        if (st->comp_tab[i].composed == code) return &st->comp_tab[i];
    }
    return nullptr;
}

// A composed code is written as its entry's sequence; one without an entry
// writes nothing.
template <conversion_road Road>
bool write_composed(conv_state *st, unsigned code, char **outbuf, size_t *outbytesleft) {
    const comp_entry *entry = find_composed(st, code);
    if (entry == nullptr) return true;
    ICV_ASSERT(entry->seq_len <= COMPOSE_HOLD_MAX);
    for (unsigned i = 0; i < entry->seq_len; ++i) {
        if (!write_code<Road>(st, entry->seq[i], outbuf, outbytesleft)) return false;
    }
    return true;
}

// The one output stage: writes one character's target codes all or nothing.
// Callers learn of a failure only through _errno (E2BIG).
template <conversion_road Road>
void generic_output_str(conv_state *st, const unsigned *codes, unsigned len, char **outbuf,
                        size_t *outbytesleft) {
    const encoding_desc *to = &Road::to(st);
    if (to->save_udata) to->save_udata(st->to_enc_udata);
    char *const start = *outbuf;
    const size_t room = *outbytesleft;
    const bool expanding = Road::expanding(st);
    for (unsigned i = 0; i < len / CODE_BYTES; ++i) {
        const unsigned code = codes[i];
        const bool ok = expanding && code >= COMPOSED_CODE_FIRST
                            ? write_composed<Road>(st, code, outbuf, outbytesleft)
                            : write_code<Road>(st, code, outbuf, outbytesleft);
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
template <conversion_road Road>
void incs_to_incs(conv_state *st, unsigned *dst, unsigned *dst_len, const unsigned *src,
                  unsigned src_len) {
    *dst_len = 0;
    unsigned *out = dst;
    for (unsigned i = 0; i < src_len / CODE_BYTES; ++i) {
        if (Road::direct_conv(st)) {
            const int ret_len = Road::direct_conv(st)(out, src[i]);
            ICV_ASSERT(ret_len > 0);
            ++out;
            continue;
        }
        unsigned ucs4[UCS4_VALUES];
        unsigned ucs4_len = 0;
        int ret_len = Road::inc_to_ucs4(st, ucs4, &ucs4_len, src[i]);
        ICV_ASSERT(ret_len > 0);
        ICV_ASSERT(ucs4_len <= sizeof ucs4);
        ret_len = Road::ucs4_to_inc(st, out, ucs4, ucs4_len);
        ICV_ASSERT(ret_len > 0);
        ICV_ASSERT(static_cast<unsigned>(ret_len) <= ucs4_len);
        out += static_cast<unsigned>(ret_len) / CODE_BYTES;
    }
    *dst_len = static_cast<unsigned>(out - dst) * CODE_BYTES;
}

// Held source codes written as ordinary characters, all or nothing.
template <conversion_road Road>
void write_held_codes(conv_state *st, const unsigned *codes, unsigned len, char **outbuf,
                      size_t *outbytesleft) {
    if (Road::same_encoding(st)) {
        generic_output_str<Road>(st, codes, len, outbuf, outbytesleft);
        return;
    }
    unsigned target[STAGING_CODES];  // at most UCS4_VALUES codes for each held one
    unsigned target_len = 0;
    incs_to_incs<Road>(st, target, &target_len, codes, len);
    generic_output_str<Road>(st, target, target_len, outbuf, outbytesleft);
}

// The bytes an escape shows for the current character.
struct escaped_bytes {
    const unsigned char *bytes;
    size_t count;
};

inline escaped_bytes bytes_to_escape(const conv_state *st, const unsigned char *in, size_t count) {
    if (st->saved_len > 0) {
        ICV_ASSERT(st->saved_len <= sizeof st->saved_bytes);
        return {st->saved_bytes, st->saved_len};
    }
    return {in, count};
}

// The kinds of escape: "IL--" for illegal input, "NI--" for a character the
// target cannot represent.
constexpr int ILLEGAL_ESCAPE = 0;
constexpr int NON_ID_ESCAPE = 1;

// Writes "IL--XX" (ILLEGAL_ESCAPE) or "NI--XX" (any other kind) for every
// byte.
template <conversion_road Road>
void replace_with_hex_string(conv_state *st, unsigned *buf, unsigned *buf_len,
                             const unsigned char *bytes, size_t count, int kind) {
    ICV_ASSERT(count <= STAGING_CODES / ESCAPE_CODES);
    const unsigned *prefix = kind == ILLEGAL_ESCAPE ? GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX
                                                    : GENERIC_NON_ID_UCS4_REPLACE_PREFIX;
    unsigned prefix_codes[ESCAPE_PREFIX_CODES];
    for (unsigned i = 0; i < ESCAPE_PREFIX_CODES; ++i) {
        const int len = Road::ucs4_to_inc(st, &prefix_codes[i], &prefix[i], sizeof(unsigned));
        ICV_ASSERT(len == sizeof(unsigned));
    }
    unsigned *out = buf;
    for (size_t i = 0; i < count; ++i) {
        for (unsigned code : prefix_codes) *out++ = code;
        const unsigned digits[ESCAPE_DIGITS] = {
            static_cast<unsigned char>(HEX_DIGITS[bytes[i] >> 4]),
            static_cast<unsigned char>(HEX_DIGITS[bytes[i] & 0xF])};
        for (const unsigned &digit : digits) {
            const int len = Road::ucs4_to_inc(st, out++, &digit, sizeof(unsigned));
            ICV_ASSERT(len == sizeof(unsigned));
        }
    }
    *buf_len = static_cast<unsigned>(count) * ESCAPE_CODES * CODE_BYTES;
}

// Stages the escape of the character's bytes.
template <conversion_road Road>
void stage_escape(conv_state *st, unsigned *buf, unsigned *buf_len, const unsigned char *in,
                  size_t count, int kind) {
    const escaped_bytes escaped = bytes_to_escape(st, in, count);
    replace_with_hex_string<Road>(st, buf, buf_len, escaped.bytes, escaped.count, kind);
}

// The target's substitution characters for illegal input, each through the
// target's ucs4_to_inc.
template <conversion_road Road>
void substitute_illegal(conv_state *st, unsigned *buf, unsigned *buf_len) {
    const encoding_desc *to = &Road::to(st);
    const unsigned values = to->non_id_chars_len / CODE_BYTES;
    ICV_ASSERT(values <= STAGING_CODES);
    for (unsigned k = 0; k < values; ++k) {
        Road::ucs4_to_inc(st, &buf[k], &to->non_id_chars[k], CODE_BYTES);
    }
    *buf_len = values * CODE_BYTES;
}

// Stages what replaces illegal input, as illegal_input_action chooses; 0 when
// nothing does and the call stops with the error.
template <conversion_road Road>
int process_illegal_input(conv_state *st, unsigned *buf, unsigned *buf_len, const unsigned char *in,
                          size_t count) {
    *buf_len = 0;
    switch (illegal_input_action(st->flags)) {
        case policy_action::drop:
            break;
        case policy_action::substitute:
            substitute_illegal<Road>(st, buf, buf_len);
            break;
        case policy_action::hex_escape:
            stage_escape<Road>(st, buf, buf_len, in, count, ILLEGAL_ESCAPE);
            break;
        case policy_action::transliterate:
        case policy_action::stop:
            return 0;
    }
    st->_errno = 0;
    return 1;
}

template <conversion_road Road>
void substitute_non_identical(const conv_state *st, unsigned *buf, unsigned *buf_len) {
    const encoding_desc *to = &Road::to(st);
    ICV_ASSERT(to->non_id_chars_len <= STAGING_CODES * CODE_BYTES);
    std::memcpy(buf, to->non_id_chars, to->non_id_chars_len);
    *buf_len = to->non_id_chars_len;
}

// Hands the character to the transliteration library. False when the library
// declines or gives something the target cannot write in full; the caller
// then substitutes. A result the engine cannot trust (a negative count, one
// that is no multiple of 4, or one larger than the buffer handed over) counts
// as declined, so nothing past the buffer is ever read.
template <conversion_road Road>
bool transliterate(conv_state *st, unsigned *buf, unsigned *buf_len, const unsigned *ucs4,
                   unsigned ucs4_len) {
    unsigned result[TRANSLIT_RESULT_VALUES];
    int result_len = 0;
    if (st->translit_fn(result, &result_len, ucs4, ucs4_len) == 0) return false;
    if (result_len < 0 || static_cast<unsigned>(result_len) % CODE_BYTES != 0 ||
        static_cast<size_t>(result_len) > sizeof result) {
        return false;
    }
    unsigned left = static_cast<unsigned>(result_len);
    const unsigned *pos = result;
    unsigned codes = 0;
    while (left > 0) {
        if (codes == STAGING_CODES) return false;
        const int used = Road::ucs4_to_inc(st, &buf[codes], pos, left);
        if (used <= 0 || static_cast<unsigned>(used) > left) return false;
        pos += static_cast<unsigned>(used) / CODE_BYTES;
        left -= static_cast<unsigned>(used);
        ++codes;
    }
    *buf_len = codes * CODE_BYTES;
    return true;
}

// Stages what replaces a character the target cannot represent, as
// non_identical_action chooses; a transliteration the library declines (or
// the target cannot write) falls to the last resort. Results: 1 replaced, 0
// substituted, or NON_IDENTICAL_STOPS (FLAG_NONID_STOP), nothing staged and
// nothing counted, the call ending with EILSEQ at the character as it does at
// illegal input.
template <conversion_road Road>
int process_non_identical(conv_state *st, unsigned *buf, unsigned *buf_len, const unsigned char *in,
                          size_t count, const unsigned *ucs4, unsigned ucs4_len) {
    *buf_len = 0;
    policy_action action =
        non_identical_action(st->flags, st->translit_fn != nullptr && ucs4_len != 0);
    if (action == policy_action::transliterate &&
        !transliterate<Road>(st, buf, buf_len, ucs4, ucs4_len)) {
        action = non_identical_last_resort(st->flags);
    }
    int handled = 1;
    switch (action) {
        case policy_action::drop:
        case policy_action::transliterate:
            break;
        case policy_action::hex_escape:
            stage_escape<Road>(st, buf, buf_len, in, count, NON_ID_ESCAPE);
            break;
        case policy_action::substitute:
            substitute_non_identical<Road>(st, buf, buf_len);
            handled = 0;
            break;
        case policy_action::stop:
            return NON_IDENTICAL_STOPS;
    }
    st->num_irreversible += count;
    return handled;
}

}  // namespace conversion_loop

#pragma pop_macro("ICV_SOURCE_UNIT")

#endif
