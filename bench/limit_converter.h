// The benchmark's "limit": a direct GB2312 (EUC-CN) to UTF-8 converter written
// for speed alone, with no record, no policies and no exactness beyond the
// caller's room (it may leave scratch bytes past what it reports). It stops at
// the first byte that is neither ASCII nor the start of an assigned pair, and
// when the next character might not fit.
#ifndef BENCH_LIMIT_CONVERTER_H
#define BENCH_LIMIT_CONVERTER_H

#include <cstddef>

namespace bench {

struct limit_extent {
    std::size_t read;
    std::size_t written;
};

limit_extent limit_convert(const unsigned char *in, std::size_t len, unsigned char *out,
                           std::size_t room);

}  // namespace bench

#endif
