// The binding that makes this module a UTF-8 to GB2312 converter: a new
// conversion reads with the UTF-8 descriptor and writes with the GB2312 one,
// and _icv_iconv converts such a record on the road of this pair.
#include "binding_common.h"
#include "conversion_loop.h"
#include "encoding_operations.h"
#include "generic_iconv.h"

namespace {

using source = utf8_source;
using target = gb2312_target;
using conversion_loop::run_result;

constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The value of the two- or three-byte form of a scalar value at in, its
// length in *length; NO_CHARACTER for anything else, which the run leaves to
// the per-character step: ASCII, four-byte forms (GB2312 has no character
// above U+FFFF), and illegal or cut-off input.
inline unsigned int two_or_three_byte_value(const unsigned char *in, size_t left, size_t *length) {
    const unsigned int first = in[0];
    if (first >= 0xC2 && first <= 0xDF) {
        if (left < 2 || !is_continuation(in[1])) return NO_CHARACTER;
        *length = 2;
        return (first & 0x1Fu) << 6 | (in[1] & 0x3Fu);
    }
    if (first >= 0xE0 && first <= 0xEF) {
        if (left < 3 || !is_continuation(in[1]) || !is_continuation(in[2])) return NO_CHARACTER;
        const unsigned int value = (first & 0x0Fu) << 12 | (in[1] & 0x3Fu) << 6 | (in[2] & 0x3Fu);
        // Over-long forms and surrogates are illegal input.
        if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return NO_CHARACTER;
        *length = 3;
        return value;
    }
    return NO_CHARACTER;
}

// UTF-8 to GB2312 in bulk: runs of ASCII (NUL included, which the plain run
// hands over only in a stream) copied in blocks, and two- and three-byte forms
// written as the two bytes of their GB2312 code through the reverse lookup. A
// character without a code, one whose code does not fit and everything
// two_or_three_byte_value leaves end the run.
run_result convert_utf8_gb2312_run(const unsigned char *in, size_t in_left, unsigned char *out,
                                   size_t out_left) {
    size_t read = 0;
    size_t written = 0;
    while (read < in_left && written < out_left) {
        if (in[read] < source::reads_as_itself_below) {
            const run_result ascii = conversion_loop::copy_identical_run<source, target>(
                in + read, in_left - read, out + written, out_left - written);
            if (ascii.read == 0) break;  // nothing it takes: the per-character step's
            read += ascii.read;
            written += ascii.written;
            continue;
        }
        size_t length = 0;
        const unsigned int value = two_or_three_byte_value(in + read, in_left - read, &length);
        if (value == NO_CHARACTER) break;
        const unsigned int code = gb2312_inc_of_ucs4(value);
        if (code == NO_CHARACTER || out_left - written < 2) break;
        out[written] = static_cast<unsigned char>(code >> 8);
        out[written + 1] = static_cast<unsigned char>(code);
        read += length;
        written += 2;
    }
    return {read, written};
}

struct utf8_gb2312_road : conversion_loop::pair_road<source, target> {
    static run_result convert_run(const unsigned char *in, size_t in_left, unsigned char *out,
                                  size_t out_left) {
        return convert_utf8_gb2312_run(in, in_left, out, out_left);
    }
};
static_assert(conversion_loop::conversion_road<utf8_gb2312_road>);
static_assert(conversion_loop::has_run_converter<utf8_gb2312_road>);

}  // namespace

extern "C" void *_icv_open(void) { return open_binding_record(source::desc, target::desc); }

extern "C" size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft) {
    return conversion_loop::iconv_on_road<utf8_gb2312_road>(static_cast<conv_state *>(cd), inbuf,
                                                            inbytesleft, outbuf, outbytesleft);
}
