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

#include "loop/run_converter.h"

run_extent convert_gbk_utf8_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                std::size_t out_left);
run_extent convert_gb18030_utf8_run(const unsigned char *in, std::size_t in_left,
                                    unsigned char *out, std::size_t out_left);
run_extent convert_utf8_gbk_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                std::size_t out_left);
run_extent convert_utf8_gb18030_run(const unsigned char *in, std::size_t in_left,
                                    unsigned char *out, std::size_t out_left);

#endif
