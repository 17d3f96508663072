// Seeded random streams of GBK and GB18030 text: ASCII (NUL among it), the
// common two-byte codes and every shape of code the family's readers tell
// apart, good and bad, so that a code falls on every side of every split.
#ifndef TEST_SUPPORT_GB_FAMILY_SAMPLES_H
#define TEST_SUPPORT_GB_FAMILY_SAMPLES_H

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>

#include "rng.h"

namespace icv_test {

// With four_byte_codes, GB18030's stream, else GBK's.
inline std::string random_gb_family_stream(rng &gen, size_t tokens, bool four_byte_codes) {
    // GBK: the euro byte, a code only GB18030 has, a user-defined code, a
    // moved code. GB18030: four-byte codes of the BMP, of a supplementary
    // plane, one of 2005 that decodes one way, one with no character, and
    // codes broken after their second and third bytes.
    static constexpr std::string_view gbk_shapes[] = {"\x80",     "\xA2\xE3", "\xAA\xA1",
                                                      "\xA6\xD9", "\xD7\xFA", "\xA1\xA4"};
    static constexpr std::string_view gb18030_shapes[] = {"\x81\x30\x81\x30", "\x95\x32\x82\x36",
                                                          "\x84\x31\x82\x36", "\x84\x31\xA5\x30",
                                                          "\xFE\x39\xFE\x39", "\x81\x30\x41",
                                                          "\x81\x30\x81\x41", "\xA3\xA0",
                                                          "\xE3\x32\x9A\x35", "\x80"};
    const auto byte = [&gen](std::string &s, unsigned lo, unsigned hi) {
        s += static_cast<char>(lo + gen.below(hi - lo + 1));
    };
    std::string s;
    for (size_t i = 0; i < tokens; ++i) {
        switch (gen.below(12)) {
            case 0:
            case 1:
            case 2:
                byte(s, 0x20, 0x7E);
                break;
            case 3:
                byte(s, 0x00, 0x1F);
                break;
            case 4:
            case 5:
            case 6:
                byte(s, 0xB0, 0xF7), byte(s, 0xA1, 0xFE);  // hanzi of GB2312
                break;
            case 7:  // any two-byte code, with a trail byte of either range
                byte(s, 0x81, 0xFE);
                if (gen.below(2) != 0)
                    byte(s, 0x40, 0x7E);
                else
                    byte(s, 0x80, 0xFE);
                break;
            case 8:
                if (four_byte_codes)
                    s += gb18030_shapes[gen.below(std::size(gb18030_shapes))];
                else
                    s += gbk_shapes[gen.below(std::size(gbk_shapes))];
                break;
            case 9:  // a lead byte before a byte that ends no code
                byte(s, 0x81, 0xFE);
                s += static_cast<char>(gen.below(2) != 0 ? 0xFF : 0x7F);
                break;
            case 10:
                byte(s, 0x81, 0xFE);
                break;
            default:
                s += static_cast<char>(gen.below(256));
                break;
        }
    }
    if (gen.below(4) == 0) byte(s, 0x81, 0xFE);
    return s;
}

}  // namespace icv_test

#endif
