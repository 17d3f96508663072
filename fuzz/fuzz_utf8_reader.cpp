// The UTF-8 descriptor's reader, directly and through the engine. A read
// never reaches past the bytes it is given and reports what its form says;
// UTF-8 to GB2312 gives the same in one call and in pieces, for every
// unconvertible-character policy; and the module's GB2312 output reads back,
// through the UTF-8 reader and the GB2312 writer, as exactly the GB2312 input
// that produced it.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "GB2312.h"
#include "UTF-8.h"
#include "fuzz_support.h"

namespace {

// The length of the form of a scalar value that a first byte starts, 0 for
// none.
size_t form_length(unsigned char b) {
    if (b < 0x80) return 1;
    if (b < 0xC2) return 0;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF5) return 4;
    return 0;
}

void read_directly(std::string_view bytes) {
    auto s = icv_test::exact_copy(bytes);
    conv_state st{};
    unsigned inc = 0x5A5A5A5A;
    const size_t n = utf8_desc.read_char(&st, reinterpret_cast<const unsigned char *>(s.get()),
                                         bytes.size(), &inc);
    const size_t form = form_length(static_cast<unsigned char>(bytes[0]));
    const std::string context = "bytes [" + icv_test::to_hex(bytes.substr(0, 6)) + "] read " +
                                std::to_string(n) + " errno " + std::to_string(st._errno);
    FUZZ_CHECK(n <= bytes.size(), context);
    if (st._errno == 0) {
        FUZZ_CHECK(n == form && form != 0, context);
        unsigned char out[6];
        const int written = utf8_desc.output_char(&st, inc, out, sizeof out);
        // Only shortest forms of scalar values are read: the value's form is
        // the bytes read.
        FUZZ_CHECK(inc <= 0x10FFFF && (inc < 0xD800 || inc > 0xDFFF), context);
        FUZZ_CHECK(static_cast<size_t>(written) == n && std::memcmp(out, s.get(), n) == 0, context);
        return;
    }
    FUZZ_CHECK(inc == 0x5A5A5A5A, context + ": a failed read stored a code");
    if (st._errno == EINVAL) {
        FUZZ_CHECK(n == 0 && form > bytes.size(), context);
    } else {
        // Illegal input is at most the bytes before the one that broke the form.
        FUZZ_CHECK(st._errno == EILSEQ && n >= 1 && (form == 0 ? n == 1 : n < form), context);
    }
}

constexpr int NONID_POLICIES[] = {0,
                                  FLAG_NONID_DROP,
                                  FLAG_NONID_HEX,
                                  FLAG_NONID_TRANSLIT,
                                  FLAG_ILSEQ_HEX | FLAG_NONID_HEX,
                                  FLAG_ILSEQ_SUBST};

void utf8_to_gb2312(std::string_view bytes, int flags, icv_test::rng &gen) {
    icv_test::record once(&utf8_desc, &gb2312_desc, flags);
    icv_fuzz::must_open(once);
    const icv_test::outcome whole = icv_test::convert_whole(once.cd(), bytes);
    FUZZ_CHECK(whole.err == 0 || whole.err == EILSEQ || whole.err == EINVAL,
               "one call: " + icv_test::describe(whole));
    icv_test::record split(&utf8_desc, &gb2312_desc, flags);
    icv_fuzz::must_open(split);
    const icv_test::outcome pieces = icv_test::convert_pieces(split.cd(), bytes, gen, 7, 9);
    FUZZ_CHECK(pieces == whole, icv_fuzz::report(bytes, whole, "one call", pieces, "pieces"));
}

void round_trip(std::string_view gb2312) {
    icv_test::record forward(0);
    icv_fuzz::must_open(forward);
    const icv_test::outcome utf8 = icv_test::convert_whole(forward.cd(), gb2312);
    icv_test::record backward(&utf8_desc, &gb2312_desc, 0);
    icv_fuzz::must_open(backward);
    const icv_test::call_result back =
        icv_test::convert(backward.cd(), utf8.out, utf8.out.size() + 1);
    FUZZ_CHECK(back.ret == 0 && back.consumed == utf8.out.size() &&
                   back.out == gb2312.substr(0, utf8.consumed),
               "GB2312 [" + icv_test::to_hex(gb2312.substr(0, utf8.consumed)) + "] came back as [" +
                   icv_test::to_hex(back.out) + "] result " + std::to_string(back.ret));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    icv_fuzz::input in(data, size);
    const uint8_t policy = in.byte();
    icv_test::rng gen(in.word());
    const std::string_view bytes = in.rest();
    for (size_t at = 0; at < bytes.size(); ++at) read_directly(bytes.substr(at, 7));
    utf8_to_gb2312(bytes, NONID_POLICIES[policy % std::size(NONID_POLICIES)], gen);
    round_trip(bytes);
    return 0;
}
