#include "plain_converters.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gb2312_table.h"

namespace bench {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The UTF-8 form of every two-byte code, by the code (lead byte high): its
// bytes first, its length in the last byte (0: no character), stored four
// bytes at once.
struct utf8_forms {
    std::uint32_t form[1 << 16];
};

// The two bytes of the GB2312 code of every BMP value in memory order; 0 for
// none.
struct gb2312_codes {
    std::uint16_t code[1 << 16];
};

template <typename Visit>
void each_cell(Visit visit) {
    for (unsigned lead = gb2312_table::FIRST_BYTE; lead <= gb2312_table::LAST_LEAD; ++lead) {
        for (unsigned trail = gb2312_table::FIRST_BYTE; trail <= gb2312_table::LAST_TRAIL;
             ++trail) {
            const unsigned u = gb2312_table::unicode[gb2312_table::cell_index(lead, trail)];
            if (u != NO_CHARACTER) visit(lead, trail, u);
        }
    }
}

utf8_forms make_forms() {
    utf8_forms t{};
    each_cell([&t](unsigned lead, unsigned trail, unsigned u) {
        unsigned char b[4] = {0, 0, 0, 2};
        if (u < 0x800) {
            b[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
            b[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        } else {
            b[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
            b[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
            b[3] = 3;
        }
        std::memcpy(&t.form[lead << 8 | trail], b, 4);
    });
    return t;
}

gb2312_codes make_codes() {
    gb2312_codes t{};
    each_cell([&t](unsigned lead, unsigned trail, unsigned u) {
        if (u > 0xFFFF) return;
        const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                       static_cast<unsigned char>(trail)};
        std::memcpy(&t.code[u], pair, 2);
    });
    return t;
}

const utf8_forms forms = make_forms();
const gb2312_codes codes = make_codes();

inline unsigned form_byte(std::uint32_t form, unsigned i) {
    unsigned char b[4];
    std::memcpy(b, &form, 4);
    return b[i];
}

inline unsigned form_length(std::uint32_t form) { return form_byte(form, 3); }

// The ASCII bytes that begin a word of eight input bytes whose high bits
// are `high` (not 0).
inline std::ptrdiff_t leading_ascii(std::uint64_t high) {
    if constexpr (std::endian::native == std::endian::little)
        return __builtin_ctzll(high) / 8;
    else
        return __builtin_clzll(high) / 8;
}

// At an ASCII byte: where eight input bytes are there and fit, copies them as
// one word and takes the ASCII bytes that begin it (what follows is scratch
// within the room, written over next), else that one byte; false when not
// even that fits.
inline bool copy_ascii(const unsigned char *&p, const unsigned char *end, unsigned char *&q,
                       unsigned char *out_end) {
    if (end - p >= 8 && out_end - q >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        std::memcpy(q, &w, 8);
        const std::uint64_t high = w & kHighBits;
        const std::ptrdiff_t n = high == 0 ? 8 : leading_ascii(high);
        p += n;
        q += n;
        return true;
    }
    if (q == out_end) return false;
    *q++ = *p++;
    return true;
}

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The loop both converters share: ASCII by copy_ascii, any other byte by
// `step`, which converts one character and advances both cursors, or returns
// false to stop there.
template <typename Step>
limit_extent convert_plainly(const unsigned char *in, std::size_t len, unsigned char *out,
                             std::size_t room, Step step) {
    const unsigned char *p = in;
    const unsigned char *const end = in + len;
    unsigned char *q = out;
    unsigned char *const out_end = out + room;
    while (p < end) {
        const bool went = *p < 0x80 ? copy_ascii(p, end, q, out_end) : step(p, end, q, out_end);
        if (!went) break;
    }
    return {static_cast<std::size_t>(p - in), static_cast<std::size_t>(q - out)};
}

// One two-byte code to its UTF-8 form.
inline bool gb2312_character(const unsigned char *&p, const unsigned char *end, unsigned char *&q,
                             unsigned char *out_end) {
    if (end - p < 2) return false;
    const std::uint32_t form = forms.form[static_cast<unsigned>(p[0]) << 8 | p[1]];
    const unsigned length = form_length(form);
    if (length == 0) return false;
    if (out_end - q >= 4) {
        std::memcpy(q, &form, 4);
    } else {
        if (static_cast<std::size_t>(out_end - q) < length) return false;
        std::memcpy(q, &form, 2);
        if (length == 3) q[2] = static_cast<unsigned char>(form_byte(form, 2));
    }
    q += length;
    p += 2;
    return true;
}

// One UTF-8 form to its GB2312 code. Two- and three-byte forms only: GB2312
// has nothing beyond the BMP. The table holds no code for a surrogate; an
// over-long three-byte form is refused, since its value may be one the table
// holds.
inline bool utf8_character(const unsigned char *&p, const unsigned char *end, unsigned char *&q,
                           unsigned char *out_end) {
    const unsigned char c = *p;
    unsigned u = 0;
    std::ptrdiff_t n = 0;
    if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && is_continuation(p[1])) {
        u = (c & 0x1Fu) << 6 | (p[1] & 0x3Fu);
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF && end - p >= 3 && is_continuation(p[1]) &&
               is_continuation(p[2])) {
        u = (c & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        n = 3;
        if (u < 0x800) return false;
    } else {
        return false;
    }
    const std::uint16_t code = codes.code[u];
    if (code == 0 || out_end - q < 2) return false;
    std::memcpy(q, &code, 2);
    q += 2;
    p += n;
    return true;
}

}  // namespace

limit_extent plain_gb2312_to_utf8(const unsigned char *in, std::size_t len, unsigned char *out,
                                  std::size_t room) {
    return convert_plainly(in, len, out, room,
                           [](auto &...cursors) { return gb2312_character(cursors...); });
}

limit_extent plain_utf8_to_gb2312(const unsigned char *in, std::size_t len, unsigned char *out,
                                  std::size_t room) {
    return convert_plainly(in, len, out, room,
                           [](auto &...cursors) { return utf8_character(cursors...); });
}

}  // namespace bench
