// The binding that makes this module a GB18030 to UTF-8 converter: a new
// conversion reads with the GB18030 descriptor and writes with the UTF-8 one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"

namespace {

using source = gb18030_source;
using target = utf8_target;

using gb18030_utf8_road = identical_run_road<source, target>;
static_assert(conversion_loop::has_run_converter<gb18030_utf8_road>);

}  // namespace

ICV_BIND_PAIR_ROAD(gb18030_utf8_road)
