// Random text for the bridge's tests: GB2312 bytes with and without illegal
// input, and UCS-4 characters with and without a GB2312 code.
#ifndef TEST_GCONV_SAMPLES_H
#define TEST_GCONV_SAMPLES_H

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

namespace gconv_test {

// The cells where this project's table and the C library's EUC-CN differ on
// purpose: A1A4 (U+00B7 here), A1AA (U+2014), D7FA-D7FE (U+E810-U+E814).
inline bool is_differing_cell(unsigned code) {
    return code == 0xA1A4 || code == 0xA1AA || (code >= 0xD7FA && code <= 0xD7FE);
}

// The characters either side writes into those cells.
inline bool is_differing_character(std::uint32_t c) {
    return c == 0x00B7 || c == 0x30FB || c == 0x2014 || c == 0x2015 || (c >= 0xE810 && c <= 0xE814);
}

struct gb2312_mix {
    bool illegal;          // bytes that start no character, a lead byte before ASCII
    bool differing_cells;  // the seven cells above
    bool assigned_only;    // pairs from rows B0-D6, level-1 hanzi, all assigned
};

inline std::string random_gb2312(std::mt19937 &rng, std::size_t characters, gb2312_mix mix) {
    std::string s;
    while (characters-- > 0) {
        const unsigned pick = rng() % 100;
        if (pick < 30) {
            s += static_cast<char>(0x20 + rng() % 0x5F);
        } else if (pick < 33) {
            s += pick == 30 ? '\0' : '\n';
        } else if (pick < 90 || !mix.illegal) {
            const unsigned lead = mix.assigned_only ? 0xB0 + rng() % (0xD6 - 0xB0 + 1)
                                                    : 0xA1 + rng() % (0xF7 - 0xA1 + 1);
            const unsigned code = lead << 8 | (0xA1 + rng() % 0x5E);
            if (!mix.differing_cells && is_differing_cell(code)) continue;
            s += static_cast<char>(code >> 8);
            s += static_cast<char>(code & 0xFF);
        } else if (pick < 95) {
            s += static_cast<char>(0x80 + rng() % 0x21);  // 0x80-0xA0
        } else if (pick < 97) {
            s += '\xFF';
        } else {
            s += static_cast<char>(0xA1 + rng() % 0x57);
            s += static_cast<char>(0x21 + rng() % 0x5E);
        }
    }
    return s;
}

// How far a caller goes on after EILSEQ: past the byte, or past the pair
// that a lead byte starts, so that a trail byte is never read as a lead.
inline std::size_t skip_byte(const std::string &, std::size_t) { return 1; }
inline std::size_t skip_gb2312_character(const std::string &in, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(in[pos]);
    return lead >= 0xA1 && lead <= 0xF7 && pos + 1 < in.size() ? 2 : 1;
}
inline std::size_t skip_ucs4(const std::string &, std::size_t) { return 4; }

inline void append_ucs4(std::string &s, std::uint32_t c) {
    char bytes[sizeof c];
    std::memcpy(bytes, &c, sizeof c);
    s.append(bytes, sizeof c);
}

// Characters as the framework's UCS-4 (WCHAR_T): GB2312's ASCII, symbols and
// hanzi, and characters GB2312 lacks (U+20AC, hanzi outside it, beyond the
// BMP, surrogates).
inline std::uint32_t random_character(std::mt19937 &rng) {
    static constexpr std::uint32_t sparse[] = {0x20AC,  0x00E9, 0x0410,   0x3042, 0xFF01,
                                               0x1F600, 0xD800, 0x110000, 0x0000, 0x00A4};
    for (;;) {
        const unsigned pick = rng() % 100;
        std::uint32_t c = 0;
        if (pick < 30)
            c = 0x20 + rng() % 0x5F;
        else if (pick < 80)
            c = 0x4E00 + rng() % (0x9FA6 - 0x4E00);
        else if (pick < 90)
            c = 0x2000 + rng() % 0x1100;
        else
            c = sparse[rng() % (sizeof sparse / sizeof sparse[0])];
        if (!is_differing_character(c)) return c;
    }
}

inline std::string random_ucs4(std::mt19937 &rng, std::size_t characters) {
    std::string s;
    while (characters-- > 0) append_ucs4(s, random_character(rng));
    return s;
}

}  // namespace gconv_test

#endif
