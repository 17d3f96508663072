// The GB2312 encoding in its EUC-CN byte form: ASCII bytes 0x00-0x7F, and a
// character of GB 2312 as a lead byte 0xA1-0xF7 followed by a trail byte
// 0xA1-0xFE. A GB2312 inc is the character's bytes packed most significant
// first (0x41, 0xB0A1).
#define ICV_SOURCE_UNIT "../encodings/GB2312"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "GB2312.h"

#include "encoding_common.h"
#include "encoding_operations.h"
#include "gb2312_reverse.h"
#include "gb2312_table.h"
#include "icv_assert.h"

namespace {

constexpr unsigned int GB2312_CELLS = gb2312_table::CELLS;
constexpr std::size_t GB2312_TABLE_CELLS = gb2312_table::TABLE_CELLS;
constexpr unsigned int GB2312_FIRST_BYTE = gb2312_table::FIRST_BYTE;

constexpr const auto &gb2312_unicode_tab = gb2312_table::unicode;

constexpr size_t count_assigned_cells() {
    size_t count = 0;
    for (const unsigned int value : gb2312_unicode_tab) count += value != NO_CHARACTER ? 1 : 0;
    return count;
}

constexpr size_t GB2312_ASSIGNED_CELLS = count_assigned_cells();
static_assert(GB2312_ASSIGNED_CELLS == 7450);

// The forward table in 16 bits, as the lookup reads it: every assigned value
// lies below 0x10000 and none is 0xFFFF, which marks a cell without a
// character. Half the size keeps twice as much of it in the cache.
constexpr unsigned short NO_CHARACTER_16 = 0xFFFF;

constexpr std::array<unsigned short, GB2312_TABLE_CELLS> narrow_gb2312_unicode_tab() {
    std::array<unsigned short, GB2312_TABLE_CELLS> narrow{};
    for (unsigned int index = 0; index < narrow.size(); ++index) {
        const unsigned int ucs4 = gb2312_unicode_tab[index];
        narrow[index] = ucs4 == NO_CHARACTER ? NO_CHARACTER_16 : static_cast<unsigned short>(ucs4);
    }
    return narrow;
}

constexpr std::array<unsigned short, GB2312_TABLE_CELLS> gb2312_unicode_tab_16 =
    narrow_gb2312_unicode_tab();

constexpr bool narrow_table_agrees() {
    for (unsigned int index = 0; index < gb2312_unicode_tab_16.size(); ++index) {
        const unsigned int wide = gb2312_unicode_tab[index];
        const unsigned int narrow = gb2312_unicode_tab_16[index];
        if (wide == NO_CHARACTER ? narrow != NO_CHARACTER_16 : narrow != wide) return false;
    }
    return true;
}
static_assert(narrow_table_agrees(), "a GB2312 cell does not fit in 16 bits");

// The reverse direction, a UCS-4 value to the EUC-CN code of the cell that
// holds it or of a one-way fallback (gb2312_table.h), is the lookup derived
// from the same table (gb2312_reverse.h), so the two directions cannot
// disagree on any character. A code is the character's GB2312 inc (its two
// bytes packed, 0xB0A1); 0 marks a value without one.
constexpr unsigned int NO_REVERSE_CODE = 0;

constexpr unsigned int euc_code_of_cell(unsigned int index) {
    const unsigned int lead = index / GB2312_CELLS + GB2312_FIRST_BYTE;
    const unsigned int trail = index % GB2312_CELLS + GB2312_FIRST_BYTE;
    return (lead << 8) | trail;
}

constexpr unsigned int reverse_code(unsigned int ucs4) {
    if (ucs4 > 0xFFFF) return NO_REVERSE_CODE;
    const gb2312_reverse::code_word word = gb2312_reverse::code_of_value(ucs4);
    return word == 0 ? NO_REVERSE_CODE : gb2312_reverse::inc_of(word);
}

// Every assigned cell comes back as itself; the lookup holds nothing else
// but the fallbacks (gb2312_reverse.h checks that it holds each value once).
constexpr bool reverse_lookup_inverts_the_table() {
    for (unsigned int index = 0; index < GB2312_TABLE_CELLS; ++index) {
        const unsigned short value = gb2312_unicode_tab_16[index];
        if (value != NO_CHARACTER_16 && reverse_code(value) != euc_code_of_cell(index))
            return false;
    }
    size_t codes = 0;
    for (const gb2312_reverse::code_word word : gb2312_reverse::lookup.codes)
        codes += word != 0 ? 1 : 0;
    return codes == GB2312_ASSIGNED_CELLS + std::size(gb2312_table::ONE_WAY_FALLBACKS);
}
static_assert(reverse_lookup_inverts_the_table());

// One way only: the forward table keeps its own values, and A1A4 still reads
// as U+00B7. A fallback stands in only for a value without a cell (the
// lookup holds each value once), and goes to a cell whose own value is
// another.
constexpr bool fallbacks_are_one_way() {
    for (const gb2312_table::one_way_fallback &fallback : gb2312_table::ONE_WAY_FALLBACKS) {
        if (reverse_code(fallback.ucs4) != fallback.code) return false;
        const unsigned int lead = fallback.code >> 8;
        const unsigned int trail = fallback.code & 0xFF;
        const unsigned int index =
            (lead - GB2312_FIRST_BYTE) * GB2312_CELLS + trail - GB2312_FIRST_BYTE;
        const unsigned int own = gb2312_unicode_tab[index];
        if (own == NO_CHARACTER || own == fallback.ucs4) return false;
    }
    return true;
}
static_assert(fallbacks_are_one_way());

constexpr bool is_gb2312_lead(unsigned char b) { return b >= 0xA1 && b <= 0xF7; }
constexpr bool is_euc_byte(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

}  // namespace

size_t read_gb2312_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                        unsigned int *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0 && st->_errno == 0);
    size_t ret_len = 0;
    if (inbuf[0] < MSB) {
        ret_len = 1;
    } else if (!is_gb2312_lead(inbuf[0])) {
        return record_read_error(st, EILSEQ, 1);
    } else if (inbytesleft < 2) {
        return record_read_error(st, EINVAL, 0);
    } else if (!is_euc_byte(inbuf[1])) {
        // An ASCII byte is never part of a character: before one the lead
        // byte alone is illegal, and the ASCII byte is read again as itself.
        // Any other byte that broke the lead byte is illegal with it.
        return record_read_error(st, EILSEQ, inbuf[1] < MSB ? 1 : 2);
    } else {
        ret_len = 2;
    }
    ICV_ASSERT(ret_len);
    *inc = mb_to_inc(inbuf, ret_len);
    return ret_len;
}

namespace {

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
    if (!is_gb2312_lead(mb[0]) || !is_euc_byte(mb[1])) return false;
    const unsigned int index =
        (mb[0] - GB2312_FIRST_BYTE) * GB2312_CELLS + (mb[1] - GB2312_FIRST_BYTE);
    const unsigned int value = gb2312_unicode_tab_16[index];
    if (value == NO_CHARACTER_16) return false;
    *ucs4 = value;
    return true;
}
#pragma GCC diagnostic pop

}  // namespace

int gb2312_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc) {
    unsigned char mb[4];
    size_t len = 0;
    // The two shapes the readers produce split in place, as inc_to_mb splits
    // them; any other inc takes inc_to_mb itself.
    if (inc <= 0xFF) {
        mb[0] = static_cast<unsigned char>(inc);
        len = 1;
    } else if (inc <= 0xFFFF) {
        mb[0] = static_cast<unsigned char>(inc >> 8);
        mb[1] = static_cast<unsigned char>(inc);
        len = 2;
    } else {
        inc_to_mb(mb, &len, inc);
    }
    unsigned int value = 0;
    if (!gb2312_to_ucs4(mb, len, &value)) return 0;
    return give_ucs4_value(ucs4, ucs4_len, value);
}

unsigned int gb2312_inc_of_ucs4(unsigned int ucs4) {
    if (ucs4 < MSB) return ucs4;
    const unsigned int code = reverse_code(ucs4);
    return code == NO_REVERSE_CODE ? NO_CHARACTER : code;
}

int ucs4_to_gb2312_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int) {
    return give_inc(inc, gb2312_inc_of_ucs4(ucs4[0]));
}

int output_gb2312_char(conv_state *st, unsigned int inc, unsigned char *outbuf,
                       size_t outbytesleft) {
    return output_inc_bytes(st, inc, outbuf, outbytesleft);
}

namespace {

// A wide character is a 32-bit unit in the host's byte order that need not be
// aligned in the caller's buffer.
size_t read_gb2312_wchar(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                         unsigned int *inc) {
    ICV_ASSERT(st != NULL && inbuf != NULL && inbytesleft != 0);
    if (inbytesleft < sizeof(unsigned int)) return record_read_error(st, EINVAL, 0);
    unsigned int wide = 0;
    std::memcpy(&wide, inbuf, sizeof(wide));
    if (wide == 0) {
        *inc = 0;
        return sizeof(unsigned int);
    }
    unsigned char mb[4];
    const int len = wc_to_gb2312(mb, wide);
    if (len <= 0) return record_read_error(st, EILSEQ, sizeof(unsigned int));
    *inc = mb_to_inc(mb, static_cast<size_t>(len));
    return sizeof(unsigned int);
}

// Every inc this descriptor produces has a wide form. Any other inc is
// written as 0xFFFFFFFF, which no locale character has and which the wide
// reader refuses, so it can never pass for a character.
int output_gb2312_wchar(conv_state *st, unsigned int inc, unsigned char *outbuf,
                        size_t outbytesleft) {
    if (outbytesleft < sizeof(unsigned int)) {
        st->_errno = E2BIG;
        return 0;
    }
    unsigned char mb[4];
    size_t len = 0;
    inc_to_mb(mb, &len, inc);
    const bool has_wide_form =
        (len == 1 && mb[0] < MSB) || (len == 2 && is_euc_byte(mb[0]) && is_euc_byte(mb[1]));
    unsigned int wide = NO_CHARACTER;
    if (has_wide_form) gb2312_to_wc(&wide, mb, len);
    std::memcpy(outbuf, &wide, sizeof(wide));
    return sizeof(unsigned int);
}

}  // namespace

// The wide characters of code set 1 carry these bits.
constexpr unsigned int CODE_SET_1_BITS = 0x30000000u;

int gb2312_to_wc(unsigned int *wc, const unsigned char *mb, size_t n) {
    if (mb == nullptr) return 0;
    if (n == 0) return -1;
    if (mb[0] < MSB) {
        if (wc != nullptr) *wc = mb[0];
        return mb[0] == 0 ? 0 : 1;
    }
    if (!is_euc_byte(mb[0])) {
        errno = EILSEQ;
        return -1;
    }
    if (n < 2) return -1;
    if (!is_euc_byte(mb[1])) {
        errno = EILSEQ;
        return -1;
    }
    if (wc != nullptr) *wc = CODE_SET_1_BITS + (mb[0] - MSB) * 0x80u + (mb[1] - MSB);
    return 2;
}

int wc_to_gb2312(unsigned char *mb, unsigned int wc) {
    if (mb == nullptr) return 0;
    if (wc == NO_CHARACTER) return -1;
    if (wc < MSB) {
        mb[0] = static_cast<unsigned char>(wc);
        return 1;
    }
    if ((wc & CODE_SET_1_BITS) != CODE_SET_1_BITS) return -1;
    // Each byte is stored before it is checked, as callers of the locale's
    // converter have always seen it.
    mb[0] = static_cast<unsigned char>(((wc >> 7) & 0x7F) | MSB);
    if (!is_euc_byte(mb[0])) return -1;
    mb[1] = static_cast<unsigned char>((wc & 0x7F) | MSB);
    if (!is_euc_byte(mb[1])) return -1;
    return 2;
}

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
    .read_wchar = read_gb2312_wchar,
    .output_char = output_gb2312_char,
    .output_wchar = output_gb2312_wchar,
    .flush_output = nullptr,
    .inc_to_ucs4 = gb2312_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_gb2312_inc,
};
