// The reference for the reverse conversion (UTF-8 to GB2312): the C library's
// own UTF-8 to EUC-CN converter (iconv(3)) for the code of every character,
// with the module's rules laid over it where they are deliberately different:
//  - the seven deliberate cells (support/gb2312_cells.h): U+00B7 and U+2014
//    are A1A4 and A1AA here, and U+E810-U+E814 are D7FA-D7FE, which the C
//    library leaves out (the C library's U+30FB and U+2015 of A1A4 and A1AA
//    go to those cells here too, one way: ONE_WAY_FALLBACKS);
//  - a character without a code is no error: it gets the policy for
//    unconvertible characters (substitution "?" by default);
//  - illegal UTF-8 gets the illegal-input policies, and its span is the
//    longest start of a form that could still be completed (the byte that
//    breaks it is read again), decoded here independently of the module.
#ifndef TEST_SUPPORT_UTF8_REFERENCE_H
#define TEST_SUPPORT_UTF8_REFERENCE_H

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gb2312_cells.h"
#include "generic_iconv.h"
#include "iconv_handle.h"
#include "stream_driver.h"

namespace icv_test {

// The UTF-8 form of a scalar value.
inline std::string utf8_form(unsigned int v) {
    std::string s;
    if (v < 0x80) {
        s += static_cast<char>(v);
    } else if (v < 0x800) {
        s += static_cast<char>(0xC0 | (v >> 6));
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
        s += static_cast<char>(0xE0 | (v >> 12));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (v >> 18));
        s += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (v & 0x3F));
    }
    return s;
}

// One step of decoding UTF-8 at `at`: the span of a scalar value's shortest
// form and its value, or the span of illegal input (cut: a form that the end
// of the input cuts off, with 0 bytes).
struct decoded {
    size_t span;
    unsigned int value;
    bool illegal;
    bool cut;
};

inline decoded decode_utf8_at(std::string_view in, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(in[at + i]); };
    const unsigned b0 = byte(0);
    if (b0 < 0x80) return {1, b0, false, false};
    size_t n = 0;
    unsigned value = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2, value = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3, value = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4, value = b0 & 0x07;
    } else {
        return {1, 0, true, false};
    }
    for (size_t i = 1; i < n; ++i) {
        if (at + i >= in.size()) return {0, 0, true, true};
        const unsigned b = byte(i);
        if ((b & 0xC0) != 0x80) return {i, 0, true, false};
        value = value << 6 | (b & 0x3F);
        // Decided as soon as the second byte is seen: too short, a
        // surrogate, or beyond U+10FFFF.
        if (i == 1) {
            const unsigned top = value << (6 * (n - 2));
            const unsigned least = n == 3 ? 0x800 : 0x10000;
            const bool bad = (n > 2 && (top | ((1u << (6 * (n - 2))) - 1)) < least) ||
                             (n == 3 && top >= 0xD800 && top <= 0xDFFF) ||
                             (n == 4 && top > 0x10FFFF);
            if (bad) return {1, 0, true, false};
        }
    }
    return {n, value, false, false};
}

// The characters of well-formed UTF-8 of values up to U+10FFFF, surrogates
// excluded; -1 when `s` is not such UTF-8.
inline long utf8_characters(std::string_view s) {
    long characters = 0;
    for (size_t at = 0; at < s.size(); ++characters) {
        const decoded d = decode_utf8_at(s, at);
        if (d.illegal) return -1;
        at += d.span;
    }
    return characters;
}

inline bool well_formed_utf8(std::string_view s) { return utf8_characters(s) >= 0; }

// How the module and the C library differ on one value, where they do: the
// GB2312 bytes each writes for it (empty: none). The seven deliberate cells
// (support/gb2312_cells.h) give seven values, each cell's own value, which
// the module writes as the cell and the C library has no code for. The C
// library's values of A1A4 and A1AA are no difference: the module's one-way
// fallbacks write the same cells for them.
struct documented_value {
    bool documented;
    std::string module_gb2312;
    std::string library_gb2312;
};

inline documented_value documented(unsigned int v) {
    for (const deliberate_cell &cell : DELIBERATE_CELLS) {
        const std::string bytes{static_cast<char>(cell.lead), static_cast<char>(cell.trail)};
        if (v == cell.ucs4) return {true, bytes, ""};
    }
    return {false, "", ""};
}

inline constexpr size_t DOCUMENTED_VALUE_COUNT = 7;

// What the C library writes for one character: its bytes, or the error.
struct library_code {
    std::string out;
    int err;
};

class library_encoder {
  public:
    library_encoder() {
        if (!library_.ok()) throw std::runtime_error("the C library has no EUC-CN converter");
    }

    library_code encode(unsigned int v) {
        iconv(library_.cd(), nullptr, nullptr, nullptr, nullptr);
        std::string in = utf8_form(v);
        char out[8];
        char *ip = in.data();
        size_t left = in.size();
        char *op = out;
        size_t room = sizeof out;
        errno = 0;
        const size_t ret = iconv(library_.cd(), &ip, &left, &op, &room);
        return {std::string(out, sizeof out - room), ret == static_cast<size_t>(-1) ? errno : 0};
    }

  private:
    iconv_handle library_{"EUC-CN", "UTF-8"};
};

// The module's GB2312 code of every value of the BMP, from the C library's
// codes and the documented values; empty where there is none.
inline const std::vector<std::string> &reference_codes() {
    static const std::vector<std::string> codes = [] {
        library_encoder library;
        std::vector<std::string> all(0x10000);
        for (unsigned int v = 0; v < all.size(); ++v) {
            if (v >= 0xD800 && v <= 0xDFFF) continue;
            const library_code c = library.encode(v);
            if (c.err == 0) all[v] = c.out;
        }
        for (unsigned int v = 0; v < all.size(); ++v) {
            const documented_value d = documented(v);
            if (d.documented) all[v] = d.module_gb2312;
        }
        return all;
    }();
    return codes;
}

inline std::string escape_bytes(const char *prefix, std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += prefix;
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// A target of UTF-8 input: the code of a value (empty: the target lacks
// it), and what substitutes illegal input and characters the target lacks.
struct utf8_input_target {
    std::string (*code)(unsigned int v);
    const char *substitute;
};

inline std::string gb2312_code(unsigned int v) {
    return v < 0x10000 ? reference_codes()[v] : std::string();
}

inline constexpr utf8_input_target GB2312_TARGET = {gb2312_code, "?"};
inline constexpr utf8_input_target UTF8_TARGET = {utf8_form, "\xEF\xBF\xBD"};

// What the module must produce for UTF-8 input with `flags` to `target`, as
// a stream: one call with ample room, then a flush. `irreversible` receives
// the count of input bytes of unconvertible characters.
inline outcome reference_from_utf8(std::string_view in, int flags, const utf8_input_target &target,
                                   size_t *irreversible = nullptr) {
    outcome r;
    size_t pos = 0;
    size_t unconvertible = 0;
    while (pos < in.size()) {
        const decoded d = decode_utf8_at(in, pos);
        if (d.illegal) {
            const size_t span = d.cut ? 0 : d.span;
            if (d.cut || !(flags & (FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX))) {
                r.err = d.cut ? EINVAL : EILSEQ;
                break;
            }
            if (flags & FLAG_ILSEQ_DROP) {
            } else if (flags & FLAG_ILSEQ_SUBST) {
                r.out += target.substitute;
            } else {
                r.out += escape_bytes("IL--", in.substr(pos, span));
            }
            pos += span;
            continue;
        }
        const std::string code = d.value == 0 ? std::string() : target.code(d.value);
        if (d.value == 0) {
            r.out += '\0';
        } else if (!code.empty()) {
            r.out += code;
        } else if (!(flags & (FLAG_NONID_DROP | FLAG_NONID_HEX)) && (flags & FLAG_NONID_STOP)) {
            r.err = EILSEQ;  // no transliteration library in the tests either
            break;
        } else {
            unconvertible += d.span;
            if (flags & FLAG_NONID_DROP) {
            } else if (flags & FLAG_NONID_HEX) {
                r.out += escape_bytes("NI--", in.substr(pos, d.span));
            } else {
                r.out += target.substitute;  // no transliteration library in the tests
            }
        }
        pos += d.span;
    }
    r.consumed = pos;
    if (irreversible != nullptr) *irreversible = unconvertible;
    return r;
}

// The reference for UTF-8 to GB2312.
inline outcome reference_encode(std::string_view in, int flags, size_t *irreversible = nullptr) {
    return reference_from_utf8(in, flags, GB2312_TARGET, irreversible);
}

// Seeded random UTF-8 streams: ASCII, characters with a GB2312 code (hanzi,
// symbols, the documented values), characters without one (in the BMP and
// beyond), illegal input of every kind, NULs, and a form cut off at the end.
inline std::string random_utf8_stream(rng &gen, size_t tokens) {
    static constexpr unsigned int coded[] = {0x554A, 0x3000, 0x00B7, 0x2014, 0xE810,
                                             0xE814, 0xFF21, 0x9F44, 0x0101, 0x0401,
                                             0x03B1, 0x2460, 0x30FB, 0x2015};
    static constexpr unsigned int uncoded[] = {0x0080, 0x00C0,  0x20AC,  0x2013,   0xFFFD,
                                               0xAC00, 0x10000, 0x1F600, 0x10FFFF, 0xE815};
    static constexpr const char *illegal[] = {
        "\x80",         "\xBF",         "\xC0\x80",     "\xC1\xBF", "\xE0\x80\xAF",
        "\xED\xA0\x80", "\xF4\x90\x80", "\xF5\x80",     "\xF8\x88", "\xFE",
        "\xFF",         "\xE5\x41",     "\xE5\x95\x41", "\xC2",     "\xF0\x9F\x98"};
    std::string s;
    for (size_t i = 0; i < tokens; ++i) {
        switch (gen.below(12)) {
            case 0:
            case 1:
            case 2:
                s += static_cast<char>(0x20 + gen.below(0x5F));
                break;
            case 3:
                s += gen.below(4) == 0 ? '\0' : static_cast<char>(1 + gen.below(0x1F));
                break;
            case 4:
            case 5:
            case 6:
                s += utf8_form(0x4E00 + static_cast<unsigned>(gen.below(0x9FA5 - 0x4E00)));
                break;
            case 7:
            case 8:
                s += utf8_form(coded[gen.below(std::size(coded))]);
                break;
            case 9:
                s += utf8_form(uncoded[gen.below(std::size(uncoded))]);
                break;
            case 10:
                s += illegal[gen.below(std::size(illegal))];
                break;
            default: {
                // A random value of the BMP outside the surrogates.
                unsigned v = static_cast<unsigned>(gen.below(0xF800));
                if (v >= 0xD800) v += 0x800;
                s += utf8_form(v);
            }
        }
    }
    if (gen.below(8) == 0) s += "\xE5\x95";  // a form cut off at the end
    return s;
}

}  // namespace icv_test

#endif
