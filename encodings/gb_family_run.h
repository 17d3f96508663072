// Runs of GBK and GB18030 text converted straight to UTF-8 and back: what
// the pairs of the GB family do for the characters that need no policy,
// without the per-character road. A run holds ASCII and two-byte codes; it
// stops before the first character it does not convert itself (a code
// without a character, illegal or cut-off input, GBK's euro byte, a
// four-byte code, a character without a two-byte code, one that does not
// fit), which the caller then takes through its per-character step. Reads
// stay within the input's length, writes within the bytes the run reports
// as written.
#ifndef GB_FAMILY_RUN_H
#define GB_FAMILY_RUN_H

#include <cstddef>

#include "gb18030_codes.h"
#include "loop/run_converter.h"
#include "two_byte_run.h"

// The UTF-8 forms of the two-byte codes (pair_run.h), derived from each
// encoding's table when its forward run converter's unit is compiled.
extern const form_table gbk_utf8_forms;
extern const form_table gb18030_utf8_forms;

// GB18030's four-byte codes as its forward runs take them, by the
// computation of its descriptor's slots (gb18030_codes.h).
struct gb18030_four_byte_codes {
    static constexpr bool any = true;
    static unsigned int value_of(unsigned int code) { return gb18030_four_byte_value(code); }
};

// The forward runs of an input of SHORT_INPUT bytes or more.
run_extent convert_gbk_utf8_long(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                 std::size_t out_left);
run_extent convert_gb18030_utf8_long(const unsigned char *in, std::size_t in_left,
                                     unsigned char *out, std::size_t out_left);

// The tags that make the short inputs' cursors their own (pair_run.h).
struct gbk_short_runs;
struct gb18030_short_runs;

// The forward runs of any input; a short one converted inline, where the
// caller converts.
inline run_extent convert_gbk_utf8_run(const unsigned char *in, std::size_t in_left,
                                       unsigned char *out, std::size_t out_left) {
    if (in_left < SHORT_INPUT)
        return two_byte_short_to_utf8<gbk_utf8_forms, no_wider_codes, gbk_short_runs>(
            in, in_left, out, out_left);
    return convert_gbk_utf8_long(in, in_left, out, out_left);
}

inline run_extent convert_gb18030_utf8_run(const unsigned char *in, std::size_t in_left,
                                           unsigned char *out, std::size_t out_left) {
    if (in_left < SHORT_INPUT)
        return two_byte_short_to_utf8<gb18030_utf8_forms, gb18030_four_byte_codes,
                                      gb18030_short_runs>(in, in_left, out, out_left);
    return convert_gb18030_utf8_long(in, in_left, out, out_left);
}

run_extent convert_utf8_gbk_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                std::size_t out_left);
run_extent convert_utf8_gb18030_run(const unsigned char *in, std::size_t in_left,
                                    unsigned char *out, std::size_t out_left);

#endif
