// The binding that makes this module a GB2312 to GB2312 converter: a new
// conversion reads and writes with the GB2312 descriptor, so every character
// of GB2312 comes out as it was read and only what is not GB2312 meets the
// policies (-c strips it). _icv_iconv converts such a record on the pair road, whose run
// copies ASCII as it stands.
#include "binding_common.h"
#include "encoding_operations.h"

namespace {

using source = gb2312_source;
using target = gb2312_target;

// Every character other than ASCII goes to its UCS-4 value and back: the same
// code for every assigned cell, and illegal input for a well-formed code of
// no cell (A2A1), so that the pair validates GB2312 as the C library's
// EUC-CN does, and as UTF-8%UTF-8 validates UTF-8 through its reader alone.
struct gb2312_gb2312_road : identical_run_road<source, target> {
    static bool same_encoding(const conv_state *) { return false; }
};
static_assert(conversion_loop::has_run_converter<gb2312_gb2312_road>);

}  // namespace

ICV_BIND_PAIR_ROAD(gb2312_gb2312_road)
