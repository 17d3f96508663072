// What every binding of the module shares: opening a record for the binding's
// pair, and copying the runs of ASCII bytes that both GB2312 and UTF-8 read
// and write as themselves.
#ifndef BINDING_COMMON_H
#define BINDING_COMMON_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "binding_road.h"
#include "generic_iconv.h"

// A new record that converts from icv_binding_from to icv_binding_to, or
// (void *)-1 with errno set.
inline void *open_binding_record() {
    auto *st = static_cast<conv_state *>(std::calloc(1, sizeof(conv_state)));
    if (st == nullptr) {
        errno = ENOMEM;
        return reinterpret_cast<void *>(-1);
    }
    st->from_enc = icv_binding_from;
    st->to_enc = icv_binding_to;
    if (!_generic_iconv_open(st)) {
        const int reported = errno;  // what the failing init_udata stored
        _icv_close(st);
        errno = reported;
        return reinterpret_cast<void *>(-1);
    }
    return st;
}

// The bytes 0x01-0x7F: each is read as the inc of that value, which maps to
// the same UCS-4 value, which is written as that one byte. NUL is left to the
// engine, which treats it by itself.
inline bool is_unchanged_ascii(unsigned char b) { return b != 0 && b < 0x80; }

// Copies the longest run of such bytes at in to out, in blocks of 8 where it
// can, and returns its length.
inline size_t copy_ascii_run(const unsigned char *in, unsigned char *out, size_t len) {
    constexpr std::uint64_t high_bits = 0x8080808080808080ull;
    constexpr std::uint64_t low_bits = 0x0101010101010101ull;
    size_t n = 0;
    for (; n + sizeof(std::uint64_t) <= len; n += sizeof(std::uint64_t)) {
        std::uint64_t block = 0;
        std::memcpy(&block, in + n, sizeof block);
        const std::uint64_t has_zero = (block - low_bits) & ~block & high_bits;
        if ((block & high_bits) != 0 || has_zero != 0) break;
        std::memcpy(out + n, &block, sizeof block);
    }
    for (; n < len && is_unchanged_ascii(in[n]); ++n) out[n] = in[n];
    return n;
}

#endif
