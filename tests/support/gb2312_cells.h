// The seven cells where the module maps otherwise than the published table
// that the C library follows: A1A4 and A1AA, and the private-use values of
// D7FA-D7FE, which the C library does not assign; and the two one-way
// fallbacks of the reverse direction.
#ifndef TEST_SUPPORT_GB2312_CELLS_H
#define TEST_SUPPORT_GB2312_CELLS_H

namespace icv_test {

struct deliberate_cell {
    unsigned char lead, trail;
    unsigned int ucs4;         // the module's value
    const char *module_utf8;   // what the module writes
    const char *library_utf8;  // what the C library writes; empty: it reports EILSEQ
};

inline constexpr deliberate_cell DELIBERATE_CELLS[] = {
    {0xA1, 0xA4, 0x00B7, "\xC2\xB7", "\xE3\x83\xBB"},      // not U+30FB
    {0xA1, 0xAA, 0x2014, "\xE2\x80\x94", "\xE2\x80\x95"},  // not U+2015
    {0xD7, 0xFA, 0xE810, "\xEE\xA0\x90", ""},
    {0xD7, 0xFB, 0xE811, "\xEE\xA0\x91", ""},
    {0xD7, 0xFC, 0xE812, "\xEE\xA0\x92", ""},
    {0xD7, 0xFD, 0xE813, "\xEE\xA0\x93", ""},
    {0xD7, 0xFE, 0xE814, "\xEE\xA0\x94", ""},
};

// The values the C library has for A1A4 and A1AA, which the module converts
// to those cells one way (A1A4 still reads as U+00B7, A1AA as U+2014), so
// that text the C library and other converters made converts back.
struct one_way_fallback {
    unsigned int ucs4;
    unsigned char lead, trail;
    const char *utf8;
};

inline constexpr one_way_fallback ONE_WAY_FALLBACKS[] = {
    {0x30FB, 0xA1, 0xA4, "\xE3\x83\xBB"},
    {0x2015, 0xA1, 0xAA, "\xE2\x80\x95"},
};

}  // namespace icv_test

#endif
