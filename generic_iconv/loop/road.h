// The engine's conversion loop, written once over a road and instantiated by
// every unit that converts: _generic_iconv with the general road, a binding
// with the pair road of its own pair (pair_road.h). Internal to a module. Its
// headers, each on the one before: run_converter.h (what run converters
// share, which encodings/ includes alone), road.h (the road concept, the
// cursor and the loop's sizes), output.h (the output stage and the policies,
// carrying out the actions that policy.h, which needs none of the others,
// chooses), compose.h (the composing reader), escape.h (restoring escapes),
// step.h (the per-character step), call.h (the plain run and the conversion
// call) and pair_road.h (a binding's road, the one header a binding
// includes).
//
// This header holds the road concept and what every other one shares. The
// engine's vocabulary, used by these headers and generic_iconv.cpp:
// - A road is how the loop reaches the two encodings of a conversion: their
//   descriptors, the record's modes that change the loop (a wide side,
//   composition or expansion, a direct converter) and the four operations of
//   every character (read_char, inc_to_ucs4, ucs4_to_inc, output_char); its
//   members are written down in conversion_road. The general road reads all
//   of them from the record, as any record needs. A pair road knows a
//   binding's pair at build time, so the operations are called by name (and
//   inlined) and the modes the pair never sets vanish; it takes a record only
//   when the record holds exactly that pair and none of those modes (takes),
//   and every other record goes the general road.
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
//   where it starts, and after each character that it converted one by one:
//       run_extent convert_run(const unsigned char *in, size_t in_left,
//                              unsigned char *out, size_t out_left);
//   It may assume that in_left and out_left are not 0 and that the two
//   buffers do not overlap, and that NUL is plain (the plain run does not
//   try it in a whole-string conversion); the record's flags do not concern
//   it, since they change only what becomes of characters that are not
//   plain. It converts a prefix of the input made of whole plain characters,
//   each to exactly the bytes the per-character step writes for it, returns
//   the bytes it read and wrote, writes no byte of out beyond those, and
//   touches neither the record nor errno. It may stop between any two
//   characters, before the first one too ({0, 0}); it must stop before
//   anything that is not a plain character, which the plain run then leaves
//   to the per-character step, with the exact cursor and error positions.
// - Held codes are source codes that the record keeps across positions or
//   calls: the characters of an escape not yet complete (hex_buf) and those
//   of a possible composition (comp_buf). They are written as ordinary
//   characters when the input does not continue them, or at the flush.
#ifndef CONVERSION_LOOP_ROAD_H
#define CONVERSION_LOOP_ROAD_H

#include <concepts>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "encoding_constants.h"
#include "generic_iconv.h"
#include "icv_assert.h"
#include "run_converter.h"

// The loop's contract assertions name the engine's unit, whichever unit
// instantiates the loop: one contract, one report, and the same tokens in
// every unit that includes these headers.
#pragma push_macro("ICV_SOURCE_UNIT")
#undef ICV_SOURCE_UNIT
#define ICV_SOURCE_UNIT "../generic_iconv/generic_iconv"

namespace conversion_loop {

using direct_converter = decltype(conv_state::direct_conv);

// A road: every member takes the record, which a pair road ignores where it
// knows the answer at build time.
template <class Road>
concept conversion_road = requires(conv_state *st, const conv_state *cst, const unsigned char *in,
                                   size_t left, unsigned *codes, unsigned code,
                                   unsigned char *out) {
    // The descriptors of the source and the target encoding.
    { Road::from(cst) } -> std::same_as<const encoding_desc &>;
    { Road::to(cst) } -> std::same_as<const encoding_desc &>;
    // Whether the source reads, or the target writes, the wide-character form
    // (read_wchar, output_wchar) in place of read_char and output_char.
    { Road::from_wide(cst) } -> std::same_as<bool>;
    { Road::to_wide(cst) } -> std::same_as<bool>;
    // Whether both sides are one encoding: a source code is then the target
    // code, without UCS-4 between them.
    { Road::same_encoding(cst) } -> std::same_as<bool>;
    // Whether the source's characters go through the composing reader
    // (compose.h): sequences of the record's composition table read as the
    // one code they compose (comp_mode COMP_MODE_COMPOSE).
    { Road::composing(cst) } -> std::same_as<bool>;
    // Whether a composed code in the target codes is written as its table
    // entry's sequence (comp_mode COMP_MODE_EXPAND).
    { Road::expanding(cst) } -> std::same_as<bool>;
    // The binding's converter from source to target code, used in place of
    // UCS-4 between them; null for none.
    { Road::direct_conv(cst) } -> std::same_as<direct_converter>;
    // The four operations of every character, with the contracts of the
    // descriptor slots of the same names.
    { Road::read_char(st, in, left, codes) } -> std::same_as<size_t>;
    { Road::inc_to_ucs4(cst, codes, codes, code) } -> std::same_as<int>;
    { Road::ucs4_to_inc(cst, codes, codes, code) } -> std::same_as<int>;
    { Road::output_char(st, code, out, left) } -> std::same_as<int>;
    // Whether the loop may take the plain run (call.h): true only when the
    // four operations keep nothing between characters, so that a character
    // read and then left to the per-character step is read again the same.
    std::bool_constant<Road::plain_run>{};
};

// A road's optional run converter (see "A run converter" above).
template <class Road>
concept has_run_converter = requires(const unsigned char *in, size_t left, unsigned char *out) {
    { Road::convert_run(in, left, out, left) } -> std::same_as<run_extent>;
};

// The characters of one escape: a prefix of four characters and two hex
// digits; an escape stands for one byte. The engine writes its own prefixes
// (encoding_constants.h), of four each; the recogniser reads the source's
// from its descriptor, of at most four, since hex_buf holds one escape.
constexpr unsigned CODE_BYTES = sizeof(unsigned);
constexpr unsigned ESCAPE_DIGITS = 2;
constexpr unsigned ESCAPE_PREFIX_CODES = std::size(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX);
static_assert(std::size(GENERIC_NON_ID_UCS4_REPLACE_PREFIX) == ESCAPE_PREFIX_CODES);
constexpr unsigned ESCAPE_CODES = ESCAPE_PREFIX_CODES + ESCAPE_DIGITS;
constexpr unsigned HELD_ESCAPE_CODES = sizeof(conv_state::hex_buf) / CODE_BYTES;
static_assert(HELD_ESCAPE_CODES == ESCAPE_CODES);
constexpr unsigned STAGING_CODES = 128;  // the largest escape: 20 saved bytes, 6 codes each
static_assert(sizeof(conv_state::saved_bytes) * ESCAPE_CODES <= STAGING_CODES);
constexpr unsigned UCS4_VALUES = 8;
constexpr unsigned COMPOSED_CODE_FIRST = 0xFFFF0000u;
constexpr unsigned COMPOSE_HOLD_MAX = 4;
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// The transliteration library is not told the size of its result buffer;
// sixteen values leave room above the ten that the library may produce.
constexpr unsigned TRANSLIT_RESULT_VALUES = 16;
// The result of process_non_identical when the call stops at the character.
constexpr int NON_IDENTICAL_STOPS = -1;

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

}  // namespace conversion_loop

#pragma pop_macro("ICV_SOURCE_UNIT")

#endif
