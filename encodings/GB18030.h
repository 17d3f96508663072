// The GB18030 encoding (GB18030.cpp): its descriptor, exported.
#ifndef GB18030_H
#define GB18030_H

#include "generic_iconv.h"

extern "C" ICV_EXPORT const encoding_desc gb18030_desc;

#endif
