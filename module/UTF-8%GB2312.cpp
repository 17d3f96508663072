// The binding that makes this module a UTF-8 to GB2312 converter: a new
// conversion reads with the UTF-8 descriptor and writes with the GB2312 one,
// and _icv_iconv converts such a record on the pair road. Its run converter
// takes every plain character of the pair in bulk: runs of ASCII and runs of
// two- and three-byte forms (encodings/utf8_gb2312_run.h).
#include "binding_common.h"
#include "encoding_operations.h"
#include "utf8_gb2312_run.h"

namespace {

using utf8_gb2312_road = run_road<utf8_source, gb2312_target, convert_utf8_gb2312_run>;

}  // namespace

ICV_BIND_PAIR_ROAD(utf8_gb2312_road)
