// The pair UTF-8 to GB2312 run converter: ASCII runs copied in blocks, and
// two- and three-byte forms written as the two bytes of their GB2312 code
// through the reverse lookup.
#include "utf8_gb2312_run.h"

#include "encoding_constants.h"
#include "encoding_operations.h"

namespace {

using source = utf8_source;
using target = gb2312_target;

// Whether both bytes continue a form: their two top bits are 10.
constexpr bool both_continue(unsigned int second, unsigned int third) {
    return ((second & 0xC0u) | (third & 0xC0u) << 8) == 0x8080u;
}

// The value of the two- or three-byte form of a scalar value at in, its
// length in *length; NO_CHARACTER for anything else, which the run leaves to
// the per-character step: ASCII, four-byte forms (GB2312 has no character
// above U+FFFF), and illegal or cut-off input. Every byte is taken as a whole
// word, which keeps the 32-bit build from spilling single bytes.
inline unsigned int two_or_three_byte_value(const unsigned char *in, size_t left, size_t *length) {
    const unsigned int first = in[0];
    if (first >= 0xE0 && first <= 0xEF) {
        if (left < 3) return NO_CHARACTER;
        const unsigned int second = in[1];
        const unsigned int third = in[2];
        if (!both_continue(second, third)) return NO_CHARACTER;
        const unsigned int value = (first & 0x0Fu) << 12 | (second & 0x3Fu) << 6 | (third & 0x3Fu);
        // Over-long forms and surrogates are illegal input.
        if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return NO_CHARACTER;
        *length = 3;
        return value;
    }
    if (first >= 0xC2 && first <= 0xDF) {
        if (left < 2) return NO_CHARACTER;
        const unsigned int second = in[1];
        if (!both_continue(second, 0x80)) return NO_CHARACTER;
        *length = 2;
        return (first & 0x1Fu) << 6 | (second & 0x3Fu);
    }
    return NO_CHARACTER;
}

}  // namespace

// Out of line (the module is linked with link-time optimisation), with
// pointers for its cursor: the loop then keeps all it needs in registers, the
// 32-bit build's few included.
__attribute__((noinline)) run_extent convert_utf8_gb2312_run(const unsigned char *in,
                                                             std::size_t in_left,
                                                             unsigned char *out,
                                                             std::size_t out_left) {
    const unsigned char *pos = in;
    const unsigned char *const in_end = in + in_left;
    unsigned char *dest = out;
    unsigned char *const out_end = out + out_left;
    while (pos < in_end && dest < out_end) {
        if (*pos < source::reads_as_itself_below) {
            const run_extent ascii = conversion_loop::copy_identical_run<source, target>(
                pos, static_cast<size_t>(in_end - pos), dest, static_cast<size_t>(out_end - dest));
            if (ascii.read == 0) break;  // nothing it takes: the per-character step's
            pos += ascii.read;
            dest += ascii.written;
            continue;
        }
        size_t length = 0;
        const unsigned int value =
            two_or_three_byte_value(pos, static_cast<size_t>(in_end - pos), &length);
        if (value == NO_CHARACTER) break;
        const unsigned int code = gb2312_inc_of_ucs4(value);
        if (code == NO_CHARACTER || out_end - dest < 2) break;
        dest[0] = static_cast<unsigned char>(code >> 8);
        dest[1] = static_cast<unsigned char>(code);
        pos += length;
        dest += 2;
    }
    return {static_cast<size_t>(pos - in), static_cast<size_t>(dest - out)};
}
