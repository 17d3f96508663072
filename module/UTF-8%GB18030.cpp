// The binding that makes this module a UTF-8 to GB18030 converter: a new
// conversion reads with the UTF-8 descriptor and writes with the GB18030 one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"
#include "gb_family_run.h"

namespace {

// Every plain character of the pair, in bulk: runs of ASCII and runs of
// two-byte codes (encodings/gb_family_run.h).
using utf8_gb18030_road = run_road<utf8_source, gb18030_target, convert_utf8_gb18030_run>;

}  // namespace

ICV_BIND_PAIR_ROAD(utf8_gb18030_road)
