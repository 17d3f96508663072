// The GB2312 encoding in its EUC-CN byte form: ASCII bytes 0x00-0x7F, and a
// character of GB 2312 as a lead byte 0xA1-0xF7 followed by a trail byte
// 0xA1-0xFE. A GB2312 inc is the character's bytes packed most significant
// first (0x41, 0xB0A1).
#define ICV_SOURCE_UNIT "../encodings/GB2312"

#include <cerrno>
#include <cstddef>

#include "encoding_common.h"
#include "icv_assert.h"

namespace {

constexpr unsigned int GB2312_ROWS = 87;
constexpr unsigned int GB2312_CELLS = 94;
constexpr unsigned int GB2312_FIRST_BYTE = 0xA1;

// The UCS-4 value of every cell, row-major by lead byte then trail byte;
// NO_CHARACTER where a cell holds no character.
constexpr unsigned int gb2312_unicode_tab[GB2312_ROWS * GB2312_CELLS] = {
#include "gb2312_unicode_tab.inc"
};

constexpr bool is_gb2312_lead(unsigned char b) { return b >= 0xA1 && b <= 0xF7; }
constexpr bool is_gb2312_trail(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

size_t fail_read(conv_state *st, int error, size_t consumed) {
    st->_errno = error;
    return consumed;
}

size_t read_gb2312_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                        unsigned int *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    size_t ret_len = 0;
    if (inbuf[0] < MSB) {
        ret_len = 1;
    } else if (!is_gb2312_lead(inbuf[0])) {
        return fail_read(st, EILSEQ, 1);
    } else if (inbytesleft < 2) {
        return fail_read(st, EINVAL, 0);
    } else if (!is_gb2312_trail(inbuf[1])) {
        // The lead byte and the byte that broke it are one illegal sequence.
        return fail_read(st, EILSEQ, 2);
    } else {
        ret_len = 2;
    }
    ICV_ASSERT(ret_len);
    *inc = mb_to_inc(inbuf, ret_len);
    return ret_len;
}

// The assertion text names the only two shapes a reader of this encoding
// produces; it is kept as written, so the precedence warning is silenced here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
bool gb2312_to_ucs4(const unsigned char *mb, size_t len, unsigned int *ucs4) {
    ICV_ASSERT(mb && (len == 1 && *mb < MSB) || len == 2);
    if (len == 1) {
        *ucs4 = mb[0];
        return true;
    }
    // Checking both bytes keeps a code outside the cell ranges from naming a
    // neighbouring cell.
    if (!is_gb2312_lead(mb[0]) || !is_gb2312_trail(mb[1])) return false;
    const unsigned int index =
        (mb[0] - GB2312_FIRST_BYTE) * GB2312_CELLS + (mb[1] - GB2312_FIRST_BYTE);
    if (gb2312_unicode_tab[index] == NO_CHARACTER) return false;
    *ucs4 = gb2312_unicode_tab[index];
    return true;
}
#pragma GCC diagnostic pop

int gb2312_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc) {
    unsigned char mb[4];
    size_t len = 0;
    inc_to_mb(mb, &len, inc);
    unsigned int value = 0;
    if (!gb2312_to_ucs4(mb, len, &value)) return 0;
    ucs4[0] = value;
    *ucs4_len = sizeof(unsigned int);
    return sizeof(unsigned int);
}

}  // namespace

const encoding_desc gb2312_desc = {
    .non_id_chars = GENERIC_UCS4_NON_ID_CHARS,
    .non_id_chars_len = sizeof(GENERIC_UCS4_NON_ID_CHARS),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = nullptr,
    .save_udata = nullptr,
    .restore_udata = nullptr,
    .read_char = read_gb2312_char,
    .read_wchar = nullptr,
    .output_char = nullptr,
    .output_wchar = nullptr,
    .flush_output = nullptr,
    .inc_to_ucs4 = gb2312_inc_to_ucs4,
    .ucs4_to_inc = nullptr,
};
