// The binding that makes this module a GBK to UTF-8 converter: a new
// conversion reads with the GBK descriptor and writes with the UTF-8 one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"
#include "gb_family_run.h"
#include "generic_iconv.h"
#include "loop/pair_road.h"

namespace {

using source = gbk_source;
using target = utf8_target;

// Every plain character of the pair, in bulk: runs of ASCII and runs of
// two-byte codes (encodings/gb_family_run.h).
struct gbk_utf8_road : conversion_loop::pair_road<source, target> {
    static run_extent convert_run(const unsigned char *in, size_t in_left, unsigned char *out,
                                  size_t out_left) {
        return convert_gbk_utf8_run(in, in_left, out, out_left);
    }
};
static_assert(conversion_loop::conversion_road<gbk_utf8_road>);
static_assert(conversion_loop::has_run_converter<gbk_utf8_road>);

}  // namespace

ICV_BIND_PAIR_ROAD(gbk_utf8_road)
