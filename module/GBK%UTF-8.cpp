// The binding that makes this module a GBK to UTF-8 converter: a new
// conversion reads with the GBK descriptor and writes with the UTF-8 one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"
#include "gb_family_run.h"

namespace {

// Every plain character of the pair, in bulk: runs of ASCII and runs of
// two-byte codes (encodings/gb_family_run.h).
using gbk_utf8_road = run_road<gbk_source, utf8_target, convert_gbk_utf8_run>;

}  // namespace

ICV_BIND_PAIR_ROAD(gbk_utf8_road)
