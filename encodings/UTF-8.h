// The UTF-8 encoding (UTF-8.cpp): its descriptor, exported.
#ifndef UTF_8_H
#define UTF_8_H

#include "generic_iconv.h"

extern "C" ICV_EXPORT const encoding_desc utf8_desc;

#endif
