// The EUC-CN converters of the zh_CN.EUC locale, exported by every module
// that carries the GB2312 encoding (zh_CN.EUC.cpp).
#ifndef ZH_CN_EUC_H
#define ZH_CN_EUC_H

#include <stddef.h>
#include <wchar.h>

#include "icv_module.h"

#ifdef __cplusplus
extern "C" {
#endif

ICV_EXPORT int __mbtowc_euc_euccn(void *ctx, wchar_t *wc, const char *s, size_t n);
ICV_EXPORT int __wctomb_euc_euccn(void *ctx, char *s, wchar_t wc);

#ifdef __cplusplus
}
#endif

#endif
