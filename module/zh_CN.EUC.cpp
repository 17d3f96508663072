// The EUC-CN converters of the zh_CN.EUC locale, on the GB2312 encoding's
// wide-character mapping (encodings/GB2312.h). The locale has no shift
// state, so a null byte pointer is answered with 0 and the context pointer is
// never examined.
#include "zh_CN.EUC.h"

#include <bit>

#include "GB2312.h"

static_assert(sizeof(wchar_t) == sizeof(unsigned int), "zh_CN.EUC wide characters are 32 bits");

int __mbtowc_euc_euccn(void *, wchar_t *wc, const char *s, size_t n) {
    unsigned int wide = 0;
    const int result = gb2312_to_wc(wc != nullptr ? &wide : nullptr,
                                    reinterpret_cast<const unsigned char *>(s), n);
    if (wc != nullptr && s != nullptr && result >= 0) *wc = std::bit_cast<wchar_t>(wide);
    return result;
}

int __wctomb_euc_euccn(void *, char *s, wchar_t wc) {
    return wc_to_gb2312(reinterpret_cast<unsigned char *>(s), std::bit_cast<unsigned int>(wc));
}
