// Runs of UTF-8 text converted straight to GB2312 (EUC-CN): what the pair
// UTF-8 to GB2312 does for the characters that need no policy, without the
// per-character road. A run stops before the first character it does not
// convert itself (a four-byte form, illegal or cut-off input, a character
// without a GB2312 code, one whose code does not fit), which the caller then
// takes through its per-character step. Reads stay within the input's length,
// writes within the bytes the run reports as written.
#ifndef UTF8_GB2312_RUN_H
#define UTF8_GB2312_RUN_H

#include <cstddef>

#include "loop/run_converter.h"

// Runs of ASCII (NUL included) and runs of two- and three-byte forms, one
// after the other, as far as they go.
run_extent convert_utf8_gb2312_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                   std::size_t out_left);

// The same without the SSE2 block test, which convert_utf8_gb2312_run takes
// where the processor has SSE2: for the tests that hold the two to the same
// results.
run_extent convert_utf8_gb2312_run_portable(const unsigned char *in, std::size_t in_left,
                                            unsigned char *out, std::size_t out_left);

#endif
