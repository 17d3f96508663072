// GBK%UTF-8: GBK's reader, and the module's streams (family/gb_family_fuzz.h).
#include "GBK.h"
#include "gb_family_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return icv_fuzz::fuzz_family_decoder(gbk_desc, 2, data, size);
}
