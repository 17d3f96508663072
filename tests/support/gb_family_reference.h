// The references of the pairs of GBK and GB18030: the C library's GBK and
// GB18030 converters (iconv(3)), with the module's rules laid over them where
// they are deliberately different:
//  - the listed cells (support/gb_family_cells.h): the module's answer in
//    place of the C library's;
//  - where an illegal sequence ends, by the family's rule: an ASCII byte that
//    breaks a two-byte code is read again, a non-ASCII one belongs to the
//    sequence; a byte that breaks a four-byte code leaves the first byte alone
//    and the bytes after it are read again; a well-formed code that the C
//    library refuses is one illegal sequence of its length;
//  - the policies, which the C library does not have.
// The C library converts each stretch of well-formed codes between the
// listed cells and the broken sequences, and must stop only at a code.
#ifndef TEST_SUPPORT_GB_FAMILY_REFERENCE_H
#define TEST_SUPPORT_GB_FAMILY_REFERENCE_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "gb2312_reference.h"
#include "gb_family_cells.h"
#include "generic_iconv.h"
#include "outside_converters.h"
#include "stream_driver.h"
#include "utf8_reference.h"

namespace icv_test {

// One encoding of the family, as its modules and the C library name it.
struct family_encoding {
    const char *library;  // the C library's name
    const char *decoder;  // the module from it to UTF-8
    const char *encoder;  // the module from UTF-8 to it
    bool four_byte;       // GB18030: four-byte codes, and 0x80 is no character
    const char *substitute;
};

inline constexpr family_encoding GBK_ENCODING = {"GBK", "GBK%UTF-8", "UTF-8%GBK", false, "?"};
inline constexpr family_encoding GB18030_ENCODING = {"GB18030", "GB18030%UTF-8", "UTF-8%GB18030",
                                                     true, "\x84\x31\xA4\x37"};

// What starts at `at` by the family's rule: a well-formed code (`code`, with
// or without a character), a code cut off by the end of the input (`cut`),
// or an illegal sequence of `span` bytes.
struct family_token {
    size_t span;
    bool code;
    bool cut;
};

inline family_token family_token_at(const family_encoding &enc, std::string_view in, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(in[at + i]); };
    const auto lead = [](unsigned b) { return b >= 0x81 && b <= 0xFE; };
    const auto digit = [](unsigned b) { return b >= 0x30 && b <= 0x39; };
    const size_t left = in.size() - at;
    const unsigned b0 = byte(0);
    if (b0 < 0x80 || (b0 == 0x80 && !enc.four_byte)) return {1, true, false};
    if (!lead(b0)) return {1, false, false};
    if (left < 2) return {0, false, true};
    const unsigned b1 = byte(1);
    if ((b1 >= 0x40 && b1 <= 0x7E) || (b1 >= 0x80 && b1 <= 0xFE)) return {2, true, false};
    if (!enc.four_byte || !digit(b1)) return {b1 < 0x80 ? 1u : 2u, false, false};
    if (left < 3) return {0, false, true};
    if (!lead(byte(2))) return {1, false, false};
    if (left < 4) return {0, false, true};
    if (!digit(byte(3))) return {1, false, false};
    return {4, true, false};
}

inline uint32_t packed_code(std::string_view code) {
    uint32_t value = 0;
    for (const unsigned char b : code) value = value << 8 | b;
    return value;
}

// The module's answer for the code of `span` bytes at `at`, where the code
// is a listed cell of the decoder; nullptr where it is not one.
inline const family_cell *listed_code(const family_encoding &enc, std::string_view code,
                                      cell_key *answer) {
    uint32_t index = 0;
    const family_cell *cell =
        family_cell_of(enc.decoder, {static_cast<int>(code.size()), packed_code(code)}, &index);
    if (cell != nullptr) *answer = key_after(cell->module, index);
    return cell;
}

// The policy for the illegal sequence `bytes`, written to `r` with
// `substitute` for substitution; false when the conversion stops there.
inline bool illegal_under_policy(outcome &r, int flags, std::string_view bytes,
                                 std::string_view substitute) {
    if (flags & FLAG_ILSEQ_DROP) return true;
    if (flags & FLAG_ILSEQ_SUBST) {
        r.out += substitute;
        return true;
    }
    if (flags & FLAG_ILSEQ_HEX) {
        r.out += hex_escape(bytes);
        return true;
    }
    r.err = EILSEQ;
    return false;
}

// The end of the stretch of unlisted well-formed codes that starts at `pos`.
inline size_t stretch_end(const family_encoding &enc, std::string_view in, size_t pos) {
    cell_key answer{};
    while (pos < in.size()) {
        const family_token t = family_token_at(enc, in, pos);
        if (!t.code || listed_code(enc, in.substr(pos, t.span), &answer) != nullptr) break;
        pos += t.span;
    }
    return pos;
}

// What the decoder of `enc` must produce for `in` with `flags`, as a stream:
// one call with ample room, then a flush.
inline outcome family_decode_reference(const family_encoding &enc, std::string_view in, int flags) {
    static thread_local iconv3 gbk("UTF-8", "GBK"), gb18030("UTF-8", "GB18030");
    iconv3 &library = enc.four_byte ? gb18030 : gbk;
    if (!library.ok()) throw std::runtime_error(std::string("the C library has no ") + enc.library);
    outcome r;
    size_t pos = 0;
    while (pos < in.size()) {
        const size_t end = stretch_end(enc, in, pos);
        if (end > pos) {
            const iconv3_call run = library.call(in.substr(pos, end - pos));
            r.out += run.out;
            if (run.err == 0) {
                pos = end;
                continue;
            }
            const size_t at = pos + run.consumed;
            if (run.err != EILSEQ || stretch_end(enc, in.substr(0, at), pos) != at)
                throw std::runtime_error("the C library's " + std::string(enc.library) +
                                         " stops within a code: [" + to_hex(in.substr(pos)) +
                                         "] at " + std::to_string(at - pos));
            pos = at;  // a code without a character
        }
        const family_token t = family_token_at(enc, in, pos);
        cell_key answer{};
        if (t.cut) {
            r.err = EINVAL;
            break;
        }
        if (t.code && listed_code(enc, in.substr(pos, t.span), &answer) != nullptr &&
            answer.length == 0) {
            r.out += utf8_form(answer.value);
        } else if (!illegal_under_policy(r, flags, in.substr(pos, t.span), "\xEF\xBF\xBD")) {
            break;
        }
        pos += t.span;
    }
    r.consumed = pos;
    return r;
}

// What the C library writes for one value: its bytes, or the error.
inline iconv3_call library_code_of(const family_encoding &enc, unsigned int v) {
    static thread_local iconv3 gbk("GBK", "UTF-8"), gb18030("GB18030", "UTF-8");
    iconv3 &library = enc.four_byte ? gb18030 : gbk;
    if (!library.ok()) throw std::runtime_error(std::string("the C library has no ") + enc.library);
    return library.call(utf8_form(v));
}

// The encoder's code of a value: the listed cell's, else the C library's
// (empty: none, which is also what the C library writing nothing means).
inline std::string family_code(const family_encoding &enc, unsigned int v) {
    uint32_t index = 0;
    if (const family_cell *cell = family_cell_of(enc.encoder, {0, v}, &index)) {
        const cell_key code = key_after(cell->module, index);
        return code.length > 0 ? packed_bytes(code.value, code.length) : std::string();
    }
    const iconv3_call c = library_code_of(enc, v);
    return c.err == 0 ? c.out : std::string();
}

// The code of every value of the BMP, computed once for each encoding.
template <const family_encoding &Enc>
std::string family_code_cached(unsigned int v) {
    static const std::vector<std::string> bmp = [] {
        std::vector<std::string> codes(0x10000);
        for (unsigned int u = 1; u < codes.size(); ++u)
            if (u < 0xD800 || u > 0xDFFF) codes[u] = family_code(Enc, u);
        return codes;
    }();
    return v < 0x10000 ? bmp[v] : family_code(Enc, v);
}

inline constexpr utf8_input_target GBK_TARGET = {family_code_cached<GBK_ENCODING>,
                                                 GBK_ENCODING.substitute};
inline constexpr utf8_input_target GB18030_TARGET = {family_code_cached<GB18030_ENCODING>,
                                                     GB18030_ENCODING.substitute};

// The characters of text in the family's encoding, made of well-formed codes;
// -1 when `s` is not made of them.
inline long family_characters(const family_encoding &enc, std::string_view s) {
    long characters = 0;
    for (size_t at = 0; at < s.size(); ++characters) {
        const family_token t = family_token_at(enc, s, at);
        if (!t.code) return -1;
        at += t.span;
    }
    return characters;
}

}  // namespace icv_test

#endif
