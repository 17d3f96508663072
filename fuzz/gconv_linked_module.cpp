// The bridge's module loader for the fuzz targets: the module is linked into
// the target (instrumented with it), so its entry points are the target's
// own, for whichever direction that module converts.
#include "generic_iconv.h"
#include "module_pool.h"

#include <cstring>

namespace icv_gconv {

bool load_module(module_pool &pool) {
    if (std::strcmp(pool.file_name, ICV_FUZZ_LINKED_MODULE) != 0) return false;
    pool.entry = {_icv_open, _icv_iconv, _icv_close, _icv_iconvctl};
    return true;
}

}  // namespace icv_gconv
