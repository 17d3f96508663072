// The binding that makes this module a UTF-8 to GBK converter: a new
// conversion reads with the UTF-8 descriptor and writes with the GBK one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"

namespace {

using source = utf8_source;
using target = gbk_target;

using utf8_gbk_road = identical_run_road<source, target>;
static_assert(conversion_loop::has_run_converter<utf8_gbk_road>);

}  // namespace

ICV_BIND_PAIR_ROAD(utf8_gbk_road)
