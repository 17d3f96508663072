// The reference conversion that the module is held against: the C library's
// own EUC-CN to UTF-8 converter (iconv(3); the 32-bit library in the m32
// build), with the module's rules laid over it where they are deliberately
// different:
//  - seven cells map otherwise than the published table the C library follows
//    (A1A4 and A1AA, and the private-use values of D7FA-D7FE);
//  - the C library takes 0x8E, 0x8F and 0xF8-0xFE for lead bytes, so alone at
//    the end of the input it reports a cut character where the module sees a
//    byte that cannot start one;
//  - the illegal-input policies (drop, substitute, hex escape) and the rules of
//    whole-string conversion, which the C library does not have. The span of an
//    illegal sequence is the module's: a lead byte 0xA1-0xF7 takes the byte
//    after it along when that byte is above ASCII; an ASCII byte is never
//    taken, and any other byte stands alone.
// Where the C library stops is where the module must stop.
#ifndef TEST_SUPPORT_GB2312_REFERENCE_H
#define TEST_SUPPORT_GB2312_REFERENCE_H

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "gb2312_cells.h"
#include "generic_iconv.h"
#include "outside_converters.h"
#include "stream_driver.h"

namespace icv_test {

inline bool is_lead_byte(unsigned char b) { return b >= 0xA1 && b <= 0xF7; }

// The bytes of the illegal sequence that starts at `at` (a byte follows it).
inline size_t illegal_span(std::string_view in, size_t at) {
    const bool takes_next = is_lead_byte(static_cast<unsigned char>(in[at])) &&
                            static_cast<unsigned char>(in[at + 1]) >= 0x80;
    return takes_next ? 2 : 1;
}

// The characters of EUC-CN made of ASCII and codes of a lead byte and a
// trail byte; -1 when `s` is not such EUC-CN.
inline long euccn_characters(std::string_view s) {
    const auto in_range = [](char c, unsigned low, unsigned high) {
        const auto b = static_cast<unsigned char>(c);
        return b >= low && b <= high;
    };
    long characters = 0;
    for (size_t at = 0; at < s.size(); ++at, ++characters) {
        if (static_cast<unsigned char>(s[at]) < 0x80) continue;
        if (at + 1 == s.size() || !in_range(s[at], 0xA1, 0xF7) || !in_range(s[at + 1], 0xA1, 0xFE))
            return -1;
        ++at;
    }
    return characters;
}

// One run of the C library's converter over a stretch of input.
struct library_run {
    std::string out;
    size_t stop;  // offset within the stretch where it stopped
    int err;      // 0, EILSEQ or EINVAL
};

// The C library's converter, reset before every run.
class library_converter {
  public:
    library_converter() {
        if (!converter_.ok()) throw std::runtime_error("the C library has no EUC-CN converter");
    }

    library_run run(std::string_view in) {
        const iconv3_call c = converter_.call(in);
        return {c.out, c.consumed, c.err};
    }

  private:
    iconv3 converter_{"UTF-8", "EUC-CN"};
};

// The library's output with the two remapped cells written as the module
// writes them. Their library values occur nowhere else in its GB2312 output,
// and UTF-8 never matches inside another character, so replacing the byte
// sequences is exact.
inline std::string with_module_cells(std::string out) {
    for (const deliberate_cell &cell : DELIBERATE_CELLS) {
        const std::string from = cell.library_utf8;
        if (from.empty()) continue;
        for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at)) {
            out.replace(at, from.size(), cell.module_utf8);
            at += std::string_view(cell.module_utf8).size();
        }
    }
    return out;
}

inline const char *module_cell(std::string_view in, size_t at) {
    if (at + 1 >= in.size()) return nullptr;
    for (const deliberate_cell &cell : DELIBERATE_CELLS) {
        if (static_cast<unsigned char>(in[at]) == cell.lead &&
            static_cast<unsigned char>(in[at + 1]) == cell.trail && !*cell.library_utf8) {
            return cell.module_utf8;
        }
    }
    return nullptr;
}

inline std::string hex_escape(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out += "IL--";
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// What the module must produce for `in` with `flags`: as a stream (one call
// with ample room, then a flush), or as whole-string conversion.
inline outcome reference_convert(std::string_view in, int flags, bool whole_string = false) {
    static thread_local library_converter library;
    outcome r;
    size_t pos = 0;
    // Illegal input at `at` of `span` bytes; false when the conversion stops.
    auto illegal = [&](size_t at, size_t span, int err) {
        if (flags & FLAG_ILSEQ_DROP) {
        } else if (flags & FLAG_ILSEQ_SUBST) {
            r.out += "\xEF\xBF\xBD";
        } else if (flags & FLAG_ILSEQ_HEX) {
            r.out += hex_escape(in.substr(at, span));
        } else {
            r.err = err;
            r.consumed = at;
            return false;
        }
        pos = at + span;
        return true;
    };
    while (pos < in.size()) {
        if (in[pos] == '\0') {
            if (!whole_string) r.out += '\0';
            if (whole_string && !(flags & FLAG_SKIP_NUL)) break;
            ++pos;
            continue;
        }
        // The library runs up to the next NUL byte, which either ends the
        // stretch at a character boundary or breaks a lead byte before it.
        const size_t nul = in.find('\0', pos);
        const size_t end = nul == std::string_view::npos ? in.size() : nul;
        const library_run run = library.run(in.substr(pos, end - pos));
        r.out += with_module_cells(run.out);
        const size_t at = pos + run.stop;
        if (run.err == 0) {
            pos = end;
            continue;
        }
        const unsigned char b = static_cast<unsigned char>(in[at]);
        if (run.err == EILSEQ) {
            if (const char *cell = module_cell(in, at)) {
                r.out += cell;
                pos = at + 2;
                continue;
            }
            if (!illegal(at, illegal_span(in, at), EILSEQ)) return r;
            continue;
        }
        // The library saw a character cut off at the end of the stretch.
        if (!is_lead_byte(b)) {
            if (!illegal(at, 1, EILSEQ)) return r;
        } else if (end < in.size()) {
            if (!illegal(at, 1, EILSEQ)) return r;  // a lead byte before a NUL
        } else if (whole_string && (flags & (FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST))) {
            // A cut character ends whole-string conversion with its replacement.
            if (flags & FLAG_ILSEQ_SUBST && !(flags & FLAG_ILSEQ_DROP)) r.out += "\xEF\xBF\xBD";
            pos = in.size();
        } else {
            r.err = EINVAL;
            r.consumed = at;
            return r;
        }
    }
    r.consumed = pos;
    return r;
}

}  // namespace icv_test

#endif
