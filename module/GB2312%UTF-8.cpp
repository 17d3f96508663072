// The binding that makes this module a GB2312 to UTF-8 converter: a new
// conversion reads with the GB2312 descriptor and writes with the UTF-8 one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"
#include "gb2312_utf8_run.h"
#include "generic_iconv.h"
#include "loop/pair_road.h"

namespace {

using source = gb2312_source;
using target = utf8_target;

// Every plain character of the pair, in bulk: runs of ASCII and runs of
// assigned GB2312 characters (encodings/gb2312_utf8_run.h).
struct gb2312_utf8_road : conversion_loop::pair_road<source, target> {
    // The loop tries it only where NUL is plain.
    static run_extent convert_run(const unsigned char *in, size_t in_left, unsigned char *out,
                                  size_t out_left) {
        return convert_gb2312_utf8_run(in, in_left, out, out_left, nul_byte::ordinary);
    }
};
static_assert(conversion_loop::conversion_road<gb2312_utf8_road>);
static_assert(conversion_loop::has_run_converter<gb2312_utf8_road>);

}  // namespace

ICV_BIND_PAIR_ROAD(gb2312_utf8_road)
