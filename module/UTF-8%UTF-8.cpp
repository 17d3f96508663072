// The binding that makes this module a UTF-8 to UTF-8 converter: a new
// conversion reads and writes with the UTF-8 descriptor, so every character
// passes as it was read and only what is not UTF-8 meets the policies (-c
// strips it). _icv_iconv converts such a record on the pair road, whose run
// copies ASCII as it stands.
#include "binding_common.h"
#include "encoding_operations.h"

namespace {

using utf8_utf8_road = identical_run_road<utf8_source, utf8_target>;

}  // namespace

ICV_BIND_PAIR_ROAD(utf8_utf8_road)
