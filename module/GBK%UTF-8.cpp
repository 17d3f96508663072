// The binding that makes this module a GBK to UTF-8 converter: a new
// conversion reads with the GBK descriptor and writes with the UTF-8 one,
// and _icv_iconv converts such a record on the pair road of this pair.
#include "binding_common.h"
#include "encoding_operations.h"

namespace {

using source = gbk_source;
using target = utf8_target;

using gbk_utf8_road = identical_run_road<source, target>;
static_assert(conversion_loop::has_run_converter<gbk_utf8_road>);

}  // namespace

ICV_BIND_PAIR_ROAD(gbk_utf8_road)
