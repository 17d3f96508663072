// The binding that makes this module a UTF-8 to GBK converter: a new
// conversion reads with the UTF-8 descriptor and writes with the GBK one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"
#include "gb_family_run.h"
#include "generic_iconv.h"
#include "loop/pair_road.h"

namespace {

using source = utf8_source;
using target = gbk_target;

// Every plain character of the pair, in bulk: runs of ASCII and runs of
// two-byte codes (encodings/gb_family_run.h).
struct utf8_gbk_road : conversion_loop::pair_road<source, target> {
    static run_extent convert_run(const unsigned char *in, size_t in_left, unsigned char *out,
                                  size_t out_left) {
        return convert_utf8_gbk_run(in, in_left, out, out_left);
    }
};
static_assert(conversion_loop::conversion_road<utf8_gbk_road>);
static_assert(conversion_loop::has_run_converter<utf8_gbk_road>);

}  // namespace

ICV_BIND_PAIR_ROAD(utf8_gbk_road)
