// The bridge's step functions to GB2312-ICV from the framework's UCS-4,
// UTF-8, and UTF-16 and UTF-32 in each byte order and with a byte-order
// mark, the last step: the input in random pieces with random room
// (characters cut anywhere, kept in the state or left in the input) gives
// what one call with room to spare gives.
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

// The side a step reads, and how a value is written there: what the side
// cannot hold (a surrogate in UTF-16 or UTF-8, a value beyond U+10FFFF) is
// written as it stands, illegal there.
struct source_form {
    const char *name;
    unsigned unit;  // 0 for the framework's UCS-4, 1 for UTF-8
    bool big;
};

constexpr bool machine_big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

constexpr source_form sources[] = {{"INTERNAL", 0, machine_big}, {"ISO-10646/UTF8/", 1, false},
                                   {"UTF-16//", 2, machine_big}, {"UTF-16LE//", 2, false},
                                   {"UTF-16BE//", 2, true},      {"UTF-32//", 4, machine_big},
                                   {"UTF-32LE//", 4, false},     {"UTF-32BE//", 4, true}};

void put_unit(std::string &s, uint32_t v, unsigned size, bool big) {
    for (unsigned i = 0; i < size; ++i)
        s += static_cast<char>(v >> (8 * (big ? size - 1 - i : i)) & 0xFF);
}

void put_value(std::string &s, const source_form &f, uint32_t c) {
    if (f.unit == 1) {
        const unsigned length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        static constexpr unsigned char marks[] = {0, 0, 0xC0, 0xE0, 0xF0};
        char form[4];
        for (unsigned i = length - 1; i > 0; --i, c >>= 6)
            form[i] = static_cast<char>(0x80 | (c & 0x3F));
        form[0] = static_cast<char>(marks[length] | c);
        s.append(form, length);
    } else if (f.unit == 4 || c < 0x10000) {
        put_unit(s, c, f.unit, f.big);
    } else {
        put_unit(s, 0xD800 + ((c - 0x10000) >> 10 & 0x3FF), 2, f.big);
        put_unit(s, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, f.big);
    }
}

// The UCS-4 text written in the form, cut as it was.
std::string text_in(const source_form &f, const std::string &ucs4, unsigned cut) {
    if (f.unit == 0) return ucs4;
    std::string s;
    for (std::size_t i = 0; i + 4 <= ucs4.size(); i += 4) {
        uint32_t c = 0;
        std::memcpy(&c, ucs4.data() + i, sizeof c);
        put_value(s, f, c);
    }
    if (cut % 4 != 0 && !s.empty()) s.resize(s.size() - 1);
    return s;
}

icv_fuzz::step_driver &driver_for(std::size_t form) {
    static icv_fuzz::step_driver drivers[] = {
        {sources[0].name, "GB2312-ICV//"}, {sources[1].name, "GB2312-ICV//"},
        {sources[2].name, "GB2312-ICV//"}, {sources[3].name, "GB2312-ICV//"},
        {sources[4].name, "GB2312-ICV//"}, {sources[5].name, "GB2312-ICV//"},
        {sources[6].name, "GB2312-ICV//"}, {sources[7].name, "GB2312-ICV//"}};
    static_assert(std::size(drivers) == std::size(sources));
    icv_fuzz::step_driver &d = drivers[form];
    if (!d.ok()) std::abort();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    icv_fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    const uint8_t sizes = in.byte();
    const uint64_t seed = in.word();
    icv_test::rng gen(seed);
    const std::size_t form = seed % std::size(sources);
    icv_fuzz::step_driver &reverse = driver_for(form);
    const std::string text = text_in(sources[form], ucs4_of(in.rest(), mode >> 4), mode >> 4);
    icv_fuzz::step_choices c{false, (mode & 2) != 0, (mode & 4) != 0, nullptr, 0, 0};
    const icv_fuzz::step_run whole = reverse.run(text, c);
    c.gen = &gen;
    c.max_piece = 1 + (sizes & 15u) * 3;
    c.max_room = 1 + (sizes >> 4);
    const icv_fuzz::step_run split = reverse.run(text, c);
    icv_fuzz::expect_same_run(whole, split, c.ignore);
    return 0;
}
