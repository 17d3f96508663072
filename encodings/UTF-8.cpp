// The UTF-8 encoding: written in its 1- to 6-byte forms, read as the shortest
// forms of Unicode scalar values only. A UTF-8 inc is the character's UCS-4
// value itself; the wide-character form is that value as a
// 32-bit unit in the host's byte order.
#define ICV_SOURCE_UNIT "../encodings/UTF-8"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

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

// The number of bytes of the form that a first byte starts, or -2 for a byte
// that cannot start the form of a Unicode scalar value: continuation bytes,
// C0 and C1 (only over-long forms begin with them), and F5 to FF (only values
// above U+10FFFF do).
constexpr signed char utf8_form_length(unsigned int first) {
    if (first < 0x80) return 1;
    if (first < 0xC2) return -2;
    if (first < 0xE0) return 2;
    if (first < 0xF0) return 3;
    if (first < 0xF5) return 4;
    return -2;
}

constexpr std::array<signed char, 256> number_of_bytes_in_utf8_char = [] {
    std::array<signed char, 256> lengths{};
    for (unsigned int b = 0; b < lengths.size(); ++b) lengths[b] = utf8_form_length(b);
    return lengths;
}();

// The payload bits of a first byte, by the length of its form.
constexpr unsigned char UTF8_FIRST_BYTE_PAYLOAD[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};

// The bytes that may follow a first byte. After E0 and F0 the narrower range
// keeps out over-long forms, after ED the surrogates, after F4 the values
// above U+10FFFF; every later byte is any continuation byte.
struct byte_range {
    unsigned char low;
    unsigned char high;
};

constexpr byte_range second_byte_range(unsigned char first) {
    switch (first) {
        case 0xE0:
            return {0xA0, 0xBF};
        case 0xED:
            return {0x80, 0x9F};
        case 0xF0:
            return {0x90, 0xBF};
        case 0xF4:
            return {0x80, 0x8F};
        default:
            return {0x80, 0xBF};
    }
}

}  // namespace

// Reads the shortest form of one Unicode scalar value. Illegal input is the
// longest start of a form that could still have been completed: the first
// byte that breaks it is left to be read again, so that a character after a
// broken form is never lost with it.
size_t read_utf8_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                      unsigned int *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    // The table's -2 for a byte that starts no form is meant to stay negative.
    const int n = number_of_bytes_in_utf8_char[inbuf[0]];  // NOLINT(bugprone-signed-char-misuse)
    if (n < 0) return record_read_error(st, EILSEQ, 1);
    const auto ret_len = static_cast<size_t>(n);
    for (size_t i = 1; i < ret_len; ++i) {
        if (i >= inbytesleft) return record_read_error(st, EINVAL, 0);
        const byte_range allowed = i == 1 ? second_byte_range(inbuf[0]) : byte_range{0x80, 0xBF};
        if (inbuf[i] < allowed.low || inbuf[i] > allowed.high)
            return record_read_error(st, EILSEQ, i);
    }
    ICV_ASSERT(ret_len);
    unsigned int value = inbuf[0] & UTF8_FIRST_BYTE_PAYLOAD[ret_len];
    for (size_t i = 1; i < ret_len; ++i) value = (value << 6) | (inbuf[i] & 0x3Fu);
    *inc = value;
    return ret_len;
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

int init_unicode_udata(void **udata) {
    unsigned int first_word = 0;
    if (*udata == nullptr) {
        void *block = std::malloc(UNICODE_UDATA_SIZE);
        if (block == nullptr) {
            errno = ENOMEM;
            return -1;
        }
        // A fresh block's first word is indeterminate: it is written whole
        // rather than read, which clears its low 12 bits all the same.
        *udata = block;
    } else {
        std::memcpy(&first_word, *udata, sizeof(first_word));
    }
    first_word &= ~UNICODE_UDATA_CLEAR_MASK;
    std::memcpy(*udata, &first_word, sizeof(first_word));
    return 1;
}

}  // namespace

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
