// The binding that makes this module a GB2312 to UTF-8 converter: a new
// conversion reads with the GB2312 descriptor and writes with the UTF-8 one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"
#include "gb2312_utf8_run.h"

namespace {

// Every plain character of the pair, in bulk: runs of ASCII and runs of
// assigned GB2312 characters (encodings/gb2312_utf8_run.h). The loop tries it
// only where NUL is plain.
run_extent gb2312_utf8_run(const unsigned char *in, size_t in_left, unsigned char *out,
                           size_t out_left) {
    return convert_gb2312_utf8_run(in, in_left, out, out_left, nul_byte::ordinary);
}

using gb2312_utf8_road = run_road<gb2312_source, utf8_target, gb2312_utf8_run>;

}  // namespace

ICV_BIND_PAIR_ROAD(gb2312_utf8_road)
