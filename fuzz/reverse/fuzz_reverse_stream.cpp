// The reverse module (UTF-8 to GB2312) as a stream, with the flags and the
// splits taken from the fuzz input: one call with ample room gives what the
// reference (the C library's codes, the module's policies) gives, and the
// input in random pieces with random output room, on the binding's pair road
// or the engine's general one, gives what one call gives.
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "utf8_reference.h"

namespace {

// Flag bits the selector picks, one bit each: all that act on streams but
// restoring escapes, which the reference does not do. No library is
// installed here, so transliteration substitutes.
constexpr auto SELECTABLE_FLAGS = icv_fuzz::stream_flags<FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX>();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    icv_fuzz::input in(data, size);
    icv_fuzz::stream_case c = icv_fuzz::read_stream_case(in, SELECTABLE_FLAGS);
    const int flags = c.flags;
    const std::string_view text = c.text;
    const icv_test::outcome whole = icv_fuzz::convert_in_one_call(c);
    const icv_test::outcome expected = icv_test::reference_encode(text, flags);
    FUZZ_CHECK(whole == expected, icv_fuzz::report(text, expected, "reference", whole, "one call"));

    icv_test::record split_handle(flags);
    icv_fuzz::must_open(split_handle);
    const icv_test::entry_point entry =
        c.gen.below(2) ? icv_test::general_road : icv_test::pair_road;
    const icv_test::outcome pieces = icv_test::convert_pieces(split_handle.cd(), text, c.gen,
                                                              c.max_piece, c.max_room, true, entry);
    FUZZ_CHECK(pieces == whole, icv_fuzz::report(text, whole, "one call", pieces, "in pieces"));
    return 0;
}
