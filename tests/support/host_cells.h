// The assigned GB2312 cells, found through the host as a program that links
// no module finds them: every lead and trail byte pair that the GB2312 to
// UTF-8 module converts.
#ifndef TEST_SUPPORT_HOST_CELLS_H
#define TEST_SUPPORT_HOST_CELLS_H

#include <string>
#include <vector>

#include "icvhost.h"

namespace icv_test {

// Each cell's two bytes, row by row; module_dir as icvh_open_in takes it.
inline std::vector<std::string> assigned_gb2312_cells(const char *module_dir) {
    std::vector<std::string> cells;
    const icvh_t cd = icvh_open_in(module_dir, "UTF-8", "GB2312", 0);
    if (cd == reinterpret_cast<icvh_t>(-1)) return cells;
    for (int lead = 0xA1; lead <= 0xF7; ++lead) {
        for (int trail = 0xA1; trail <= 0xFE; ++trail) {
            const char cell[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            char out[8];
            size_t in_left = 2;
            size_t out_left = sizeof out;
            if (icvh_iconvstr(cd, cell, &in_left, out, &out_left, 0) == 0) {
                cells.emplace_back(cell, 2);
            }
        }
    }
    icvh_close(cd);
    return cells;
}

}  // namespace icv_test

#endif
