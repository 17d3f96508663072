// GB18030%UTF-8: GB18030's reader, and the module's streams
// (family/gb_family_fuzz.h).
#include "GB18030.h"
#include "gb_family_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return icv_fuzz::fuzz_family_decoder(gb18030_desc, 4, data, size);
}
