// Two plain converters, the kind written in an afternoon, as peers that any
// run converter of ours must beat: one flat table each way and an 8-byte
// ASCII word test, nothing unrolled, no vector code. Like the limit
// converter, each stops at the first character it cannot convert and when
// the next character would not fit; neither writes past the room.
#ifndef BENCH_PLAIN_CONVERTERS_H
#define BENCH_PLAIN_CONVERTERS_H

#include <cstddef>

#include "limit_converter.h"

namespace bench {

// GB2312 (EUC-CN) to UTF-8: a 64 K-entry table of UTF-8 forms indexed by the
// two-byte code.
limit_extent plain_gb2312_to_utf8(const unsigned char *in, std::size_t len, unsigned char *out,
                                  std::size_t room);

// UTF-8 to GB2312 (EUC-CN): a flat 64 K-entry table of GB2312 codes indexed
// by the BMP value.
limit_extent plain_utf8_to_gb2312(const unsigned char *in, std::size_t len, unsigned char *out,
                                  std::size_t room);

}  // namespace bench

#endif
