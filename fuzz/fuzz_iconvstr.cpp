// Whole-string conversion with any option word, any output room and any
// input: the result follows the calling convention, the caller's counts stay
// within their bounds, and a run with too little room writes a prefix of the
// run with ample room and consumes exactly the input of that prefix.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz_support.h"

namespace {

struct string_run {
    icv_test::outcome result;
    size_t ret;
};

string_run convert_string(const char *src, size_t src_size, size_t room, int options) {
    auto dst = std::make_unique<char[]>(room);
    size_t src_len = src_size;
    size_t dst_len = room;
    errno = 0;
    const size_t ret = _icv_iconvstr(src, &src_len, dst.get(), &dst_len, options);
    string_run run{{}, ret};
    run.result.err = ret == icv_test::CALL_FAILED ? errno : 0;
    FUZZ_CHECK(src_len <= src_size && dst_len <= room, "counts grew");
    run.result.out.assign(dst.get(), room - dst_len);
    run.result.consumed = src_size - src_len;
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    icv_fuzz::input in(data, size);
    const auto options = static_cast<int>(static_cast<uint32_t>(in.word()));
    const uint8_t room_byte = in.byte();
    const bool null_source = (room_byte & 0x80) != 0 && (room_byte & 0x7F) == 0x7F;
    const std::string_view text = in.rest();
    auto src = icv_test::exact_copy(text);

    const string_run ample = convert_string(null_source ? nullptr : src.get(), text.size(),
                                            text.size() * 3 + 3, options);
    const icv_test::outcome &full = ample.result;
    FUZZ_CHECK(ample.ret == 0 || ample.ret == icv_test::CALL_FAILED,
               "result " + std::to_string(ample.ret));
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
    FUZZ_CHECK(icv_fuzz::well_formed_utf8(full.out),
               "ill-formed output: " + icv_test::describe(full));

    // More room than the text needs: the same as ample room.
    const string_run roomy = convert_string(src.get(), text.size(), full.out.size() + 1, options);
    FUZZ_CHECK(roomy.result == full, icv_fuzz::report(text, full, "ample", roomy.result, "roomy"));

    // Room up to exactly what the text needs: the same, or E2BIG with a prefix
    // written (the loop does not look ahead, so a full output with input left
    // is E2BIG even when that input would write nothing).
    const size_t room = (room_byte & 0x7F) % (full.out.size() + 1);
    const string_run tight = convert_string(src.get(), text.size(), room, options);
    const icv_test::outcome &part = tight.result;
    if (part.err != E2BIG) {
        FUZZ_CHECK(part == full, icv_fuzz::report(text, full, "ample", part, "tight"));
        return 0;
    }
    FUZZ_CHECK(full.out.compare(0, part.out.size(), part.out) == 0,
               icv_fuzz::report(text, full, "ample", part, "tight"));
    // The input consumed converts, on its own, to exactly what was written.
    auto prefix_src = icv_test::exact_copy(text.substr(0, part.consumed));
    const string_run prefix =
        convert_string(prefix_src.get(), part.consumed, part.consumed * 3 + 3, options);
    FUZZ_CHECK(prefix.result.out == part.out,
               icv_fuzz::report(text, part, "tight", prefix.result, "its input alone"));
    return 0;
}
