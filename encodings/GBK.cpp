// The GBK encoding: ASCII bytes, the euro sign as the single byte 0x80, and
// two-byte codes (gbk_table.h says which, and why). GB2312 is its subset,
// with the same characters: GB2312 text converts alike through both.
#define ICV_SOURCE_UNIT "../encodings/GBK"

#include "GBK.h"

#include <array>
#include <cstddef>

#include "encoding_operations.h"
#include "gb_family.h"
#include "gbk_table.h"

constexpr two_byte_tables gbk_two_byte = derive_two_byte_tables(gbk_table::two_byte);

namespace {

constexpr const two_byte_tables &TABLES = gbk_two_byte;
static_assert(!TABLES.two_codes_share_a_value, "two GBK codes hold one value");
static_assert(TABLES.code_of_value[gbk_table::EURO_SIGN] == 0, "the euro sign has a two-byte code");

constexpr std::size_t count_characters() {
    std::size_t count = 0;
    for (const unsigned short value : gbk_table::two_byte) count += value != 0 ? 1 : 0;
    return count;
}
// The C library's GBK and D7FA-D7FE.
static_assert(count_characters() == 21791 + 5);

constexpr unsigned int code_of_ucs4(unsigned int ucs4) {
    if (ucs4 < MSB) return ucs4;
    if (ucs4 == gbk_table::EURO_SIGN) return gbk_table::EURO_BYTE;
    if (ucs4 > 0xFFFF || TABLES.code_of_value[ucs4] == 0) return NO_CHARACTER;
    return TABLES.code_of_value[ucs4];
}

constexpr unsigned int value_of_code(unsigned int inc) {
    if (inc < MSB) return inc;
    if (inc == gbk_table::EURO_BYTE) return gbk_table::EURO_SIGN;
    if (inc > 0xFFFF || TABLES.value_of_pair[inc] == 0) return NO_CHARACTER;
    return TABLES.value_of_pair[inc];
}

}  // namespace

size_t read_gbk_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                     unsigned int *inc) {
    return read_gb_family_char<false, true>(st, inbuf, inbytesleft, inc);
}

int gbk_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc) {
    return give_ucs4_value(ucs4, ucs4_len, value_of_code(inc));
}

unsigned int gbk_inc_of_ucs4(unsigned int ucs4) { return code_of_ucs4(ucs4); }

int ucs4_to_gbk_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int) {
    return give_inc(inc, code_of_ucs4(ucs4[0]));
}

int output_gbk_char(conv_state *st, unsigned int inc, unsigned char *outbuf, size_t outbytesleft) {
    return output_inc_bytes(st, inc, outbuf, outbytesleft);
}

// No wide-character form: no locale of the host pairs one with GBK. The
// substitution is GB2312's '?'.
const encoding_desc gbk_desc = {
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
    .read_char = read_gbk_char,
    .read_wchar = nullptr,
    .output_char = output_gbk_char,
    .output_wchar = nullptr,
    .flush_output = nullptr,
    .inc_to_ucs4 = gbk_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_gbk_inc,
};
