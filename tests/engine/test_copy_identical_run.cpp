// The run converter that the conversion loop offers a pair whose encodings
// hold low bytes as they are: it copies exactly the longest run of bytes
// below both sides' limits, NUL included, whatever the run's length next to
// its eight-byte blocks and whichever byte ends it, and writes nothing more.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "UTF-8.h"
#include "loop/pair_road.h"

namespace {

size_t no_read(conv_state *, const unsigned char *, size_t, unsigned *) { return 0; }
int no_ucs4(unsigned *, unsigned *, unsigned) { return 0; }
int no_map(unsigned *, const unsigned *, unsigned) { return 0; }
int no_output(conv_state *, unsigned, unsigned char *, size_t) { return 0; }

template <unsigned Below>
struct source {
    static constexpr const encoding_desc *desc = &utf8_desc;
    static constexpr bool stateless = true;
    static constexpr unsigned reads_as_itself_below = Below;
    static constexpr auto read_char = no_read;
    static constexpr auto inc_to_ucs4 = no_ucs4;
};

template <unsigned Below>
struct target {
    static constexpr const encoding_desc *desc = &utf8_desc;
    static constexpr bool stateless = true;
    static constexpr unsigned writes_as_itself_below = Below;
    static constexpr auto ucs4_to_inc = no_map;
    static constexpr auto output_char = no_output;
};

// The byte-by-byte answer: the run's length.
size_t identical_prefix(const std::vector<unsigned char> &in, size_t room, unsigned below) {
    size_t n = 0;
    while (n < in.size() && n < room && in[n] < below) ++n;
    return n;
}

template <unsigned SourceBelow, unsigned TargetBelow>
void sweep() {
    constexpr unsigned below = SourceBelow < TargetBelow ? SourceBelow : TargetBelow;
    // NUL among them is no stopper: it is copied like any byte of the run.
    const unsigned char stoppers[] = {0x00, static_cast<unsigned char>(below),
                                      static_cast<unsigned char>(below - 1 + 0x81), 0x80, 0xFF};
    for (size_t len = 1; len <= 40; ++len) {
        for (size_t stop_at = 0; stop_at <= len; ++stop_at) {
            for (const unsigned char stopper : stoppers) {
                std::vector<unsigned char> in(len);
                for (size_t i = 0; i < len; ++i)
                    in[i] = static_cast<unsigned char>(1 + i % (below - 1));
                if (stop_at < len) in[stop_at] = stopper;
                for (const size_t room : {len, len / 2 + 1, size_t{1}}) {
                    std::vector<unsigned char> out(len, 0xEE);
                    const run_extent run = conversion_loop::copy_identical_run<source<SourceBelow>,
                                                                               target<TargetBelow>>(
                        in.data(), len, out.data(), room);
                    const size_t expected = identical_prefix(in, room, below);
                    SCOPED_TRACE("below " + std::to_string(below) + ", length " +
                                 std::to_string(len) + ", stopper at " + std::to_string(stop_at) +
                                 ", room " + std::to_string(room));
                    ASSERT_EQ(run.read, expected);
                    ASSERT_EQ(run.written, expected);
                    for (size_t i = 0; i < len; ++i) {
                        ASSERT_EQ(out[i], i < expected ? in[i] : 0xEE) << "byte " << i;
                    }
                }
            }
        }
    }
}

TEST(CopyIdenticalRun, CopiesExactlyTheRunBelowBothLimits) {
    sweep<0x80, 0x80>();  // ASCII, as both of this module's encodings hold it
    sweep<0x80, 0x41>();  // a narrower target decides
    sweep<0x21, 0x80>();  // a narrower source decides
}

}  // namespace
