// The engine's conversion loop, written once over a road and instantiated by
// every unit that converts: _generic_iconv with the record road, a binding
// with the road of its own pair (pair_road below). Internal to a module.
//
// The engine's vocabulary, used by this header and generic_iconv.cpp:
// - A road is how the loop reaches the two encodings of a conversion: their
//   descriptors, the record's modes that change the loop (a wide side,
//   composition or expansion, a direct converter) and the four operations of
//   every character (read_char, inc_to_ucs4, ucs4_to_inc, output_char); its
//   members are written down in conversion_road. The record road reads all
//   of them from the record, as any record needs. A pair road knows a
//   binding's pair at build time, so the operations are called by name (and
//   inlined) and the modes the pair never sets vanish; it takes a record only
//   when the record holds exactly that pair and none of those modes (takes),
//   and every other record goes the record road.
// - A plain character reads without error, is not no character, maps
//   through UCS-4 to exactly one target code and is written whole in the
//   room left; or it is a NUL of a conversion call, which the per-character
//   step writes as the target's code 0 (a whole-string conversion ends at
//   its NUL or skips it, so there NUL is not plain). Any other character is
//   not plain.
// - The plain run is the loop's common case on a road whose operations keep
//   no state between characters (plain_run): plain characters written
//   straight to the caller's buffer, with no staging, checkpoint or policy.
//   It stops at the first character that is not plain and leaves it, from its
//   first byte, to the per-character step (convert_one), which does all that
//   the record's flags and hooks ask. Restoring escapes turns it off.
// - A run converter (a road's optional convert_run, has_run_converter) is a
//   pair's own converter of plain characters in bulk. The plain run tries it
//   where it starts, and after each character that it converted one by one
//   when the road's optional run_follows(step) says a run may follow that
//   character (step: the bytes it read and wrote; without run_follows,
//   always):
//       run_result convert_run(const unsigned char *in, size_t in_left,
//                              unsigned char *out, size_t out_left);
//   It may assume that in_left and out_left are not 0 and that the two
//   buffers do not overlap, and that NUL is plain (the plain run does not
//   try it in a whole-string conversion); the record's flags do not concern
//   it, since they change only what becomes of characters that are not plain. It converts a
//   prefix of the input made of whole plain characters, each to exactly the
//   bytes the per-character step writes for it, returns the bytes it read
//   and wrote, writes no byte of out beyond those, and touches neither the
//   record nor errno. It may stop between any two characters, before the
//   first one too ({0, 0}); it must stop before anything that is not a plain
//   character, which the plain run then leaves to the per-character step,
//   with the exact cursor and error positions.
// - Held codes are source codes that the record keeps across positions or
//   calls: the characters of an escape not yet complete (hex_buf) and those
//   of a possible composition (comp_buf). They are written as ordinary
//   characters when the input does not continue them, or at the flush.
#ifndef CONVERSION_LOOP_H
#define CONVERSION_LOOP_H

#include <algorithm>
#include <cerrno>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "encoding_constants.h"
#include "generic_iconv.h"
#include "icv_assert.h"

// The loop's contract assertions name the engine's unit, whichever unit
// instantiates the loop: one contract, one report, and the same tokens in
// every unit that includes this header.
#pragma push_macro("ICV_SOURCE_UNIT")
#undef ICV_SOURCE_UNIT
#define ICV_SOURCE_UNIT "../generic_iconv/generic_iconv"

namespace conversion_loop {

using direct_converter = decltype(conv_state::direct_conv);

template <class Road>
concept conversion_road = requires(conv_state *st, const conv_state *cst, const unsigned char *in,
                                   size_t left, unsigned *codes, unsigned code,
                                   unsigned char *out) {
    { Road::from(cst) } -> std::same_as<const encoding_desc &>;
    { Road::to(cst) } -> std::same_as<const encoding_desc &>;
    { Road::from_wide(cst) } -> std::same_as<bool>;
    { Road::to_wide(cst) } -> std::same_as<bool>;
    { Road::same_encoding(cst) } -> std::same_as<bool>;
    { Road::composing(cst) } -> std::same_as<bool>;
    { Road::expanding(cst) } -> std::same_as<bool>;
    { Road::direct_conv(cst) } -> std::same_as<direct_converter>;
    { Road::read_char(st, in, left, codes) } -> std::same_as<size_t>;
    { Road::inc_to_ucs4(cst, codes, codes, code) } -> std::same_as<int>;
    { Road::ucs4_to_inc(cst, codes, codes, code) } -> std::same_as<int>;
    { Road::output_char(st, code, out, left) } -> std::same_as<int>;
    std::bool_constant<Road::plain_run>{};
};

// What a run converter did: the bytes it read and the bytes it wrote.
struct run_result {
    size_t read;
    size_t written;
};

template <class Road>
concept has_run_converter = requires(const unsigned char *in, size_t left, unsigned char *out) {
    { Road::convert_run(in, left, out, left) } -> std::same_as<run_result>;
};

// Whether the run converter is worth trying after the per-character step
// converted a character as step: the road's run_follows when it has one,
// else always.
template <class Road>
bool run_follows(const run_result &step) {
    if constexpr (requires { Road::run_follows(step); }) {
        return Road::run_follows(step);
    } else {
        return true;
    }
}

// The characters of one escape, a four-character prefix and two hex digits;
// an escape stands for one byte.
constexpr unsigned ESCAPE_CODES = 6;
static_assert(sizeof(conv_state::hex_buf) == ESCAPE_CODES * sizeof(unsigned));
constexpr unsigned STAGING_CODES = 128;  // the largest escape: 20 saved bytes, 6 codes each
static_assert(sizeof(conv_state::saved_bytes) * ESCAPE_CODES <= STAGING_CODES);
constexpr unsigned UCS4_VALUES = 8;
constexpr unsigned CODE_BYTES = sizeof(unsigned);
constexpr unsigned COMPOSED_CODE_FIRST = 0xFFFF0000u;
constexpr unsigned COMPOSE_HOLD_MAX = 4;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The transliteration library is not told the size of its result buffer;
// sixteen values leave room above the ten that the library may produce.
constexpr unsigned TRANSLIT_RESULT_VALUES = 16;
// The result of process_non_identical when the call stops at the character.
constexpr int NON_IDENTICAL_STOPS = -1;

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

template <conversion_road Road>
size_t read_source_char(conv_state *st, const unsigned char *in, size_t left, unsigned *inc) {
    const encoding_desc *from = &Road::from(st);
    return Road::from_wide(st) ? from->read_wchar(st, in, left, inc)
                               : Road::read_char(st, in, left, inc);
}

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

// Writes "IL--XX" (kind 0) or "NI--XX" (any other kind) for every byte.
template <conversion_road Road>
void replace_with_hex_string(conv_state *st, unsigned *buf, unsigned *buf_len,
                             const unsigned char *bytes, size_t count, int kind) {
    ICV_ASSERT(count <= STAGING_CODES / ESCAPE_CODES);
    const unsigned *prefix =
        kind == 0 ? GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX : GENERIC_NON_ID_UCS4_REPLACE_PREFIX;
    unsigned prefix_codes[4];
    for (unsigned i = 0; i < 4; ++i) {
        const int len = Road::ucs4_to_inc(st, &prefix_codes[i], &prefix[i], sizeof(unsigned));
        ICV_ASSERT(len == sizeof(unsigned));
    }
    unsigned *out = buf;
    for (size_t i = 0; i < count; ++i) {
        for (unsigned code : prefix_codes) *out++ = code;
        const unsigned digits[2] = {static_cast<unsigned char>(HEX_DIGITS[bytes[i] >> 4]),
                                    static_cast<unsigned char>(HEX_DIGITS[bytes[i] & 0xF])};
        for (const unsigned &digit : digits) {
            const int len = Road::ucs4_to_inc(st, out++, &digit, sizeof(unsigned));
            ICV_ASSERT(len == sizeof(unsigned));
        }
    }
    *buf_len = static_cast<unsigned>(count) * ESCAPE_CODES * CODE_BYTES;
}

// Decides what replaces illegal input: drop, substitute, hex escape, or
// nothing (0: the call stops with the error).
template <conversion_road Road>
int process_illegal_input(conv_state *st, unsigned *buf, unsigned *buf_len, const unsigned char *in,
                          size_t count) {
    *buf_len = 0;
    const encoding_desc *to = &Road::to(st);
    if (st->flags & FLAG_ILSEQ_DROP) {
        st->_errno = 0;
        return 1;
    }
    if (st->flags & FLAG_ILSEQ_SUBST) {
        const unsigned values = to->non_id_chars_len / CODE_BYTES;
        ICV_ASSERT(values <= STAGING_CODES);
        for (unsigned k = 0; k < values; ++k) {
            Road::ucs4_to_inc(st, &buf[k], &to->non_id_chars[k], CODE_BYTES);
        }
        *buf_len = values * CODE_BYTES;
        st->_errno = 0;
        return 1;
    }
    if (st->flags & FLAG_ILSEQ_HEX) {
        const escaped_bytes escaped = bytes_to_escape(st, in, count);
        replace_with_hex_string<Road>(st, buf, buf_len, escaped.bytes, escaped.count, 0);
        st->_errno = 0;
        return 1;
    }
    return 0;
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

// Decides what replaces a character the target cannot represent: drop, "NI--"
// escape, transliteration, or (the last resort, result 0) substitution. With
// FLAG_NONID_STOP the last resort is to stop instead: the result is
// NON_IDENTICAL_STOPS, nothing is staged and nothing counted, and the call
// ends with EILSEQ at the character, as it does at illegal input.
template <conversion_road Road>
int process_non_identical(conv_state *st, unsigned *buf, unsigned *buf_len, const unsigned char *in,
                          size_t count, const unsigned *ucs4, unsigned ucs4_len) {
    *buf_len = 0;
    int handled = 1;
    if (st->flags & FLAG_NONID_DROP) {
        // nothing to write
    } else if (st->flags & FLAG_NONID_HEX) {
        const escaped_bytes escaped = bytes_to_escape(st, in, count);
        replace_with_hex_string<Road>(st, buf, buf_len, escaped.bytes, escaped.count, 1);
    } else if (!((st->flags & FLAG_NONID_TRANSLIT) && st->translit_fn != nullptr && ucs4_len != 0 &&
                 transliterate<Road>(st, buf, buf_len, ucs4, ucs4_len))) {
        if (st->flags & FLAG_NONID_STOP) return NON_IDENTICAL_STOPS;
        substitute_non_identical<Road>(st, buf, buf_len);
        handled = 0;
    }
    st->num_irreversible += count;
    return handled;
}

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

enum class iteration { next, end_call };

// Stages what replaces a character the target cannot represent; false when
// the call must stop at it instead.
template <conversion_road Road>
bool replace_non_identical(conv_state *st, const unsigned char *in, size_t count,
                           const unsigned *ucs4, unsigned ucs4_len, staging *out) {
    if (process_non_identical<Road>(st, out->codes, &out->len, in, count, ucs4, ucs4_len) ==
        NON_IDENTICAL_STOPS) {
        st->_errno = EILSEQ;
        return false;
    }
    return true;
}

// A character whose source code is valid: map it to target codes through
// UCS-4 (or the binding's direct converter) and decide what replaces it when
// that fails. False when the call must end (illegal input, no policy).
template <conversion_road Road>
bool classify_valid(conv_state *st, unsigned inc, const unsigned char *in, size_t count,
                    staging *out) {
    if (Road::same_encoding(st)) {
        out->codes[0] = inc;
        out->len = CODE_BYTES;
        return true;
    }
    unsigned ucs4[UCS4_VALUES];
    unsigned ucs4_len = 0;
    if (Road::direct_conv(st)) {
        const int r = Road::direct_conv(st)(out->codes, inc);
        if (r == -1) {
            if (process_illegal_input<Road>(st, out->codes, &out->len, in, count)) return true;
            st->_errno = EILSEQ;
            return false;
        }
        if (r == 0) {
            Road::inc_to_ucs4(st, ucs4, &ucs4_len, inc);
            return replace_non_identical<Road>(st, in, count, ucs4, ucs4_len, out);
        }
        out->len = CODE_BYTES;
        return true;
    }
    if (Road::inc_to_ucs4(st, ucs4, &ucs4_len, inc) <= 0) {
        if (process_illegal_input<Road>(st, out->codes, &out->len, in, count)) return true;
        st->_errno = EILSEQ;
        return false;
    }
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
        const bool illegal = error == EILSEQ || (error == EINVAL && st->via_iconvstr);
        if (!illegal || !process_illegal_input<Road>(st, out.codes, &out.len, in, count)) {
            return iteration::end_call;
        }
        // A replaced cut-off character ends the string: the rest is consumed.
        if (error == EINVAL) count = *cur.inbytesleft;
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

// The plain run (see the top of this header): plain characters written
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
    bool try_run = !whole_string;  // a run may start where the plain run starts
    while (in_left > 0 && out_left > 0) {
        if constexpr (has_run_converter<Road>) {
            if (try_run) {
                const run_result run = Road::convert_run(in, in_left, out, out_left);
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
        try_run =
            !whole_string && run_follows<Road>(run_result{count, static_cast<size_t>(written)});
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
template <conversion_road Road>
__attribute__((noinline)) size_t convert_call(conv_state *st, char **inbuf, size_t *inbytesleft,
                                              char **outbuf, size_t *outbytesleft) {
    st->num_irreversible = 0;
    st->_errno = 0;
    if constexpr (has_run_converter<Road>) {
        if (starts_with_run<Road>(st, inbytesleft, outbytesleft)) {
            auto *const in = reinterpret_cast<const unsigned char *>(*inbuf);
            auto *const out = reinterpret_cast<unsigned char *>(*outbuf);
            const run_result run = Road::convert_run(in, *inbytesleft, out, *outbytesleft);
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

// One encoding as the source of a pair: its descriptor, and the operations
// its slots hold, by name. stateless: the operations keep nothing between
// characters, so reading a character twice changes nothing.
template <class Side>
concept reading_side = requires(conv_state *st, const unsigned char *in, size_t left,
                                unsigned *codes, unsigned code) {
    requires std::same_as<decltype(Side::desc), const encoding_desc *const>;
    { Side::read_char(st, in, left, codes) } -> std::same_as<size_t>;
    { Side::inc_to_ucs4(codes, codes, code) } -> std::same_as<int>;
    std::bool_constant<Side::stateless>{};
};

// One encoding as the target of a pair, in the same terms.
template <class Side>
concept writing_side = requires(conv_state *st, size_t left, unsigned *codes, unsigned code,
                                unsigned char *out) {
    requires std::same_as<decltype(Side::desc), const encoding_desc *const>;
    { Side::ucs4_to_inc(codes, codes, code) } -> std::same_as<int>;
    { Side::output_char(st, code, out, left) } -> std::same_as<int>;
    std::bool_constant<Side::stateless>{};
};

// The road of a binding's own pair. A binding that wants a run converter
// derives from it and adds convert_run.
template <reading_side Source, writing_side Target>
struct pair_road {
    static const encoding_desc &from(const conv_state *) { return *Source::desc; }
    static const encoding_desc &to(const conv_state *) { return *Target::desc; }
    static bool from_wide(const conv_state *) { return false; }
    static bool to_wide(const conv_state *) { return false; }
    static bool same_encoding(const conv_state *) { return Source::desc == Target::desc; }
    static bool composing(const conv_state *) { return false; }
    static bool expanding(const conv_state *) { return false; }
    static direct_converter direct_conv(const conv_state *) { return nullptr; }
    static constexpr bool plain_run = Source::stateless && Target::stateless;
    static size_t read_char(conv_state *st, const unsigned char *in, size_t left, unsigned *inc) {
        return Source::read_char(st, in, left, inc);
    }
    static int inc_to_ucs4(const conv_state *, unsigned *ucs4, unsigned *len, unsigned inc) {
        return Source::inc_to_ucs4(ucs4, len, inc);
    }
    static int ucs4_to_inc(const conv_state *, unsigned *inc, const unsigned *ucs4, unsigned len) {
        return Target::ucs4_to_inc(inc, ucs4, len);
    }
    static int output_char(conv_state *st, unsigned inc, unsigned char *out, size_t left) {
        return Target::output_char(st, inc, out, left);
    }

    // The record may take this road: it holds the pair and no wide side,
    // direct converter or composition table.
    static bool takes(const conv_state *st) {
        return st->from_enc == Source::desc && st->to_enc == Target::desc && !st->from_wchar &&
               !st->to_wchar && st->direct_conv == nullptr && st->comp_tab == nullptr &&
               without_hooks(*Source::desc) && without_hooks(*Target::desc);
    }
    // The plain run calls no checkpoint hook; a pair that had one would take
    // the record road (the test folds away for a pair without).
    static bool without_hooks(const encoding_desc &enc) {
        return enc.save_udata == nullptr && enc.restore_udata == nullptr;
    }
};

template <class Road>
concept pair_conversion_road = conversion_road<Road> && requires(const conv_state *st) {
    { Road::takes(st) } -> std::same_as<bool>;
};

// A run converter for a pair whose source reads every byte below
// Source::reads_as_itself_below as one character whose inc and UCS-4 value
// are that byte's value, and whose target writes every UCS-4 value below
// Target::writes_as_itself_below as that same one byte: it copies the longest
// run of bytes below both, NUL included, eight at a time while whole blocks
// qualify. Out of line: inlined into the plain run, it costs the
// characters that are not ASCII registers and instructions.
template <reading_side Source, writing_side Target>
requires requires {
    Source::reads_as_itself_below;
    Target::writes_as_itself_below;
}
__attribute__((noinline)) run_result copy_identical_run(const unsigned char *in, size_t in_left,
                                                        unsigned char *out, size_t out_left) {
    constexpr unsigned below =
        std::min<unsigned>(Source::reads_as_itself_below, Target::writes_as_itself_below);
    static_assert(below <= 0x80, "the block test holds for bytes below 0x80");
    const auto identical = [](unsigned char b) { return b < below; };
    if (!identical(in[0])) return {0, 0};
    constexpr std::uint64_t low_bits = 0x0101010101010101ull;
    constexpr std::uint64_t high_bits = 0x8080808080808080ull;
    // Adding 0x80 - below to every byte carries one at or above below into
    // its top bit; a carry out of a byte comes only from one already flagged.
    constexpr std::uint64_t lift = low_bits * (0x80 - below);
    const size_t len = std::min(in_left, out_left);
    size_t n = 0;
    for (; n + sizeof(std::uint64_t) <= len; n += sizeof(std::uint64_t)) {
        std::uint64_t block = 0;
        std::memcpy(&block, in + n, sizeof block);
        if ((((block + lift) | block) & high_bits) != 0) break;
        std::memcpy(out + n, &block, sizeof block);
    }
    for (; n < len && identical(in[n]); ++n) out[n] = in[n];
    return {n, n};
}

// A flush of a record on the road that has nothing to write (no held codes,
// and on a pair road no checkpoint to restore) is only the reset, when the
// target writes nothing at the end either; one whose output buffer breaks
// the contract goes the general way, which reports it.
template <pair_conversion_road Road>
bool flush_is_reset(const conv_state *st, char **outbuf, const size_t *outbytesleft) {
    return Road::takes(st) && st->hex_len == 0 && st->comp_buf_len == 0 &&
           Road::to(st).flush_output == nullptr &&
           (outbuf == nullptr || *outbuf == nullptr || outbytesleft != nullptr);
}

// The flush that is only the reset, through the road's own descriptors; out
// of line, so that the way into a conversion call keeps no frame of its own.
template <pair_conversion_road Road>
__attribute__((noinline)) size_t flush_by_reset(conv_state *st) {
    reset_encodings<Road>(st);
    return 0;
}

__attribute__((noinline)) inline size_t on_general_road(conv_state *st, char **inbuf,
                                                        size_t *inbytesleft, char **outbuf,
                                                        size_t *outbytesleft) {
    return _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

// _icv_iconv for a binding with a road of its own pair: _generic_iconv's
// contract and results for any record. Anything unusual (a null record, a
// flush with something to write, a broken contract, a record the road does
// not take) goes the general way, which reports it. Always inlined, so that
// the binding's entry point is this test and one jump.
template <pair_conversion_road Road>
__attribute__((always_inline)) inline size_t iconv_on_road(conv_state *st, char **inbuf,
                                                           size_t *inbytesleft, char **outbuf,
                                                           size_t *outbytesleft) {
    if (st != nullptr) {
        if (inbuf == nullptr || *inbuf == nullptr) {
            if (flush_is_reset<Road>(st, outbuf, outbytesleft)) return flush_by_reset<Road>(st);
        } else if (inbytesleft != nullptr && outbuf != nullptr && *outbuf != nullptr &&
                   outbytesleft != nullptr && Road::takes(st)) {
            return convert_call<Road>(st, inbuf, inbytesleft, outbuf, outbytesleft);
        }
    }
    return on_general_road(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

}  // namespace conversion_loop

#pragma pop_macro("ICV_SOURCE_UNIT")

#endif
