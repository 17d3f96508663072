// The binding that makes this module a UTF-8 to GBK converter: a new
// conversion reads with the UTF-8 descriptor and writes with the GBK one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"
#include "gb_family_run.h"

namespace {

// Every plain character of the pair, in bulk: runs of ASCII and runs of
// two-byte codes (encodings/gb_family_run.h).
using utf8_gbk_road = run_road<utf8_source, gbk_target, convert_utf8_gbk_run>;

}  // namespace

ICV_BIND_PAIR_ROAD(utf8_gbk_road)
