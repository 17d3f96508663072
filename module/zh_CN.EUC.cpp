// The EUC-CN converters of the zh_CN.EUC locale. The locale has no shift
// state, so a null byte pointer is answered with 0 and the context pointer is
// never examined.
#include "zh_CN.EUC.h"

#include <bit>
#include <cerrno>

#include "generic_iconv.h"

static_assert(sizeof(wchar_t) == sizeof(unsigned int), "zh_CN.EUC wide characters are 32 bits");

namespace {

constexpr unsigned int CODE_SET_1_BITS = 0x30000000u;
constexpr unsigned char EUC_MSB = 0x80;

constexpr bool is_euc_byte(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

}  // namespace

int __mbtowc_euc_euccn(void *, wchar_t *wc, const char *s, size_t n) {
    if (s == nullptr) return 0;
    if (n == 0) return -1;
    const auto *mb = reinterpret_cast<const unsigned char *>(s);
    if (mb[0] < EUC_MSB) {
        if (wc != nullptr) *wc = static_cast<wchar_t>(mb[0]);
        return mb[0] == 0 ? 0 : 1;
    }
    if (!is_euc_byte(mb[0])) {
        errno = EILSEQ;
        return -1;
    }
    if (n < 2) return -1;
    if (!is_euc_byte(mb[1])) {
        errno = EILSEQ;
        return -1;
    }
    const unsigned int value = CODE_SET_1_BITS + (mb[0] - EUC_MSB) * 0x80u + (mb[1] - EUC_MSB);
    if (wc != nullptr) *wc = static_cast<wchar_t>(value);
    return 2;
}

int __wctomb_euc_euccn(void *, char *s, wchar_t wc) {
    if (s == nullptr) return 0;
    const auto value = std::bit_cast<unsigned int>(wc);
    if (value == 0xFFFFFFFFu) return -1;
    if (value < EUC_MSB) {
        s[0] = static_cast<char>(value);
        return 1;
    }
    if ((value & CODE_SET_1_BITS) != CODE_SET_1_BITS) return -1;
    // Each byte is stored before it is checked, as callers of the locale's
    // converter have always seen it.
    const auto first = static_cast<unsigned char>(((value >> 7) & 0x7F) | EUC_MSB);
    s[0] = static_cast<char>(first);
    if (!is_euc_byte(first)) return -1;
    const auto second = static_cast<unsigned char>((value & 0x7F) | EUC_MSB);
    s[1] = static_cast<char>(second);
    if (!is_euc_byte(second)) return -1;
    return 2;
}

int gb2312_to_wc(unsigned int *wc, const unsigned char *mb, size_t n) {
    wchar_t wide = 0;
    const int result = __mbtowc_euc_euccn(nullptr, &wide, reinterpret_cast<const char *>(mb), n);
    if (wc != nullptr && mb != nullptr && result >= 0) *wc = std::bit_cast<unsigned int>(wide);
    return result;
}

int wc_to_gb2312(unsigned char *mb, unsigned int wc) {
    return __wctomb_euc_euccn(nullptr, reinterpret_cast<char *>(mb), static_cast<wchar_t>(wc));
}
