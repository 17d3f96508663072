// The bridge's step function from the framework's UCS-4 to GB2312-ICV, the
// last step: the input in random pieces with random room (characters cut
// anywhere, kept in the state or left in the input) gives what one call with
// room to spare gives.
#include <cstdint>

#include "gconv_step_driver.h"

namespace {

// Three fuzz bytes make one character: ASCII, a CJK ideograph (GB2312 has
// about a third of them), a symbol, or any value at all, surrogates and
// beyond U+10FFFF included. A few bytes more may cut the last one.
std::string ucs4_of(std::string_view bytes, unsigned cut) {
    std::string text;
    for (std::size_t i = 0; i + 3 <= bytes.size(); i += 3) {
        const auto b0 = static_cast<uint8_t>(bytes[i]);
        const uint32_t low = static_cast<uint32_t>(static_cast<uint8_t>(bytes[i + 1])) << 8 |
                             static_cast<uint8_t>(bytes[i + 2]);
        uint32_t c = 0;
        switch (b0 & 3) {
            case 0:
                c = low & 0x7F;
                break;
            case 1:
                c = 0x4E00 + low % 0x51A6;
                break;
            case 2:
                c = 0x2000 + low % 0x1100;
                break;
            default:
                c = (static_cast<uint32_t>(b0) << 14 | low) % 0x120000;
                break;
        }
        char raw[4];
        std::memcpy(raw, &c, sizeof raw);
        text.append(raw, sizeof raw);
    }
    if (cut % 4 != 0 && !text.empty()) text.resize(text.size() - 4 + cut % 4);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static icv_fuzz::step_driver reverse("INTERNAL", "GB2312-ICV//");
    if (!reverse.ok()) std::abort();
    icv_fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    const uint8_t sizes = in.byte();
    icv_test::rng gen(in.word());
    const std::string text = ucs4_of(in.rest(), mode >> 4);
    icv_fuzz::step_choices c{false, (mode & 2) != 0, (mode & 4) != 0, nullptr, 0, 0};
    const icv_fuzz::step_run whole = reverse.run(text, c);
    c.gen = &gen;
    c.max_piece = 1 + (sizes & 15u) * 3;
    c.max_room = 1 + (sizes >> 4);
    const icv_fuzz::step_run split = reverse.run(text, c);
    icv_fuzz::expect_same_run(whole, split, c.ignore);
    return 0;
}
