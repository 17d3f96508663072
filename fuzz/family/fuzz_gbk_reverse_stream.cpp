// UTF-8%GBK: the module's streams, and what it writes read back
// (family/gb_family_fuzz.h).
#include "GBK.h"
#include "gb_family_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return icv_fuzz::fuzz_family_encoder(gbk_desc, data, size);
}
