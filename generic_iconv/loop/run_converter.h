// What every run converter shares (road.h says what a run converter is): the
// extent of a run, which the loop's roads and the encodings' run converters
// (encodings/*_run.h) return alike, and the identical run, which pairs whose
// encodings hold low bytes as they are build theirs on. It holds no more of
// the loop, so that a run converter in encodings/ includes only this.
#ifndef CONVERSION_LOOP_RUN_CONVERTER_H
#define CONVERSION_LOOP_RUN_CONVERTER_H

#include <algorithm>
#include <cstddef>

#include "ascii_word.h"

// What a run converter did: the bytes it read and the bytes it wrote.
struct run_extent {
    std::size_t read;
    std::size_t written;
};

namespace conversion_loop {

// A run converter for a pair whose source reads every byte below
// Source::reads_as_itself_below as one character whose inc and UCS-4 value
// are that byte's value, and whose target writes every UCS-4 value below
// Target::writes_as_itself_below as that same one byte: it copies the longest
// run of bytes below both, NUL included, a word at a time while whole words
// qualify (ascii_word.h). Out of line: inlined into the plain run, it costs the
// characters that are not ASCII registers and instructions.
template <class Source, class Target>
requires requires {
    Source::reads_as_itself_below;
    Target::writes_as_itself_below;
}
__attribute__((noinline)) run_extent copy_identical_run(const unsigned char *in,
                                                        std::size_t in_left, unsigned char *out,
                                                        std::size_t out_left) {
    constexpr unsigned below =
        std::min<unsigned>(Source::reads_as_itself_below, Target::writes_as_itself_below);
    if (in[0] >= below) return {0, 0};
    const std::size_t len = std::min(in_left, out_left);
    std::size_t n = copy_run_words<below, nul_byte::ordinary>(in, out, len);
    for (; n < len && in_run<below, nul_byte::ordinary>(in[n]); ++n) out[n] = in[n];
    return {n, n};
}

}  // namespace conversion_loop

#endif
