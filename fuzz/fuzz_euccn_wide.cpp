// The EUC-CN wide-character converters of the zh_CN.EUC locale and the
// GB2312 descriptor's wide-character side. Bytes to a wide character and back
// give the same bytes; a wide character that converts to bytes comes back as
// its canonical form; GB2312 bytes written as wide characters by the engine
// read back, through the engine again, as the same bytes, in one call or in
// pieces.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "GB2312.h"
#include "UTF-8.h"
#include "fuzz_support.h"
#include "zh_CN.EUC.h"

namespace {

constexpr uint32_t CODE_SET_BITS = 0x30000000u;

void bytes_to_wide_and_back(std::string_view bytes) {
    auto s = icv_test::exact_copy(bytes);
    wchar_t wc = static_cast<wchar_t>(0x5A5A5A5A);
    const int n = __mbtowc_euc_euccn(nullptr, &wc, s.get(), bytes.size());
    FUZZ_CHECK(n >= -1 && n <= 2 && static_cast<size_t>(n < 0 ? 0 : n) <= bytes.size(),
               "mbtowc gave " + std::to_string(n));
    FUZZ_CHECK(__mbtowc_euc_euccn(nullptr, nullptr, s.get(), bytes.size()) == n,
               "measuring differs from converting");
    if (n < 0) {
        FUZZ_CHECK(wc == static_cast<wchar_t>(0x5A5A5A5A), "a failure stored a wide character");
        return;
    }
    const size_t length = n == 0 ? 1 : static_cast<size_t>(n);
    auto back = std::make_unique<char[]>(2);
    const int m = __wctomb_euc_euccn(nullptr, back.get(), wc);
    FUZZ_CHECK(m == static_cast<int>(length) && std::memcmp(back.get(), s.get(), length) == 0,
               "bytes [" + icv_test::to_hex(bytes.substr(0, length)) + "] came back as " +
                   std::to_string(m) + " bytes");
}

void wide_to_bytes_and_back(uint32_t w) {
    auto s = std::make_unique<char[]>(2);
    const int m = __wctomb_euc_euccn(nullptr, s.get(), static_cast<wchar_t>(w));
    FUZZ_CHECK(m >= -1 && m <= 2 && m != 0, "wctomb gave " + std::to_string(m));
    if (m < 0) return;
    wchar_t wc = 0;
    const int n = __mbtowc_euc_euccn(nullptr, &wc, s.get(), static_cast<size_t>(m));
    const uint32_t canonical = m == 1 ? w : CODE_SET_BITS | (w & 0x3FFF);
    FUZZ_CHECK((n == m || (w == 0 && n == 0)) && static_cast<uint32_t>(wc) == canonical,
               "wide character " + std::to_string(w) + " came back as " +
                   std::to_string(static_cast<uint32_t>(wc)));
}

// GB2312 bytes to wide characters and back, both through the engine with
// GB2312 on either side (so no mapping table is involved): the input read as
// far as it is well-formed comes back unchanged.
void through_the_descriptors(std::string_view bytes, icv_test::rng &gen) {
    icv_test::record to_wide(&gb2312_desc, &gb2312_desc, 0, {.to = true});
    icv_fuzz::must_open(to_wide);
    const icv_test::outcome wide = icv_test::convert_whole(to_wide.cd(), bytes);
    FUZZ_CHECK(wide.out.size() % 4 == 0 && wide.consumed <= bytes.size(),
               "to wide: " + icv_test::describe(wide));

    icv_test::record from_wide(&gb2312_desc, &gb2312_desc, 0, {.from = true});
    icv_fuzz::must_open(from_wide);
    const icv_test::outcome narrow = icv_test::convert_whole(from_wide.cd(), wide.out);
    FUZZ_CHECK(narrow.err == 0 && narrow.out == bytes.substr(0, wide.consumed),
               icv_fuzz::report(bytes, wide, "to wide", narrow, "back"));

    icv_test::record to_wide_split(&gb2312_desc, &gb2312_desc, 0, {.to = true});
    icv_fuzz::must_open(to_wide_split);
    const icv_test::outcome wide_pieces =
        icv_test::convert_pieces(to_wide_split.cd(), bytes, gen, 5, 9);
    FUZZ_CHECK(wide_pieces == wide,
               icv_fuzz::report(bytes, wide, "one call", wide_pieces, "pieces"));

    // Wide input of any bytes, to UTF-8: one call and pieces agree.
    icv_test::record any_wide(&gb2312_desc, &utf8_desc, FLAG_ILSEQ_HEX, {.from = true});
    icv_fuzz::must_open(any_wide);
    const icv_test::outcome utf8 = icv_test::convert_whole(any_wide.cd(), bytes);
    icv_test::record any_wide_split(&gb2312_desc, &utf8_desc, FLAG_ILSEQ_HEX, {.from = true});
    icv_fuzz::must_open(any_wide_split);
    const icv_test::outcome utf8_pieces =
        icv_test::convert_pieces(any_wide_split.cd(), bytes, gen, 9, 30);
    FUZZ_CHECK(utf8_pieces == utf8,
               icv_fuzz::report(bytes, utf8, "one call", utf8_pieces, "pieces"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    icv_fuzz::input in(data, size);
    icv_test::rng gen(in.word());
    const std::string_view bytes = in.rest();
    // The converter looks at two bytes at most; four leave it room to overreach.
    for (size_t at = 0; at < bytes.size(); ++at) bytes_to_wide_and_back(bytes.substr(at, 4));
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
        uint32_t w = 0;
        std::memcpy(&w, bytes.data() + at, 4);
        wide_to_bytes_and_back(w);
    }
    through_the_descriptors(bytes, gen);
    return 0;
}
