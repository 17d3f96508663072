// The UTF-8 encoding: written in its 1- to 6-byte forms, read as the shortest
// forms of Unicode scalar values only. A UTF-8 inc is the character's UCS-4
// value itself; the wide-character form is that value as a
// 32-bit unit in the host's byte order.
#define ICV_SOURCE_UNIT "../encodings/UTF-8"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "UTF-8.h"

#include "encoding_common.h"
#include "encoding_operations.h"
#include "icv_assert.h"
#include "utf8_form.h"

namespace {

// The substitution character U+FFFD REPLACEMENT CHARACTER.
constexpr unsigned int NON_ID_CHAR[1] = {0xFFFD};

// The per-conversion data block: 8 bytes, of which only the low 12 bits of
// the first 32-bit word are defined by an initialisation.
constexpr size_t UNICODE_UDATA_SIZE = 8;
constexpr unsigned int UNICODE_UDATA_CLEAR_MASK = 0xFFFu;

}  // namespace

// Reads the shortest form of one Unicode scalar value. Illegal input is the
// longest start of a form that could still have been completed: the first
// byte that breaks it is left to be read again, so that a character after a
// broken form is never lost with it.
size_t read_utf8_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      unsigned int *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    const utf8_decoded form = decode_utf8(inbuf, inbytesleft);
    if (form.error != 0) return record_read_error(st, form.error, form.length);
    *inc = form.value;
    return form.length;
}

namespace {

// A wide character is a UCS-4 value as a 32-bit unit in the host's byte order
// that need not be aligned in the caller's buffer.
size_t read_utf8_wchar(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                       unsigned int *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < sizeof(unsigned int)) return record_read_error(st, EINVAL, inbytesleft);
    unsigned int wide = 0;
    std::memcpy(&wide, inbuf, sizeof(wide));
    if (wide == 0xFFFE || wide == 0xFFFF)
        return record_read_error(st, EILSEQ, sizeof(unsigned int));
    *inc = wide;
    return sizeof(unsigned int);
}

}  // namespace

int dummy_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc) {
    if (inc == NO_CHARACTER) return -1;
    ucs4[0] = inc;
    *ucs4_len = sizeof(unsigned int);
    return sizeof(unsigned int);
}

int dummy_ucs4_to_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len) {
    ICV_ASSERT(ucs4_len == sizeof(unsigned));
    *inc = ucs4[0];
    return sizeof(unsigned int);
}

// A value of 0x80000000 and above has no form: nothing is written, and no
// error stored.
int output_utf8_char(conv_state *st, unsigned int inc, unsigned char *outbuf, size_t outbytesleft) {
    const size_t len = utf8_length(inc);
    if (len > outbytesleft) {
        st->_errno = E2BIG;
        return 0;
    }
    if (len != 0) put_utf8(inc, len, outbuf);
    return static_cast<int>(len);
}

namespace {

int output_utf8_wchar(conv_state *st, unsigned int inc, unsigned char *outbuf,
                      size_t outbytesleft) {
    if (outbytesleft < sizeof(unsigned int)) {
        st->_errno = E2BIG;
        return 0;
    }
    std::memcpy(outbuf, &inc, sizeof(unsigned int));
    return sizeof(unsigned int);
}

// A conversion's first initialisation allocates its block; out of line, so
// that every later one (a reset after each string) is the few instructions of
// the clearing, inlined where the reset is.
[[gnu::noinline, gnu::cold]] int allocate_unicode_udata(void **udata) {
    void *block = std::malloc(UNICODE_UDATA_SIZE);
    if (block == nullptr) {
        errno = ENOMEM;
        return -1;
    }
    // A fresh block's first word is indeterminate: it is written whole
    // rather than read, which clears its low 12 bits all the same.
    const unsigned int first_word = 0;
    std::memcpy(block, &first_word, sizeof(first_word));
    *udata = block;
    return 1;
}

}  // namespace

int init_unicode_udata(void **udata) {
    if (*udata == nullptr) return allocate_unicode_udata(udata);
    unsigned int first_word = 0;
    std::memcpy(&first_word, *udata, sizeof(first_word));
    first_word &= ~UNICODE_UDATA_CLEAR_MASK;
    std::memcpy(*udata, &first_word, sizeof(first_word));
    return 1;
}

const encoding_desc utf8_desc = {
    .non_id_chars = NON_ID_CHAR,
    .non_id_chars_len = sizeof(NON_ID_CHAR),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = init_unicode_udata,
    .save_udata = nullptr,
    .restore_udata = nullptr,
    .read_char = read_utf8_char,
    .read_wchar = read_utf8_wchar,
    .output_char = output_utf8_char,
    .output_wchar = output_utf8_wchar,
    .flush_output = nullptr,
    .inc_to_ucs4 = dummy_inc_to_ucs4,
    .ucs4_to_inc = dummy_ucs4_to_inc,
};
