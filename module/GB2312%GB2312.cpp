// The binding that makes this module a GB2312 to GB2312 converter: a new
// conversion reads and writes with the GB2312 descriptor, so every character
// passes as it was read and only what is not GB2312 meets the policies (-c
// strips it). _icv_iconv converts such a record on the pair road, whose run
// copies ASCII as it stands.
#include "binding_common.h"
#include "encoding_operations.h"

namespace {

using gb2312_gb2312_road = identical_run_road<gb2312_source, gb2312_target>;

}  // namespace

ICV_BIND_PAIR_ROAD(gb2312_gb2312_road)
