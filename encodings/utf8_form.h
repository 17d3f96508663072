// The UTF-8 form of a value, written in one place for every unit that
// handles UTF-8: the encoding's writer (UTF-8.cpp), the run converters and
// their tables. A form has 1 to 6 bytes (values up to 0x7FFFFFFF, as the
// encoding writes them).
#ifndef UTF8_FORM_H
#define UTF8_FORM_H

#include <cstddef>

// The longest form written: that of a value up to 0x7FFFFFFF.
inline constexpr std::size_t UTF8_LONGEST_FORM = 6;

// The length of the form of v, 0 for 0x80000000 and above (no form).
constexpr std::size_t utf8_length(unsigned int v) {
    if (v < 0x80) return 1;
    if (v < 0x800) return 2;
    if (v < 0x10000) return 3;
    if (v < 0x200000) return 4;
    if (v < 0x4000000) return 5;
    if (v < 0x80000000) return 6;
    return 0;
}

// Writes the length bytes of the form of v (length from utf8_length, not 0).
constexpr void put_utf8(unsigned int v, std::size_t length, unsigned char *form) {
    constexpr unsigned char first_mark[UTF8_LONGEST_FORM + 1] = {0,    0,    0xC0, 0xE0,
                                                                 0xF0, 0xF8, 0xFC};
    if (length == 1) {
        form[0] = static_cast<unsigned char>(v);
        return;
    }
    for (std::size_t i = length - 1; i > 0; --i) {
        form[i] = static_cast<unsigned char>(0x80 | (v & 0x3F));
        v >>= 6;
    }
    form[0] = static_cast<unsigned char>(first_mark[length] | v);
}

#endif
