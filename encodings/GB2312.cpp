// The GB2312 encoding in its EUC-CN byte form: ASCII bytes 0x00-0x7F, and a
// character of GB 2312 as a lead byte 0xA1-0xF7 followed by a trail byte
// 0xA1-0xFE. A GB2312 inc is the character's bytes packed most significant
// first (0x41, 0xB0A1).
#define ICV_SOURCE_UNIT "../encodings/GB2312"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "GB2312.h"

#include "encoding_common.h"
#include "encoding_operations.h"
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

// The reverse direction: the EUC-CN code of every UCS-4 value below 0x10000
// that a cell holds, looked up directly in two steps: the value's high byte
// selects a page of 256 codes, its low byte the code. Pages without any
// character share the empty page 0. A code is the character's GB2312 inc (its
// two bytes packed, 0xB0A1); 0 marks a value without a cell. The pages are
// derived from gb2312_unicode_tab when the unit is compiled, so the two
// directions cannot disagree on any character.
constexpr unsigned int REVERSE_PAGE_SIZE = 256;
constexpr unsigned int REVERSE_PAGES_IN_RANGE = 0x10000 / REVERSE_PAGE_SIZE;
constexpr unsigned short NO_REVERSE_CODE = 0;

constexpr unsigned int euc_code_of_cell(unsigned int index) {
    const unsigned int lead = index / GB2312_CELLS + GB2312_FIRST_BYTE;
    const unsigned int trail = index % GB2312_CELLS + GB2312_FIRST_BYTE;
    return (lead << 8) | trail;
}

// The pages that hold at least one character, the empty page 0 included.
constexpr unsigned int count_reverse_pages() {
    bool used[REVERSE_PAGES_IN_RANGE] = {};
    unsigned int pages = 1;
    for (const unsigned short value : gb2312_unicode_tab_16) {
        if (value == NO_CHARACTER_16) continue;
        const unsigned int page = value / REVERSE_PAGE_SIZE;
        if (!used[page]) ++pages;
        used[page] = true;
    }
    return pages;
}

constexpr unsigned int REVERSE_PAGES = count_reverse_pages();
static_assert(REVERSE_PAGES <= 0x100, "a page number must fit in a byte");

// Plain arrays: GCC 12 stops with an internal error when it streams tables of
// records for link-time optimisation.
struct reverse_lookup {
    unsigned char page_of_high_byte[REVERSE_PAGES_IN_RANGE];
    unsigned short codes[REVERSE_PAGES][REVERSE_PAGE_SIZE];
    bool two_cells_share_a_value;
};

constexpr reverse_lookup derive_reverse_lookup() {
    reverse_lookup lookup{};
    unsigned int next_page = 1;
    for (unsigned int index = 0; index < GB2312_TABLE_CELLS; ++index) {
        const unsigned short value = gb2312_unicode_tab_16[index];
        if (value == NO_CHARACTER_16) continue;
        unsigned char &page = lookup.page_of_high_byte[value / REVERSE_PAGE_SIZE];
        if (page == 0) page = static_cast<unsigned char>(next_page++);
        unsigned short &code = lookup.codes[page][value % REVERSE_PAGE_SIZE];
        if (code != NO_REVERSE_CODE) lookup.two_cells_share_a_value = true;
        code = static_cast<unsigned short>(euc_code_of_cell(index));
    }
    return lookup;
}

constexpr reverse_lookup unicode_gb2312_tab = derive_reverse_lookup();
static_assert(!unicode_gb2312_tab.two_cells_share_a_value, "a UCS-4 value occurs in two cells");

constexpr unsigned int reverse_code(unsigned int ucs4) {
    if (ucs4 >= 0x10000) return NO_REVERSE_CODE;
    const unsigned int page = unicode_gb2312_tab.page_of_high_byte[ucs4 / REVERSE_PAGE_SIZE];
    return unicode_gb2312_tab.codes[page][ucs4 % REVERSE_PAGE_SIZE];
}

// Every assigned cell comes back as itself, and the lookup holds nothing else.
constexpr bool reverse_lookup_inverts_the_table() {
    for (unsigned int index = 0; index < GB2312_TABLE_CELLS; ++index) {
        const unsigned short value = gb2312_unicode_tab_16[index];
        if (value != NO_CHARACTER_16 && reverse_code(value) != euc_code_of_cell(index))
            return false;
    }
    size_t codes = 0;
    for (const auto &page : unicode_gb2312_tab.codes)
        for (const unsigned short code : page) codes += code != NO_REVERSE_CODE ? 1 : 0;
    return codes == GB2312_ASSIGNED_CELLS;
}
static_assert(reverse_lookup_inverts_the_table());

// Two characters that other converters write for cells this table gives
// another value (A1A4 is U+00B7 here, A1AA U+2014), so that the text they made
// converts back. One way only: the forward table, and the reverse lookup
// derived from it, keep their own values, and A1A4 still reads as U+00B7.
struct one_way_fallback {
    unsigned int ucs4;
    unsigned int code;
};

constexpr one_way_fallback ONE_WAY_FALLBACKS[] = {{0x30FB, 0xA1A4}, {0x2015, 0xA1AA}};

constexpr unsigned int fallback_code(unsigned int ucs4) {
    for (const one_way_fallback &fallback : ONE_WAY_FALLBACKS)
        if (fallback.ucs4 == ucs4) return fallback.code;
    return NO_REVERSE_CODE;
}

// A fallback stands in only for a value without a cell, and goes to a cell
// whose own value is another.
constexpr bool fallbacks_are_one_way() {
    for (const one_way_fallback &fallback : ONE_WAY_FALLBACKS) {
        if (reverse_code(fallback.ucs4) != NO_REVERSE_CODE) return false;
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
    unsigned int code = reverse_code(ucs4);
    if (code == NO_REVERSE_CODE) code = fallback_code(ucs4);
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
