// Streaming conversion with the flags and the splits taken from the fuzz
// input: the input in random pieces with random output room must give what
// one call with ample room gives, and that must be well-formed UTF-8 unless
// escapes are being restored to raw bytes.
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"

namespace {

// Flag bits the selector picks, one bit each: all that act on streams.
constexpr auto SELECTABLE_FLAGS = icv_fuzz::stream_flags<0>();
constexpr int RESTORING = FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX;
constexpr int POLICIES = FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    icv_fuzz::input in(data, size);
    icv_fuzz::stream_case c = icv_fuzz::read_stream_case(in, SELECTABLE_FLAGS);
    const int flags = c.flags;
    const std::string_view text = c.text;
    const icv_test::outcome whole = icv_fuzz::convert_in_one_call(c);
    FUZZ_CHECK(whole.err == 0 || whole.err == EILSEQ || whole.err == EINVAL,
               "one call: " + icv_test::describe(whole));
    FUZZ_CHECK(whole.consumed <= text.size(), "one call: " + icv_test::describe(whole));
    if ((flags & POLICIES) != 0) {
        FUZZ_CHECK(whole.err != EILSEQ,
                   "a policy let illegal input through: " + icv_test::describe(whole));
    }
    if ((flags & RESTORING) == 0) {
        FUZZ_CHECK(icv_fuzz::well_formed_utf8(whole.out),
                   "ill-formed output: " + icv_test::describe(whole));
    }

    icv_test::record split_handle(flags);
    icv_fuzz::must_open(split_handle);
    // The encodings keep no state, so flushes between pieces change nothing
    // unless escapes are being held.
    const bool flushes = (flags & RESTORING) == 0 && c.gen.below(2) == 0;
    // The binding's pair road (through _icv_iconv) or the engine's general road.
    const icv_test::entry_point entry =
        c.gen.below(2) ? icv_test::general_road : icv_test::pair_road;
    const icv_test::outcome pieces = icv_test::convert_pieces(
        split_handle.cd(), text, c.gen, c.max_piece, c.max_room, flushes, entry);
    FUZZ_CHECK(pieces.err != icv_test::BROKEN_CONTRACT, "in pieces: " + icv_test::describe(pieces));
    FUZZ_CHECK(pieces == whole, icv_fuzz::report(text, whole, "one call", pieces, "in pieces"));
    return 0;
}
