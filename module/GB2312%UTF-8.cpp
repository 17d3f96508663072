// The binding that makes this module a GB2312 to UTF-8 converter: a new
// conversion reads with the GB2312 descriptor and writes with the UTF-8 one.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "binding_road.h"
#include "encoding_operations.h"
#include "generic_iconv.h"

const encoding_desc *const icv_binding_from = &gb2312_desc;
const encoding_desc *const icv_binding_to = &utf8_desc;

// What the slots of the pair hold, by name, for the engine's road of this pair.
size_t binding_pair::read_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                               unsigned int *inc) {
    return read_gb2312_char(st, inbuf, inbytesleft, inc);
}
int binding_pair::inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc) {
    return gb2312_inc_to_ucs4(ucs4, ucs4_len, inc);
}
int binding_pair::ucs4_to_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len) {
    return dummy_ucs4_to_inc(inc, ucs4, ucs4_len);
}
int binding_pair::output_char(conv_state *st, unsigned int inc, unsigned char *outbuf,
                              size_t outbytesleft) {
    return output_utf8_char(st, inc, outbuf, outbytesleft);
}

namespace {

// The bytes 0x01-0x7F: GB2312 reads each as the inc of that value, which maps
// to the same UCS-4 value, which UTF-8 writes as that one byte. NUL is left to
// the engine, which treats it by itself.
bool is_unchanged_byte(unsigned char b) { return b != 0 && b < 0x80; }

}  // namespace

size_t binding_pair::copy_unchanged(const unsigned char *in, unsigned char *out, size_t len) {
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
    for (; n < len && is_unchanged_byte(in[n]); ++n) out[n] = in[n];
    return n;
}

extern "C" void *_icv_open(void) {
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
