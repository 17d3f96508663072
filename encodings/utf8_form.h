// The UTF-8 form of a value, written and read in one place for every unit
// that handles UTF-8: the encoding's reader and writer (UTF-8.cpp), the run
// converters and their tables. Written, a form has 1 to 6 bytes (values up
// to 0x7FFFFFFF, as the encoding writes them); read, only the shortest forms
// of Unicode scalar values are forms.
#ifndef UTF8_FORM_H
#define UTF8_FORM_H

#include <array>
#include <cerrno>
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

inline constexpr std::array<signed char, 256> number_of_bytes_in_utf8_char = [] {
    std::array<signed char, 256> lengths{};
    for (unsigned int b = 0; b < lengths.size(); ++b) lengths[b] = utf8_form_length(b);
    return lengths;
}();

// The payload bits of a first byte, by the length of its form.
inline constexpr unsigned char UTF8_FIRST_BYTE_PAYLOAD[5] = {0, 0x7F, 0x1F, 0x0F, 0x07};

// The bytes that may follow a first byte. After E0 and F0 the narrower range
// keeps out over-long forms, after ED the surrogates, after F4 the values
// above U+10FFFF; every later byte is any continuation byte.
struct utf8_byte_range {
    unsigned char low;
    unsigned char high;
};

constexpr utf8_byte_range second_byte_range(unsigned char first) {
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

// What reading a form at a position found: a scalar value and its form's
// length (error 0); illegal input (EILSEQ), length being the longest start of
// a form that could still have been completed, at least 1, so that the byte
// that breaks it is read again; or a form cut off by the end of the input
// (EINVAL, length 0).
struct utf8_decoded {
    unsigned int value;
    std::size_t length;
    int error;
};

// Reads a form byte by byte, each checked against the bytes that may follow:
// what decode_utf8 does for all but complete forms of two and three bytes.
constexpr utf8_decoded decode_utf8_bytewise(const unsigned char *in, std::size_t left) {
    // The table's -2 for a byte that starts no form is meant to stay negative.
    const int n = number_of_bytes_in_utf8_char[in[0]];  // NOLINT(bugprone-signed-char-misuse)
    if (n < 0) return {0, 1, EILSEQ};
    const auto length = static_cast<std::size_t>(n);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= left) return {0, 0, EINVAL};
        const utf8_byte_range allowed =
            i == 1 ? second_byte_range(in[0]) : utf8_byte_range{0x80, 0xBF};
        if (in[i] < allowed.low || in[i] > allowed.high) return {0, i, EILSEQ};
    }
    unsigned int value = in[0] & UTF8_FIRST_BYTE_PAYLOAD[length];
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (in[i] & 0x3Fu);
    return {value, length, 0};
}

// A complete, legal form of three bytes (most of CJK text) or two at in,
// read straight; length 0 for anything else. A form of three is legal
// when both later bytes continue it and its value is neither over-long nor a
// surrogate, one of two when its first byte is no over-long start and the
// second continues it: the forms that decode_utf8_bytewise finds legal.
constexpr utf8_decoded decode_utf8_two_or_three(const unsigned char *in, std::size_t left) {
    const unsigned int first = in[0];
    if (first >= 0xE0 && first <= 0xEF) {
        if (left < 3) return {0, 0, 0};
        // The later two bytes as one word: the 32-bit build keeps it in a
        // register, where it spilled two bytes and read each back as a word,
        // a store-to-load stall on every character.
        const unsigned int later = static_cast<unsigned int>(in[1]) << 8 | in[2];
        if ((later & 0xC0C0u) != 0x8080u) return {0, 0, 0};
        const unsigned int value = (first & 0x0Fu) << 12 | (later >> 2 & 0xFC0u) | (later & 0x3Fu);
        if (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0, 0};
        return {value, 3, 0};
    }
    if (first >= 0xC2 && first <= 0xDF) {
        if (left < 2) return {0, 0, 0};
        const unsigned int second = in[1];
        if ((second & 0xC0u) != 0x80u) return {0, 0, 0};
        return {(first & 0x1Fu) << 6 | (second & 0x3Fu), 2, 0};
    }
    return {0, 0, 0};
}

// A complete, legal form of four bytes at in (a value of the supplementary
// planes), read straight; length 0 for anything else. Its first byte is F0
// to F4, its second within second_byte_range of the first, the later two
// continue it: the forms of four that decode_utf8_bytewise finds legal.
constexpr utf8_decoded decode_utf8_four(const unsigned char *in, std::size_t left) {
    if (left < 4) return {0, 0, 0};
    // The later three bytes as one word, tested at once; the ranges of the
    // second byte are those of the value (no over-long form, nothing above
    // U+10FFFF), tested on the value.
    const unsigned int first = in[0];
    const unsigned int later =
        static_cast<unsigned int>(in[1]) << 16 | static_cast<unsigned int>(in[2]) << 8 | in[3];
    if ((first & 0xF8u) != 0xF0u || (later & 0xC0C0C0u) != 0x808080u) return {0, 0, 0};
    const unsigned int value =
        (first & 0x07u) << 18 | (later >> 4 & 0x3F000u) | (later >> 2 & 0xFC0u) | (later & 0x3Fu);
    if (value < 0x10000 || value > 0x10FFFF) return {0, 0, 0};
    return {value, 4, 0};
}

// Reads the shortest form of one Unicode scalar value from the left bytes at
// in (left is not 0): ASCII and complete forms of two and three bytes
// straight, anything else byte by byte, which also says what is wrong with
// it.
constexpr utf8_decoded decode_utf8(const unsigned char *in, std::size_t left) {
    if (in[0] < 0x80) return {in[0], 1, 0};
    const utf8_decoded form = decode_utf8_two_or_three(in, left);
    return form.length != 0 ? form : decode_utf8_bytewise(in, left);
}

#endif
