// The readers and writers of GBK and GB18030, directly and through the
// engine; the pairs' streams against their references are targets of
// fuzz_stream.cpp (fuzz_gbk_stream, ...).
//  - Each reader, read at every offset: it never reaches past the bytes it is
//    given, a character's code is its bytes (written back, they are the bytes
//    read), a cut code is EINVAL with nothing read, and an illegal sequence
//    is one to four bytes (two in GBK) and stores no code.
//  - What one direction writes, the other reads back and writes again as it
//    was: the input decoded from each encoding encodes to bytes that decode
//    to the same text, and the input read as UTF-8 and encoded decodes to
//    text that encodes to the same bytes.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "GB18030.h"
#include "GBK.h"
#include "UTF-8.h"
#include "fuzz_support.h"

namespace {

void read_directly(const encoding_desc &desc, size_t longest, std::string_view bytes) {
    auto s = icv_test::exact_copy(bytes);
    conv_state st{};
    unsigned inc = 0x5A5A5A5A;
    const size_t n =
        desc.read_char(&st, reinterpret_cast<const unsigned char *>(s.get()), bytes.size(), &inc);
    const std::string context = "bytes [" + icv_test::to_hex(bytes.substr(0, longest)) + "] read " +
                                std::to_string(n) + " errno " + std::to_string(st._errno);
    FUZZ_CHECK(n <= bytes.size(), context);
    if (st._errno == 0) {
        FUZZ_CHECK(n == 1 || n == 2 || (n == 4 && longest == 4), context);
        unsigned char out[4];
        const int written = desc.output_char(&st, inc, out, sizeof out);
        FUZZ_CHECK(static_cast<size_t>(written) == n && std::memcmp(out, s.get(), n) == 0,
                   context + ": the code is not the bytes read");
        return;
    }
    FUZZ_CHECK(inc == 0x5A5A5A5A, context + ": a failed read stored a code");
    if (st._errno == EINVAL) {
        FUZZ_CHECK(n == 0 && bytes.size() < longest, context);
    } else {
        FUZZ_CHECK(st._errno == EILSEQ && n >= 1 && n <= longest, context);
    }
}

// Converts with the engine's general road between two descriptors, no flags.
icv_test::outcome engine_convert(const encoding_desc &from, const encoding_desc &to,
                                 std::string_view text) {
    icv_test::record rec(&from, &to, 0);
    icv_fuzz::must_open(rec);
    return icv_test::convert_whole(rec.cd(), text);
}

// Text written in one encoding goes to the other and back unchanged: `out`,
// in `written_in`, converted to `other` and back is `out` again.
void comes_back(const encoding_desc &written_in, const encoding_desc &other, std::string_view out) {
    const icv_test::outcome there = engine_convert(written_in, other, out);
    FUZZ_CHECK(there.err == 0 && there.consumed == out.size(),
               "what was written does not convert back: " + icv_test::describe(there));
    const icv_test::outcome again = engine_convert(other, written_in, there.out);
    FUZZ_CHECK(again.err == 0 && again.out == out,
               "written [" + icv_test::to_hex(out) + "] came back as " + icv_test::describe(again));
}

// The checks of one encoding, whose longest code is `longest` bytes.
void fuzz_encoding(const encoding_desc &desc, size_t longest, std::string_view text) {
    for (size_t at = 0; at < text.size(); ++at)
        read_directly(desc, longest, text.substr(at, longest));
    comes_back(utf8_desc, desc, engine_convert(desc, utf8_desc, text).out);
    comes_back(desc, utf8_desc, engine_convert(utf8_desc, desc, text).out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    fuzz_encoding(gbk_desc, 2, text);
    fuzz_encoding(gb18030_desc, 4, text);
    return 0;
}
