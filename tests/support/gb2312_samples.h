// Seeded random GB2312 byte streams that mix what a conversion meets in the
// wild: ASCII, assigned cells, the deliberately remapped cells, unassigned
// cells, bytes that cannot start a character, lead bytes before a bad trail
// byte, NULs, and a character cut off at the end.
#ifndef TEST_SUPPORT_GB2312_SAMPLES_H
#define TEST_SUPPORT_GB2312_SAMPLES_H

#include <cstddef>
#include <iterator>
#include <string>

#include "gb2312_cells.h"
#include "rng.h"

namespace icv_test {

struct stream_mix {
    bool nul = true;         // NUL characters among the ASCII
    bool cut_at_end = true;  // sometimes end with a lone lead byte
};

inline std::string random_gb2312_stream(rng &gen, size_t tokens, stream_mix mix = {}) {
    static constexpr unsigned char unassigned[][2] = {
        {0xAA, 0xA1}, {0xAF, 0xFE}, {0xA2, 0xA1}, {0xA2, 0xB0}, {0xA4, 0xF4},
        {0xA6, 0xD9}, {0xA9, 0xA1}, {0xF7, 0xFF}, {0xF8, 0xA1}, {0xFE, 0xFE}};
    std::string s;
    auto byte = [&](unsigned lo, unsigned hi) {
        s += static_cast<char>(lo + gen.below(hi - lo + 1));
    };
    for (size_t i = 0; i < tokens; ++i) {
        switch (gen.below(16)) {
            case 0:
            case 1:
            case 2:
            case 3:
                byte(0x20, 0x7E);
                break;
            case 4:
                if (mix.nul && gen.below(4) == 0)
                    s += '\0';
                else
                    byte(0x01, 0x1F);
                break;
            case 5:
            case 6:
            case 7:
            case 8:
                byte(0xB0, 0xF7), byte(0xA1, 0xFE);  // hanzi rows: every cell assigned
                break;
            case 9:
                s += static_cast<char>(gen.below(2) ? 0xA1 : 0xA3), byte(0xA1, 0xFE);
                break;
            case 10: {
                const deliberate_cell &cell =
                    DELIBERATE_CELLS[gen.below(std::size(DELIBERATE_CELLS))];
                s += static_cast<char>(cell.lead), s += static_cast<char>(cell.trail);
                break;
            }
            case 11: {
                const auto &cell = unassigned[gen.below(std::size(unassigned))];
                s += static_cast<char>(cell[0]), s += static_cast<char>(cell[1]);
                break;
            }
            case 12:
                if (gen.below(3) == 0)
                    byte(0xF8, 0xFF);
                else
                    byte(0x80, 0xA0);
                break;
            case 13:  // a lead byte before a byte that is no trail byte
                byte(0xA1, 0xF7);
                if (gen.below(3) == 0)
                    s += static_cast<char>(gen.below(2) ? 0xFF : 0xA0);
                else
                    byte(mix.nul ? 0x00 : 0x01, 0x7F);
                break;
            case 14:  // a lone lead byte in the middle
                byte(0xA1, 0xF7);
                break;
            default:
                s += static_cast<char>(gen.below(256));
                if (!mix.nul && s.back() == '\0') s.back() = '@';
                break;
        }
    }
    if (mix.cut_at_end && gen.below(4) == 0) byte(0xA1, 0xF7);
    return s;
}

}  // namespace icv_test

#endif
