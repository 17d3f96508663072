// The GBK encoding (GBK.cpp): its descriptor, exported.
#ifndef GBK_H
#define GBK_H

#include "generic_iconv.h"

extern "C" ICV_EXPORT const encoding_desc gbk_desc;

#endif
