// Whole-string conversion with any option word, any output room and any
// input: the result follows the calling convention, the caller's counts stay
// within their bounds, and a run with too little room writes a prefix of the
// run with ample room and consumes exactly the input of that prefix.
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "utf8_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    icv_fuzz::input in(data, size);
    const auto options = static_cast<int>(static_cast<uint32_t>(in.word()));
    const uint8_t room_byte = in.byte();
    const bool null_source = (room_byte & 0x80) != 0 && (room_byte & 0x7F) == 0x7F;
    const std::string_view text = in.rest();

    const icv_test::call_result ample =
        icv_test::convert_string(text, text.size() * 3 + 3, options, null_source);
    // A result other than 0 and -1, or counts that grew, break the convention.
    FUZZ_CHECK(ample.err != icv_test::BROKEN_CONTRACT, "result " + std::to_string(ample.ret));
    const icv_test::outcome full = icv_test::ended(ample);
    FUZZ_CHECK(full.err == 0 || full.err == EILSEQ || full.err == EINVAL,
               "ample room: " + icv_test::describe(full));
    if (null_source) {
        FUZZ_CHECK(full.err == 0 && full.out.empty() && full.consumed == 0,
                   "a null source converted something: " + icv_test::describe(full));
        return 0;
    }
    if (options & FLAG_ILSEQ_SUBST) {
        FUZZ_CHECK(full.err == 0,
                   "substitution let illegal input through: " + icv_test::describe(full));
    }
    FUZZ_CHECK(icv_test::well_formed_utf8(full.out),
               "ill-formed output: " + icv_test::describe(full));

    // More room than the text needs: the same as ample room.
    const icv_test::outcome roomy =
        icv_test::ended(icv_test::convert_string(text, full.out.size() + 1, options));
    FUZZ_CHECK(roomy == full, icv_fuzz::report(text, full, "ample", roomy, "roomy"));

    // Room up to exactly what the text needs: the same, or E2BIG with a prefix
    // written (the loop does not look ahead, so a full output with input left
    // is E2BIG even when that input would write nothing).
    const size_t room = (room_byte & 0x7F) % (full.out.size() + 1);
    const icv_test::outcome part = icv_test::ended(icv_test::convert_string(text, room, options));
    if (part.err != E2BIG) {
        FUZZ_CHECK(part == full, icv_fuzz::report(text, full, "ample", part, "tight"));
        return 0;
    }
    FUZZ_CHECK(full.out.compare(0, part.out.size(), part.out) == 0,
               icv_fuzz::report(text, full, "ample", part, "tight"));
    // The input consumed converts, on its own, to exactly what was written.
    const icv_test::outcome prefix = icv_test::ended(
        icv_test::convert_string(text.substr(0, part.consumed), part.consumed * 3 + 3, options));
    FUZZ_CHECK(prefix.out == part.out,
               icv_fuzz::report(text, part, "tight", prefix, "its input alone"));
    return 0;
}
