// One round of conversion through a module: as much of the input as fits in
// the output, with the result in the framework's own status codes.
#ifndef ICV_GCONV_CONVERSIONS_H
#define ICV_GCONV_CONVERSIONS_H

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "module_pool.h"

namespace icv_gconv {

struct round_io {
    const unsigned char *in;
    const unsigned char *in_end;
    unsigned char *out;
    unsigned char *out_end;
    bool ignore;               // skip what cannot be converted, as //IGNORE asks
    bool skipped;              // something was skipped in this call
    std::size_t irreversible;  // conversions the other direction cannot undo
};

struct direction {
    module_pool pool;
    int (*convert)(direction &dir, void *handle, round_io &io);
    // Bytes of one character, for the framework's buffer sizes; the input's
    // largest is also what a cut character can hold back in the state.
    int min_from, max_from, min_to, max_to;
};

// GB2312 (EUC-CN bytes) to UTF-8 through GB2312%UTF-8.so.
int convert_gb2312_to_utf8(direction &dir, void *handle, round_io &io);
// The framework's UCS-4 to GB2312 through UTF-8%GB2312.so.
int convert_ucs4_to_gb2312(direction &dir, void *handle, round_io &io);

}  // namespace icv_gconv

#endif
