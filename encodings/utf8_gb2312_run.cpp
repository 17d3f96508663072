// The pair UTF-8 to GB2312 run converter: ASCII runs copied in blocks, and
// two- and three-byte forms written as the two bytes of their GB2312 code
// through the reverse lookup.
#include "utf8_gb2312_run.h"

#include "encoding_constants.h"
#include "encoding_operations.h"
#include "utf8_form.h"

namespace {

using source = utf8_source;
using target = gb2312_target;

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
        // Four-byte forms (GB2312 has no character above U+FFFF) and
        // illegal or cut-off input are the per-character step's.
        const utf8_decoded form = decode_utf8_two_or_three(pos, static_cast<size_t>(in_end - pos));
        if (form.length == 0) break;
        const unsigned int code = gb2312_inc_of_ucs4(form.value);
        if (code == NO_CHARACTER || out_end - dest < 2) break;
        dest[0] = static_cast<unsigned char>(code >> 8);
        dest[1] = static_cast<unsigned char>(code);
        pos += form.length;
        dest += 2;
    }
    return {static_cast<size_t>(pos - in), static_cast<size_t>(dest - out)};
}
