// The inputs on which the modules of GBK and GB18030 differ from the C
// library's converter of their encoding by design, what each of the two
// gives for them, and why. The oracle test of every code
// (outside_converters/gb_family_oracles.cpp) lists them for the C library;
// the pairs' references (support/gb_family_reference.h) lay the module's
// answers over the C library's.
#ifndef TEST_SUPPORT_GB_FAMILY_CELLS_H
#define TEST_SUPPORT_GB_FAMILY_CELLS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace icv_test {

// An input or an answer: a code's bytes packed most significant first with
// their count, or (length 0) a scalar value; length -1 is a refusal (no
// character, or no code), and {0, NO_VALUE} is nothing written, no error.
struct cell_key {
    int length;
    uint32_t value;
};

inline constexpr uint32_t NO_VALUE = 0xFFFFFFFF;
inline constexpr cell_key REFUSED = {-1, 0};
inline constexpr cell_key NOTHING = {0, NO_VALUE};

inline std::string packed_bytes(uint32_t value, int length) {
    std::string bytes;
    for (int shift = 8 * (length - 1); shift >= 0; shift -= 8)
        bytes += static_cast<char>((value >> shift) & 0xFF);
    return bytes;
}

// The four-byte code of a GB18030 pointer (the linear index of the codes),
// and the pointer of a code.
inline uint32_t four_byte_code(uint32_t pointer) {
    const uint32_t b4 = pointer % 10, b3 = pointer / 10 % 126, b2 = pointer / 1260 % 10,
                   b1 = pointer / 12600;
    return (b1 + 0x81) << 24 | (b2 + 0x30) << 16 | (b3 + 0x81) << 8 | (b4 + 0x30);
}

inline uint32_t four_byte_pointer(uint32_t code) {
    return (((code >> 24) - 0x81) * 10 + ((code >> 16 & 0xFF) - 0x30)) * 1260 +
           ((code >> 8 & 0xFF) - 0x81) * 10 + ((code & 0xFF) - 0x30);
}

// The input or answer `index` places after `first` in a range: the next
// value, two-byte code of the same lead byte, or four-byte code.
inline cell_key key_after(cell_key first, uint32_t index) {
    if (first.length < 0 || first.value == NO_VALUE) return first;
    if (first.length == 4) return {4, four_byte_code(four_byte_pointer(first.value) + index)};
    return {first.length, first.value + index};
}

constexpr const char *GB2312_OWN =
    "GB2312's five cells of its own, U+E810-U+E814, which GBK keeps so that GB2312 text "
    "converts alike through both (deliberate family mapping); no other GBK has them";
constexpr const char *OLD_FOUR_BYTE =
    "the four-byte codes that 2005 gave the characters the 2022 revision gave two-byte codes, "
    "read one way so that 2005-era text converts (2022 revision); the C library refuses them";
constexpr const char *OLD_PRIVATE_USE =
    "the private-use values that the 2005 revision gave these two-byte codes, written one way "
    "as those codes (2022 revision); the C library has no code for them";
constexpr const char *LIBRARY_PLANE_2 =
    "the C library reads six codes as characters of plane 2 (FE51 as U+20087, ...) where the "
    "standard and the index keep private use (oracle quirk), and so writes those characters "
    "as the two-byte codes and has no code for the private-use values";
constexpr const char *LIBRARY_TAGS =
    "the C library's GBK drops the tag characters U+E0000-U+E007F, where GBK has no code "
    "(oracle quirk)";

// A range of inputs of one length, consecutive as key_after counts them,
// where a module and the C library differ: what each gives for the first
// input, the rest following by their place in the range.
struct family_cell {
    const char *unit;  // the module file's name without ".so"
    cell_key first;
    uint32_t last;  // the value of the last input, of first's length
    cell_key module;
    cell_key library;
    const char *why;
};

inline constexpr family_cell FAMILY_CELLS[] = {
    {"GBK%UTF-8", {2, 0xD7FA}, 0xD7FE, {0, 0xE810}, REFUSED, GB2312_OWN},
    {"UTF-8%GBK", {0, 0xE810}, 0xE814, {2, 0xD7FA}, REFUSED, GB2312_OWN},
    {"UTF-8%GBK", {0, 0xE0000}, 0xE007F, REFUSED, NOTHING, LIBRARY_TAGS},

    {"GB18030%UTF-8", {2, 0xFE51}, 0xFE51, {0, 0xE816}, {0, 0x20087}, LIBRARY_PLANE_2},
    {"GB18030%UTF-8", {2, 0xFE52}, 0xFE52, {0, 0xE817}, {0, 0x20089}, LIBRARY_PLANE_2},
    {"GB18030%UTF-8", {2, 0xFE53}, 0xFE53, {0, 0xE818}, {0, 0x200CC}, LIBRARY_PLANE_2},
    {"GB18030%UTF-8", {2, 0xFE6C}, 0xFE6C, {0, 0xE831}, {0, 0x215D7}, LIBRARY_PLANE_2},
    {"GB18030%UTF-8", {2, 0xFE76}, 0xFE76, {0, 0xE83B}, {0, 0x2298F}, LIBRARY_PLANE_2},
    {"GB18030%UTF-8", {2, 0xFE91}, 0xFE91, {0, 0xE855}, {0, 0x241FE}, LIBRARY_PLANE_2},
    {"GB18030%UTF-8", {4, 0x82359037}, 0x82359134, {0, 0x9FB4}, REFUSED, OLD_FOUR_BYTE},
    {"GB18030%UTF-8", {4, 0x84318236}, 0x84318335, {0, 0xFE10}, REFUSED, OLD_FOUR_BYTE},

    {"UTF-8%GB18030", {0, 0xE78D}, 0xE793, {2, 0xA6D9}, REFUSED, OLD_PRIVATE_USE},
    {"UTF-8%GB18030", {0, 0xE794}, 0xE795, {2, 0xA6EC}, REFUSED, OLD_PRIVATE_USE},
    {"UTF-8%GB18030", {0, 0xE796}, 0xE796, {2, 0xA6F3}, REFUSED, OLD_PRIVATE_USE},
    {"UTF-8%GB18030", {0, 0xE81E}, 0xE81E, {2, 0xFE59}, REFUSED, OLD_PRIVATE_USE},
    {"UTF-8%GB18030", {0, 0xE826}, 0xE826, {2, 0xFE61}, REFUSED, OLD_PRIVATE_USE},
    {"UTF-8%GB18030", {0, 0xE82B}, 0xE82C, {2, 0xFE66}, REFUSED, OLD_PRIVATE_USE},
    {"UTF-8%GB18030", {0, 0xE832}, 0xE832, {2, 0xFE6D}, REFUSED, OLD_PRIVATE_USE},
    {"UTF-8%GB18030", {0, 0xE843}, 0xE843, {2, 0xFE7E}, REFUSED, OLD_PRIVATE_USE},
    {"UTF-8%GB18030", {0, 0xE854}, 0xE854, {2, 0xFE90}, REFUSED, OLD_PRIVATE_USE},
    {"UTF-8%GB18030", {0, 0xE864}, 0xE864, {2, 0xFEA0}, REFUSED, OLD_PRIVATE_USE},
    {"UTF-8%GB18030", {0, 0xE816}, 0xE818, {2, 0xFE51}, REFUSED, LIBRARY_PLANE_2},
    {"UTF-8%GB18030", {0, 0xE831}, 0xE831, {2, 0xFE6C}, REFUSED, LIBRARY_PLANE_2},
    {"UTF-8%GB18030", {0, 0xE83B}, 0xE83B, {2, 0xFE76}, REFUSED, LIBRARY_PLANE_2},
    {"UTF-8%GB18030", {0, 0xE855}, 0xE855, {2, 0xFE91}, REFUSED, LIBRARY_PLANE_2},
    {"UTF-8%GB18030", {0, 0x20087}, 0x20087, {4, 0x95329031}, {2, 0xFE51}, LIBRARY_PLANE_2},
    {"UTF-8%GB18030", {0, 0x20089}, 0x20089, {4, 0x95329033}, {2, 0xFE52}, LIBRARY_PLANE_2},
    {"UTF-8%GB18030", {0, 0x200CC}, 0x200CC, {4, 0x95329730}, {2, 0xFE53}, LIBRARY_PLANE_2},
    {"UTF-8%GB18030", {0, 0x215D7}, 0x215D7, {4, 0x9536B937}, {2, 0xFE6C}, LIBRARY_PLANE_2},
    {"UTF-8%GB18030", {0, 0x2298F}, 0x2298F, {4, 0x9630BA35}, {2, 0xFE76}, LIBRARY_PLANE_2},
    {"UTF-8%GB18030", {0, 0x241FE}, 0x241FE, {4, 0x9635B630}, {2, 0xFE91}, LIBRARY_PLANE_2},
};

// The listed range of `unit` that holds `key`; nullptr where none does.
// `index` receives the key's place in it.
inline const family_cell *family_cell_of(std::string_view unit, cell_key key,
                                         uint32_t *index = nullptr) {
    for (const family_cell &cell : FAMILY_CELLS) {
        if (cell.unit != unit || cell.first.length != key.length || key.value < cell.first.value ||
            key.value > cell.last)
            continue;
        if (index != nullptr)
            *index = key.length == 4
                         ? four_byte_pointer(key.value) - four_byte_pointer(cell.first.value)
                         : key.value - cell.first.value;
        return &cell;
    }
    return nullptr;
}

}  // namespace icv_test

#endif
