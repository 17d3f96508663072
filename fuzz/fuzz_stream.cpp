// A pair's module as a stream, with the flags and the splits taken from the
// fuzz input: one call with ample room gives what the pair's reference gives
// (support/pair_references.h: the C library's converter of the pair, with the
// module's rules laid over it), and output of the target's well-formed
// characters unless escapes are being restored to raw bytes; the input in
// random pieces with random output room, on the binding's pair road or the
// engine's general one, gives what one call gives. The build makes one target
// of this source for each pair with a reference, linked with a copy of that
// pair's module, which ICV_FUZZ_PAIR names.
//
// The references are exact, not a loose match: the C library converts every
// stretch between illegal sequences, so its output and where it stops must be
// the module's, byte for byte. Where the two are known to differ, the
// reference writes the module's answer explicitly (the deliberate cells of
// support/gb2312_cells.h and support/gb_family_cells.h, the module's span of
// an illegal sequence, its policies): it places the illegal sequence where
// the library stopped, gives it the module's span and policy, and runs the
// library again after it, so a difference of span cannot hide a wrong
// position or leak into the output under drop, substitution or escapes.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "pair_references.h"

namespace {

constexpr const icv_test::pair_reference &PAIR = *icv_test::reference_of(ICV_FUZZ_PAIR);

// Flag bits the selector picks, one bit each: all that act on streams.
constexpr auto SELECTABLE_FLAGS = icv_fuzz::stream_flags<0>();
constexpr int RESTORING = FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX;
constexpr int POLICIES = FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX;

// The references know nothing of restoring escapes, which can only begin at
// the first byte of a prefix ("IL--", "NI--"): text without those bytes
// converts as though no restoring were asked for.
bool reference_applies(int flags, std::string_view text) {
    return (flags & RESTORING) == 0 || text.find_first_of("IN") == std::string_view::npos;
}

// Whether a character the target lacks stops the conversion with EILSEQ (no
// transliteration library is installed here).
bool unconvertible_stops(int flags) {
    return (flags & FLAG_NONID_STOP) != 0 && (flags & (FLAG_NONID_DROP | FLAG_NONID_HEX)) == 0;
}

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
    if ((flags & POLICIES) != 0 && !unconvertible_stops(flags)) {
        FUZZ_CHECK(whole.err != EILSEQ,
                   "a policy let illegal input through: " + icv_test::describe(whole));
    }
    if ((flags & RESTORING) == 0) {
        FUZZ_CHECK(PAIR.target_characters(whole.out) >= 0,
                   "ill-formed output: " + icv_test::describe(whole));
    }
    if (reference_applies(flags, text)) {
        size_t unconvertible_bytes = 0;
        const icv_test::outcome expected = PAIR.convert(text, flags, &unconvertible_bytes);
        FUZZ_CHECK(whole == expected,
                   icv_fuzz::report(text, expected, "reference", whole, "one call"));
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
