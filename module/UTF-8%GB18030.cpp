// The binding that makes this module a UTF-8 to GB18030 converter: a new
// conversion reads with the UTF-8 descriptor and writes with the GB18030 one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"

namespace {

using source = utf8_source;
using target = gb18030_target;

using utf8_gb18030_road = identical_run_road<source, target>;
static_assert(conversion_loop::has_run_converter<utf8_gb18030_road>);

}  // namespace

ICV_BIND_PAIR_ROAD(utf8_gb18030_road)
