// The GB18030 encoding, as its 2022 revision has it: ASCII bytes, two-byte
// codes from the generated table (gb18030_table.h), the four-byte codes of
// the Basic Multilingual Plane through its ranges, and those of the
// supplementary planes by their linear rule, so that every Unicode scalar
// value has a code. Text of the 2005 revision still converts: the private-use
// values that 18 two-byte codes held before 2022 encode to them, and the
// four-byte codes that 2005 gave the 18 characters now there decode to them,
// both one way. The single byte 0x80 is no character.
#define ICV_SOURCE_UNIT "../encodings/GB18030"

#include "GB18030.h"

#include <array>
#include <cstddef>

#include "encoding_operations.h"
#include "gb18030_codes.h"
#include "gb18030_table.h"
#include "gb_family.h"

namespace {

namespace table = gb18030_table;

// The private-use values of the 2005 revision, which the 2022 one gave the
// codes' standard characters, and their codes: encoded, one way.
struct one_way_code {
    unsigned int ucs4;
    unsigned int code;
};

constexpr one_way_code PRIVATE_USE_OF_2005[] = {
    {0xE78D, 0xA6D9}, {0xE78E, 0xA6DA}, {0xE78F, 0xA6DB}, {0xE790, 0xA6DC}, {0xE791, 0xA6DD},
    {0xE792, 0xA6DE}, {0xE793, 0xA6DF}, {0xE794, 0xA6EC}, {0xE795, 0xA6ED}, {0xE796, 0xA6F3},
    {0xE81E, 0xFE59}, {0xE826, 0xFE61}, {0xE82B, 0xFE66}, {0xE82C, 0xFE67}, {0xE832, 0xFE6D},
    {0xE843, 0xFE7E}, {0xE854, 0xFE90}, {0xE864, 0xFEA0},
};

// The two-byte tables, with the one-way values' codes among the codes of
// the values.
constexpr two_byte_tables derive_tables() {
    two_byte_tables tables = derive_two_byte_tables(table::two_byte_values());
    for (const one_way_code &entry : PRIVATE_USE_OF_2005) {
        // A one-way value has no code of its own, and its code another value.
        const unsigned int own = tables.value_of_pair[entry.code];
        if (tables.code_of_value[entry.ucs4] != 0 || own == entry.ucs4 || own == 0)
            tables.two_codes_share_a_value = true;
        tables.code_of_value[entry.ucs4] = static_cast<unsigned short>(entry.code);
    }
    return tables;
}

}  // namespace

constexpr two_byte_tables gb18030_two_byte = derive_tables();
constexpr std::array<unsigned short, table::BMP_POINTERS> gb18030_bmp_value_of_pointer =
    table::derive_bmp_values();
constexpr std::array<unsigned int, 0x10000> gb18030_bmp_code_of_value =
    table::derive_bmp_codes(gb18030_bmp_value_of_pointer);

namespace {

constexpr const two_byte_tables &TABLES = gb18030_two_byte;
constexpr const auto &BMP_CODE_OF_VALUE = gb18030_bmp_code_of_value;
// The surrogates and U+1E3F have no four-byte code, U+0080, U+E7C7 and
// U+FFFF theirs, as the rule has them (the round-trip tests hold every value).
static_assert(BMP_CODE_OF_VALUE[0xD800] == 0 && BMP_CODE_OF_VALUE[0xDFFF] == 0 &&
              BMP_CODE_OF_VALUE[0x1E3F] == 0 &&
              BMP_CODE_OF_VALUE[0x0080] == table::four_byte_code(0) &&
              BMP_CODE_OF_VALUE[0xE7C7] == table::four_byte_code(table::E7C7_POINTER) &&
              BMP_CODE_OF_VALUE[0xFFFF] == table::four_byte_code(table::LAST_BMP_POINTER));
static_assert(!TABLES.two_codes_share_a_value,
              "two two-byte codes hold one value, or a one-way value is not one way");

unsigned int code_of_ucs4(unsigned int ucs4) {
    if (ucs4 < MSB) return ucs4;
    if (ucs4 <= 0xFFFF && TABLES.code_of_value[ucs4] != 0) return TABLES.code_of_value[ucs4];
    return gb18030_four_byte_code(ucs4);
}

unsigned int value_of_code(unsigned int inc) {
    if (inc < MSB) return inc;
    if (inc <= 0xFFFF)
        return TABLES.value_of_pair[inc] != 0 ? TABLES.value_of_pair[inc] : NO_CHARACTER;
    const unsigned int b1 = inc >> 24;
    const unsigned int b2 = inc >> 16 & 0xFF;
    const unsigned int b3 = inc >> 8 & 0xFF;
    const unsigned int b4 = inc & 0xFF;
    if (!table::is_lead(b1) || !table::is_digit(b2) || !table::is_lead(b3) || !table::is_digit(b4))
        return NO_CHARACTER;
    return gb18030_four_byte_value(inc);
}

}  // namespace

size_t read_gb18030_char(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                         unsigned int *inc) {
    return read_gb_family_char<true, false>(st, inbuf, inbytesleft, inc);
}

int gb18030_inc_to_ucs4(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc) {
    return give_ucs4_value(ucs4, ucs4_len, value_of_code(inc));
}

unsigned int gb18030_inc_of_ucs4(unsigned int ucs4) { return code_of_ucs4(ucs4); }

int ucs4_to_gb18030_inc(unsigned int *inc, const unsigned int *ucs4, unsigned int) {
    return give_inc(inc, code_of_ucs4(ucs4[0]));
}

int output_gb18030_char(conv_state *st, unsigned int inc, unsigned char *outbuf,
                        size_t outbytesleft) {
    return output_inc_bytes(st, inc, outbuf, outbytesleft);
}

namespace {

// GB18030 writes every Unicode scalar value, U+FFFD among them, so a
// substitution shows as the replacement character rather than as a '?' that
// the text might hold itself.
constexpr unsigned int REPLACEMENT_CHARACTER[1] = {0xFFFD};

}  // namespace

// No wide-character form: no locale of the host pairs one with GB18030.
const encoding_desc gb18030_desc = {
    .non_id_chars = REPLACEMENT_CHARACTER,
    .non_id_chars_len = sizeof(REPLACEMENT_CHARACTER),
    .non_id_prefix = GENERIC_NON_ID_UCS4_REPLACE_PREFIX,
    .non_id_prefix_len = sizeof(GENERIC_NON_ID_UCS4_REPLACE_PREFIX),
    .illegal_prefix = GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX,
    .illegal_prefix_len = sizeof(GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX),
    .hex_to_int = ascii_hex_to_int,
    .init_udata = nullptr,
    .save_udata = nullptr,
    .restore_udata = nullptr,
    .read_char = read_gb18030_char,
    .read_wchar = nullptr,
    .output_char = output_gb18030_char,
    .output_wchar = nullptr,
    .flush_output = nullptr,
    .inc_to_ucs4 = gb18030_inc_to_ucs4,
    .ucs4_to_inc = ucs4_to_gb18030_inc,
};
