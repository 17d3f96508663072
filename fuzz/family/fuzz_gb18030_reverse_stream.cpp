// UTF-8%GB18030: the module's streams, and what it writes read back
// (family/gb_family_fuzz.h).
#include "GB18030.h"
#include "gb_family_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    return icv_fuzz::fuzz_family_encoder(gb18030_desc, data, size);
}
