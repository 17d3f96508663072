// Runs of GB2312 (EUC-CN) text converted straight to UTF-8: what the pair
// GB2312 to UTF-8 does for the characters that need no policy, without the
// per-character road. Each run stops before the first byte it does not
// convert itself (an unassigned or illegal pair, a cut lead byte, a character
// that does not fit, NUL when NUL ends runs), which the caller then takes
// through its per-character step. Reads stay within the input's length,
// writes within the bytes the run reports as written.
#ifndef GB2312_UTF8_RUN_H
#define GB2312_UTF8_RUN_H

#include <cstddef>

#include "ascii_run.h"
#include "loop/run_converter.h"
#include "pair_run.h"

// The assigned GB2312 characters (two bytes each) at the start of in that
// fit in out_left bytes, converted to UTF-8.
run_extent convert_gb2312_pair_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                   std::size_t out_left);

// The UTF-8 forms of the GB2312 pairs (pair_run.h), derived from the table
// of cells when the run converter's unit is compiled.
extern const form_table gb2312_utf8_forms;

// The tag that makes the short input's cursors its own (pair_run.h).
struct gb2312_short_runs;

// ASCII runs and runs of assigned pairs, one after the other, as far as they
// go, in an input of SHORT_INPUT bytes or more: the loop of the widest ASCII
// kernel the processor has, chosen at load time.
run_extent convert_gb2312_utf8_long(const unsigned char *in, std::size_t in_left,
                                    unsigned char *out, std::size_t out_left, nul_byte nul);

// The same for any input; a short one converted inline, where the caller
// converts (pair_run.h).
inline run_extent convert_gb2312_utf8_run(const unsigned char *in, std::size_t in_left,
                                          unsigned char *out, std::size_t out_left, nul_byte nul) {
    if (in_left < SHORT_INPUT)
        return convert_short_input<gb2312_utf8_forms, gb2312_short_runs>(in, in_left, out, out_left,
                                                                         nul);
    return convert_gb2312_utf8_long(in, in_left, out, out_left, nul);
}

// The same loop built for one ASCII kernel's instruction set (the portable
// one, as a 32-bit host without SSE2 runs it, SSE2, AVX2), for the tests that
// hold them all to the same results; only a kernel the processor has.
run_extent convert_gb2312_utf8_run_with(ascii_kernel kernel, const unsigned char *in,
                                        std::size_t in_left, unsigned char *out,
                                        std::size_t out_left, nul_byte nul);

// The UTF-8 form of a cell: its bytes and their count, 0 for a cell without
// a character. Derived from the generated forward table when the unit is
// compiled.
struct utf8_form {
    unsigned char bytes[3];
    unsigned char length;
};
utf8_form gb2312_cell_utf8(unsigned int lead, unsigned int trail);

#endif
