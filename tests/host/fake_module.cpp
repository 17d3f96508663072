// A stand-in module for the host's loading checks: it copies bytes through.
// FAKE_LIB_VERSION and FAKE_WITHOUT_ICONVCTL make the variants that a host
// must refuse; FAKE_OPEN_FAILS one that loads but opens nothing, without
// saying why.
#include <cerrno>
#include <cstddef>
#include <cstring>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
[[maybe_unused]] int fake_record;
}

FAKE_EXPORT const int _lib_version = FAKE_LIB_VERSION;

#ifdef FAKE_OPEN_FAILS
FAKE_EXPORT void *_icv_open() {
    errno = 0;
    return reinterpret_cast<void *>(-1);
}
#else
FAKE_EXPORT void *_icv_open() { return &fake_record; }
#endif

FAKE_EXPORT void *_icv_open_attr(int, void *) { return _icv_open(); }

FAKE_EXPORT void _icv_close(void *) {}

FAKE_EXPORT size_t _icv_iconv(void *, char **inbuf, size_t *inbytesleft, char **outbuf,
                              size_t *outbytesleft) {
    if (inbuf == nullptr || *inbuf == nullptr) return 0;
    const size_t n = *inbytesleft < *outbytesleft ? *inbytesleft : *outbytesleft;
    std::memcpy(*outbuf, *inbuf, n);
    *inbuf += n;
    *inbytesleft -= n;
    *outbuf += n;
    *outbytesleft -= n;
    if (*inbytesleft == 0) return 0;
    errno = E2BIG;
    return static_cast<size_t>(-1);
}

FAKE_EXPORT size_t _icv_iconvstr(const char *, size_t *, char *, size_t *, int) { return 0; }

#ifndef FAKE_WITHOUT_ICONVCTL
FAKE_EXPORT int _icv_iconvctl(void *, int, void *) { return 0; }
#endif
