// The directions of the bridge, each a loop around a module's _icv_iconv
// that turns the module's errno results into the framework's status codes,
// positions exact to the byte.
//
// What a call reports where the output runs out next to an error follows
// the C library's own conversions, which go through its UCS-4 between two
// steps: the first step reads the input (illegal input stops it, or is
// skipped under //IGNORE), the second writes what it read until its output
// is full, where a character the target lacks stops it (or is skipped). So
// a full output is reported at the end of the last character the second
// step took (written, or skipped as one the target lacks), before any
// illegal input skipped after it; and illegal input right after the last
// character that fitted is reported as illegal, not as a full output.
#include "conversions.h"

#include <gconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace icv_gconv {
namespace {

struct call_result {
    std::size_t value;
    int error;
};

call_result call_module(const module_entry_points &entry, void *handle, const unsigned char *&in,
                        std::size_t in_len, unsigned char *&out, unsigned char *out_end) {
    // The module's interface takes char pointers; it reads the input only.
    char *in_cursor = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
    char *out_cursor = reinterpret_cast<char *>(out);
    std::size_t in_left = in_len;
    std::size_t out_left = static_cast<std::size_t>(out_end - out);
    const std::size_t value = entry.iconv(handle, &in_cursor, &in_left, &out_cursor, &out_left);
    const int error = value == static_cast<std::size_t>(-1) ? errno : 0;
    in = reinterpret_cast<const unsigned char *>(in_cursor);
    out = reinterpret_cast<unsigned char *>(out_cursor);
    return {value, error};
}

int status_of(int error) {
    switch (error) {
        case E2BIG:
            return __GCONV_FULL_OUTPUT;
        case EINVAL:
            return __GCONV_INCOMPLETE_INPUT;
        default:
            return __GCONV_ILLEGAL_INPUT;
    }
}

int end_status(const round_io &io) {
    return io.skipped ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
}

void set_dropping(const module_entry_points &entry, void *handle, bool on) {
    int value = on ? 1 : 0;
    entry.iconvctl(handle, CTL_SET_DROP, &value);
}

// The module's drop policy, switched on at the first illegal input of a
// call under //IGNORE and off again when the call ends.
struct dropping {
    const module_entry_points &entry;
    void *handle;
    bool on = false;
    dropping(const module_entry_points &e, void *h) : entry(e), handle(h) {}
    dropping(const dropping &) = delete;
    dropping &operator=(const dropping &) = delete;
    ~dropping() {
        if (on) set_dropping(entry, handle, false);
    }
    // True when a stop at illegal input becomes a skip.
    bool start(round_io &io) {
        if (!io.ignore || on) return false;
        set_dropping(entry, handle, true);
        on = io.skipped = true;
        return true;
    }
};

constexpr std::size_t utf8_chunk = 4096;
constexpr std::size_t utf8_longest = 4;  // of a Unicode scalar value
constexpr std::size_t wide_longest = 4;  // one character in UTF-16 or UTF-32

// What comes next in the input of a step reading the Unicode side.
enum class item { character, illegal, cut };
struct read_item {
    item kind;
    std::size_t length;
    std::uint32_t value;
};

// One character of UTF-8 as the framework's own UTF-8 decoder reads it,
// which decides what the C library reports on the way from UTF-8: forms of
// up to six bytes and values above U+10FFFF are characters (that no charset
// has), over-long forms and surrogates illegal, and a form cut off by the end
// of the input is cut for as long as every byte after its first continues it.
read_item read_framework_utf8(const unsigned char *p, std::size_t left) {
    const unsigned first = p[0];
    if (first < 0x80) return {item::character, 1, first};
    std::size_t count = 0;
    std::uint32_t value = 0;
    if (first >= 0xC2 && first < 0xE0) {
        count = 2, value = first & 0x1F;
    } else if ((first & 0xF0) == 0xE0) {
        count = 3, value = first & 0x0F;
    } else if ((first & 0xF8) == 0xF0) {
        count = 4, value = first & 0x07;
    } else if ((first & 0xFC) == 0xF8) {
        count = 5, value = first & 0x03;
    } else if ((first & 0xFE) == 0xFC) {
        count = 6, value = first & 0x01;
    } else {
        // Illegal with the continuation bytes after it, five bytes at most.
        std::size_t i = 1;
        while (i < left && (p[i] & 0xC0) == 0x80 && i < 5) ++i;
        return {item::illegal, i, 0};
    }
    std::size_t i = 1;
    for (; i < count && i < left; ++i) {
        if ((p[i] & 0xC0) != 0x80) return {item::illegal, i, 0};
        value = value << 6 | (p[i] & 0x3Fu);
    }
    if (i < count) return {item::cut, 0, 0};
    const bool over_long = count > 2 && (value >> (5 * count - 4)) == 0;
    if (over_long || (value >= 0xD800 && value <= 0xDFFF)) return {item::illegal, count, 0};
    return {item::character, count, value};
}

template <bool Big>
std::uint32_t load16(const unsigned char *p) {
    return Big ? static_cast<std::uint32_t>(p[0] << 8 | p[1])
               : static_cast<std::uint32_t>(p[1] << 8 | p[0]);
}

template <bool Big>
std::uint32_t load32(const unsigned char *p) {
    return Big ? static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
                     static_cast<std::uint32_t>(p[2]) << 8 | p[3]
               : static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
                     static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

template <bool Big>
void store16(std::uint32_t v, unsigned char *p) {
    p[Big ? 0 : 1] = static_cast<unsigned char>(v >> 8);
    p[Big ? 1 : 0] = static_cast<unsigned char>(v);
}

template <bool Big>
void store32(std::uint32_t v, unsigned char *p) {
    for (int i = 0; i < 4; ++i) p[Big ? 3 - i : i] = static_cast<unsigned char>(v >> (8 * i));
}

bool is_surrogate(std::uint32_t v) { return v >= 0xD800 && v <= 0xDFFF; }

// A UTF-16, UTF-32 or UCS-4 side in one byte order, as a type, so that the
// loops over characters are made once for each.
template <unicode_kind Kind, bool Big>
struct form_tag {
    static constexpr unicode_kind kind = Kind;
    static constexpr bool big = Big;
};

template <typename Visit>
decltype(auto) with_form(unicode_kind kind, bool big, Visit &&visit) {
    switch (kind) {
        case unicode_kind::utf16:
            return big ? visit(form_tag<unicode_kind::utf16, true>{})
                       : visit(form_tag<unicode_kind::utf16, false>{});
        case unicode_kind::utf32:
            return big ? visit(form_tag<unicode_kind::utf32, true>{})
                       : visit(form_tag<unicode_kind::utf32, false>{});
        default:
            return visit(form_tag<unicode_kind::ucs4, false>{});
    }
}

// One character of UTF-16, UTF-32 or the framework's UCS-4, as the C
// library's readers of those forms take it. The framework's UCS-4 holds
// whatever an earlier step made, so every value there is a character (one
// that no charset has, when it is no Unicode scalar value).
template <typename Form>
read_item read_one(const unsigned char *p, std::size_t left) {
    if constexpr (Form::kind == unicode_kind::utf16) {
        if (left < 2) return {item::cut, 0, 0};
        const std::uint32_t unit = load16<Form::big>(p);
        if (!is_surrogate(unit)) [[likely]]
            return {item::character, 2, unit};
        if (unit >= 0xDC00) return {item::illegal, 2, 0};
        if (left < 4) return {item::cut, 0, 0};
        const std::uint32_t low = load16<Form::big>(p + 2);
        if (low < 0xDC00 || low > 0xDFFF) return {item::illegal, 2, 0};
        return {item::character, 4, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)};
    } else if constexpr (Form::kind == unicode_kind::ucs4) {
        if (left < 4) return {item::cut, 0, 0};
        std::uint32_t value = 0;
        std::memcpy(&value, p, sizeof value);
        return {item::character, 4, value};
    } else {
        if (left < 4) return {item::cut, 0, 0};
        const std::uint32_t value = load32<Form::big>(p);
        if (value > 0x10FFFF || is_surrogate(value)) return {item::illegal, 4, 0};
        return {item::character, 4, value};
    }
}

read_item read_wide(unicode_kind kind, const unsigned char *p, std::size_t left, bool big) {
    return with_form(kind, big, [&](auto form) { return read_one<decltype(form)>(p, left); });
}

// A value as UTF-8 for a module to read. A value that is no Unicode scalar
// value (a surrogate, one above U+10FFFF) becomes the byte FF, which is no
// UTF-8 at all: the module stops at it as at a character its charset lacks,
// one byte for one value.
std::size_t put_utf8(std::uint32_t c, unsigned char *out) {
    if (c < 0x80) {
        out[0] = static_cast<unsigned char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (is_surrogate(c) || c > 0x10FFFF) {
        out[0] = 0xFF;
        return 1;
    }
    if (c < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
}

// The length of a form that a module wrote (a legal one) from its first byte.
std::size_t written_form_length(unsigned char first) {
    return first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
}

std::size_t wide_length(unicode_kind kind, std::size_t form_length) {
    return kind == unicode_kind::utf16 && form_length < 4 ? 2 : 4;
}

// One value of the BMP as a unit of UTF-16 or UTF-32.
template <typename Form>
void put_unit(std::uint32_t v, unsigned char *out) {
    if constexpr (Form::kind == unicode_kind::utf32)
        store32<Form::big>(v, out);
    else
        store16<Form::big>(v, out);
}

// Writes what a module wrote (legal UTF-8) as UTF-16 or UTF-32; the caller
// made sure that it fits, and that two bytes after the end can be read.
// Runs of ASCII go a word at a time and runs of CJK four characters at a
// time; the other forms of two and three bytes without a branch between
// them and ASCII, so that text mixing them mispredicts nothing.
template <typename Form>
unsigned char *write_form(const unsigned char *utf8, std::size_t len, unsigned char *out) {
    const unsigned char *const end = utf8 + len;
    constexpr std::size_t width = Form::kind == unicode_kind::utf32 ? 4 : 2;
    while (utf8 != end) {
        if (end - utf8 >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, utf8, sizeof word);
            if ((word & 0x8080808080808080u) == 0) {
                for (std::size_t i = 0; i < 8; ++i) put_unit<Form>(utf8[i], out + width * i);
                utf8 += 8;
                out += 8 * width;
                continue;
            }
            // One test of the four first bytes, rarely all leads of three
            // in mixed text, so that it is predicted there.
            const auto lead_of_three = [](unsigned char b) {
                return (b & 0xF0u) == 0xE0u ? 1u : 0u;
            };
            if (end - utf8 >= 12 && (lead_of_three(utf8[0]) & lead_of_three(utf8[3]) &
                                     lead_of_three(utf8[6]) & lead_of_three(utf8[9]))) {
                for (std::size_t i = 0; i < 4; ++i) {
                    const unsigned char *f = utf8 + 3 * i;
                    put_unit<Form>((f[0] & 0x0Fu) << 12 | (f[1] & 0x3Fu) << 6 | (f[2] & 0x3Fu),
                                   out + width * i);
                }
                utf8 += 12;
                out += 4 * width;
                continue;
            }
        }
        const unsigned first = utf8[0];
        if (first >= 0xF0) [[unlikely]] {
            const std::uint32_t value = (first & 0x07u) << 18 | (utf8[1] & 0x3Fu) << 12 |
                                        (utf8[2] & 0x3Fu) << 6 | (utf8[3] & 0x3Fu);
            if constexpr (Form::kind == unicode_kind::utf32) {
                store32<Form::big>(value, out);
            } else {
                store16<Form::big>(0xD800 + ((value - 0x10000) >> 10), out);
                store16<Form::big>(0xDC00 + ((value - 0x10000) & 0x3FF), out + 2);
            }
            utf8 += 4;
            out += 4;
            continue;
        }
        const bool two_or_more = first >= 0xC0;
        const bool three = first >= 0xE0;
        const std::uint32_t two_value = (first & 0x1Fu) << 6 | (utf8[1] & 0x3Fu);
        const std::uint32_t three_value =
            (first & 0x0Fu) << 12 | (utf8[1] & 0x3Fu) << 6 | (utf8[2] & 0x3Fu);
        // Masks rather than a choice, which the compiler would make branches.
        const std::uint32_t value = (three_value & (0u - three)) |
                                    (two_value & (0u - (two_or_more & !three))) |
                                    (first & (0u - !two_or_more));
        put_unit<Form>(value, out);
        out += width;
        utf8 += 1 + static_cast<std::size_t>(two_or_more) + static_cast<std::size_t>(three);
    }
    return out;
}

unsigned char *write_wide(unicode_kind kind, bool big, const unsigned char *utf8, std::size_t len,
                          unsigned char *out) {
    return with_form(kind, big,
                     [&](auto form) { return write_form<decltype(form)>(utf8, len, out); });
}

// The byte-order mark before the first character, when one is due.
void put_mark(unicode_kind kind, round_io &io) {
    if (io.mark == 0) return;
    const bool big = io.big_endian;
    if (kind == unicode_kind::utf16)
        big ? store16<true>(byte_order_mark, io.out) : store16<false>(byte_order_mark, io.out);
    else
        big ? store32<true>(byte_order_mark, io.out) : store32<false>(byte_order_mark, io.out);
    io.out += io.mark;
    io.mark = 0;
}

// When the room left is too small for the module to write ahead: the next
// character alone, with anything skipped before it, written if it fits.
// __GCONV_OK to go on. `resume` is where the last character written ends.
int convert_one_to_wide(const direction &dir, void *handle, round_io &io, dropping &drop,
                        const unsigned char *&resume) {
    const module_entry_points &entry = dir.pool->entry;
    const unicode_kind kind = dir.form->kind;
    const auto left = static_cast<std::size_t>(io.in_end - io.in);
    // A piece of one character's bytes makes a few characters at most; the
    // bytes after them are read as write_wide reads a form of two.
    unsigned char utf8[8 * utf8_longest] = {};
    for (std::size_t take = 1;; ++take) {
        const std::size_t piece = std::min(left, take);
        const unsigned char *cursor = io.in;
        unsigned char *written = utf8;
        const call_result r =
            call_module(entry, handle, cursor, piece, written, utf8 + sizeof utf8);
        if (cursor == io.in) {
            // Nothing taken: a character cut by the piece, illegal input or
            // one cut by the end of the input.
            if (r.error == EINVAL && piece < left) {
                if (take < static_cast<std::size_t>(dir.max_from)) continue;
                return __GCONV_ILLEGAL_INPUT;
            }
            if (r.error == EILSEQ && drop.start(io)) {
                take = 0;
                continue;
            }
            return r.error == 0 ? __GCONV_OK : status_of(r.error);
        }
        if (written == utf8) {  // only skipped
            io.in = cursor;
            return __GCONV_OK;
        }
        const std::size_t first = written_form_length(utf8[0]);
        if (static_cast<std::size_t>(written - utf8) > first) {
            // More than one character from one piece: take the first alone.
            cursor = io.in;
            written = utf8;
            call_module(entry, handle, cursor, piece, written, utf8 + first);
        }
        if (static_cast<std::size_t>(io.out_end - io.out) < io.mark) {
            io.in = resume;
            return __GCONV_FULL_OUTPUT;
        }
        put_mark(kind, io);
        if (static_cast<std::size_t>(io.out_end - io.out) < wide_length(kind, first)) {
            io.in = resume;
            return __GCONV_FULL_OUTPUT;
        }
        io.out = write_wide(kind, io.big_endian, utf8, first, io.out);
        io.in = resume = cursor;
        return __GCONV_OK;
    }
}

// The bytes of the source that the first `used` bytes of its UTF-8 came from
// (read_wide_run made them, one form for each character).
const unsigned char *source_of(unicode_kind kind, bool big, const unsigned char *in,
                               std::size_t used) {
    return with_form(kind, big, [&](auto form) {
        unsigned char ignored[utf8_longest];
        for (std::size_t done = 0; done < used;) {
            const read_item c = read_one<decltype(form)>(in, wide_longest);
            done += put_utf8(c.value, ignored);
            in += c.length;
        }
        return in;
    });
}

struct wide_run {
    std::size_t utf8_bytes;
    const unsigned char *end;  // of the characters read
    read_item stop;            // what ended the run; a character when the chunk is full
};

constexpr bool machine_big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Four UTF-16 units of ASCII at p, as a word in memory order: the bits that
// must be clear.
template <bool Big>
constexpr std::uint64_t utf16_ascii_mask =
    Big == machine_big ? 0xFF80FF80FF80FF80u : 0x80FF80FF80FF80FFu;
// And two UTF-32 or UCS-4 units.
template <bool Big>
constexpr std::uint64_t utf32_ascii_mask =
    Big == machine_big ? 0xFFFFFF80FFFFFF80u : 0x80FFFFFF80FFFFFFu;

template <typename Form>
std::uint32_t load_unit(const unsigned char *p) {
    std::uint32_t v = 0;
    if constexpr (Form::kind == unicode_kind::utf16)
        v = load16<Form::big>(p);
    else if constexpr (Form::kind == unicode_kind::utf32)
        v = load32<Form::big>(p);
    else
        std::memcpy(&v, p, sizeof v);
    return v;
}

bool takes_three(std::uint32_t v) { return v >= 0x800 && v < 0x10000 && !is_surrogate(v); }

// The form of three bytes of a value of the BMP from U+0800, stored as a
// word: a byte after it is written too.
void put_three(std::uint32_t v, unsigned char *out) {
    std::uint32_t form =
        (0xE0 | v >> 12) | (0x80 | (v >> 6 & 0x3F)) << 8 | (0x80 | (v & 0x3F)) << 16;
    if constexpr (machine_big) form = __builtin_bswap32(form);
    std::memcpy(out, &form, sizeof form);
}

// The characters of a UTF-16, UTF-32 or UCS-4 input as UTF-8, as many as the
// chunk holds, up to anything that is no character: runs of ASCII and of
// forms of three a word or four characters at a time, the other forms of
// the BMP straight, the rest as read_one reads it.
template <typename Form>
wide_run read_run(const unsigned char *in, const unsigned char *in_end, unsigned char *utf8) {
    constexpr std::size_t unit = Form::kind == unicode_kind::utf16 ? 2 : 4;
    unsigned char *out = utf8;
    unsigned char *const last = utf8 + utf8_chunk - utf8_longest;
    while (out <= last) {
        const auto left = static_cast<std::size_t>(in_end - in);
        if (left < unit) break;
        const std::uint32_t v = load_unit<Form>(in);
        if (v < 0x80) {
            *out++ = static_cast<unsigned char>(v);
            in += unit;
            // After ASCII, more of it is likely: a word of units at a time.
            constexpr std::size_t per_word = 8 / unit;
            constexpr bool big = Form::kind != unicode_kind::ucs4 ? Form::big : machine_big;
            constexpr std::uint64_t mask =
                unit == 2 ? utf16_ascii_mask<big> : utf32_ascii_mask<big>;
            while (in_end - in >= 8 && out + per_word <= last) {
                std::uint64_t word = 0;
                std::memcpy(&word, in, sizeof word);
                if ((word & mask) != 0) break;
                for (std::size_t i = 0; i < per_word; ++i)
                    out[i] = in[unit * i + (big ? unit - 1 : 0)];
                out += per_word;
                in += 8;
            }
            continue;
        } else if (v < 0x10000 && !is_surrogate(v)) {
            // Forms of two and three bytes without a branch between them (text
            // that mixes them would mispredict it): both made, one kept, four
            // bytes stored (the chunk has room for them).
            const bool three = v >= 0x800;
            const std::uint32_t two_form = (0xC0 | v >> 6) | (0x80 | (v & 0x3F)) << 8;
            const std::uint32_t three_form =
                (0xE0 | v >> 12) | (0x80 | (v >> 6 & 0x3F)) << 8 | (0x80 | (v & 0x3F)) << 16;
            std::uint32_t form = three ? three_form : two_form;
            if constexpr (machine_big) form = __builtin_bswap32(form);
            std::memcpy(out, &form, sizeof form);
            out += three ? 3 : 2;
            in += unit;
            // After a form of three (CJK text), more are likely: four at a time.
            if (three) {
                while (in_end - in >= static_cast<std::ptrdiff_t>(4 * unit) && out + 12 <= last) {
                    const std::uint32_t u0 = load_unit<Form>(in);
                    const std::uint32_t u1 = load_unit<Form>(in + unit);
                    const std::uint32_t u2 = load_unit<Form>(in + 2 * unit);
                    const std::uint32_t u3 = load_unit<Form>(in + 3 * unit);
                    if (!(takes_three(u0) && takes_three(u1) && takes_three(u2) && takes_three(u3)))
                        break;
                    // Each form stored as a word, the next one over its fourth byte.
                    put_three(u0, out);
                    put_three(u1, out + 3);
                    put_three(u2, out + 6);
                    put_three(u3, out + 9);
                    out += 12;
                    in += 4 * unit;
                }
            }
            continue;
        } else {
            const read_item c = read_one<Form>(in, left);
            if (c.kind != item::character) return {static_cast<std::size_t>(out - utf8), in, c};
            out += put_utf8(c.value, out);
            in += c.length;
            continue;
        }
        in += unit;
    }
    const auto bytes = static_cast<std::size_t>(out - utf8);
    if (in != in_end && out <= last)  // less than a unit left
        return {bytes, in, read_one<Form>(in, static_cast<std::size_t>(in_end - in))};
    return {bytes, in, {item::character, 0, 0}};
}

wide_run read_wide_run(unicode_kind kind, bool big, const unsigned char *in,
                       const unsigned char *in_end, unsigned char (&utf8)[utf8_chunk]) {
    return with_form(kind, big,
                     [&](auto form) { return read_run<decltype(form)>(in, in_end, utf8); });
}

// A full output on the way to a charset, at the end of the last character
// the module took (before illegal input skipped after it).
int stop_at_character(round_io &io, const unsigned char *resume, const unsigned char *call_start) {
    io.in = resume;
    io.ended_untouched = resume == call_start;
    return __GCONV_FULL_OUTPUT;
}

// A character cut off by the end of the input on the way to a charset. A
// character the charset lacks skipped before it is what the call reports
// from a form the C library reads in a step of its own: its second step
// reports the skip after the first step's cut. From the framework's UCS-4
// there is one step, and the cut is reported.
int cut_status(const round_io &io, unicode_kind from) {
    return io.lacking_skipped && from != unicode_kind::ucs4 ? __GCONV_ILLEGAL_INPUT
                                                            : __GCONV_INCOMPLETE_INPUT;
}

}  // namespace

int convert_to_utf8(direction &dir, void *handle, round_io &io) {
    const module_entry_points &entry = dir.pool->entry;
    dropping drop{entry, handle};
    for (;;) {
        const call_result result = call_module(
            entry, handle, io.in, static_cast<std::size_t>(io.in_end - io.in), io.out, io.out_end);
        if (result.error == 0) {
            io.irreversible += result.value;
            return end_status(io);
        }
        // The module's drop policy skips illegal input silently; switched on
        // at the first error, it lets the call report that it skipped some.
        if (result.error == EILSEQ && drop.start(io)) continue;
        return status_of(result.error);
    }
}

// The module writes UTF-8 into a chunk of its own, no more than the output
// can take in the form whatever the characters are, and the chunk is written
// out as the form. Near the end of the output the characters go one at a
// time, so that a full output is found exactly where the C library finds it.
int convert_to_wide(direction &dir, void *handle, round_io &io) {
    const module_entry_points &entry = dir.pool->entry;
    const unicode_kind kind = dir.form->kind;
    // Bytes of the form for each byte of UTF-8, at most: ASCII takes two in
    // UTF-16 and four in UTF-32.
    const std::size_t expansion = kind == unicode_kind::utf16 ? 2 : 4;
    dropping drop{entry, handle};
    const unsigned char *resume = io.in;
    unsigned char utf8[utf8_chunk + 2];
    while (io.in != io.in_end) {
        const auto room = static_cast<std::size_t>(io.out_end - io.out);
        // Room kept for one more character: anything the module skipped at
        // the end of a chunk is followed by a character that fits.
        const std::size_t spare = room > io.mark + wide_longest ? room - io.mark - wide_longest : 0;
        const std::size_t ahead = std::min(utf8_chunk, spare / expansion);
        if (ahead < utf8_longest) {
            const int status = convert_one_to_wide(dir, handle, io, drop, resume);
            if (status != __GCONV_OK) return status;
            continue;
        }
        unsigned char *written = utf8;
        const call_result r =
            call_module(entry, handle, io.in, static_cast<std::size_t>(io.in_end - io.in), written,
                        utf8 + ahead);
        written[0] = written[1] = 0;  // the bytes write_wide may read after the end
        if (written != utf8) {
            put_mark(kind, io);
            io.out = write_wide(kind, io.big_endian, utf8, static_cast<std::size_t>(written - utf8),
                                io.out);
        }
        resume = io.in;
        if (r.error == 0) {
            io.irreversible += r.value;
            continue;
        }
        if (r.error == E2BIG || (r.error == EILSEQ && drop.start(io))) continue;
        return status_of(r.error);
    }
    return end_status(io);
}

// The module reads the framework's UTF-8 itself. Where it stops at anything
// but a character that does not fit, the framework's own reading of UTF-8
// says what is there, as the C library's conversion from UTF-8 would.
int convert_from_utf8(direction &dir, void *handle, round_io &io) {
    const module_entry_points &entry = dir.pool->entry;
    const unsigned char *const call_start = io.in;
    const unsigned char *resume = io.in;
    while (io.in != io.in_end) {
        const unsigned char *const start = io.in;
        const call_result r = call_module(
            entry, handle, io.in, static_cast<std::size_t>(io.in_end - io.in), io.out, io.out_end);
        if (io.in != start) resume = io.in;
        if (r.error == 0) {
            io.irreversible += r.value;
            continue;
        }
        if (r.error == E2BIG && io.out != io.out_end)
            return stop_at_character(io, resume, call_start);
        const read_item next =
            read_framework_utf8(io.in, static_cast<std::size_t>(io.in_end - io.in));
        if (next.kind == item::cut) return cut_status(io, unicode_kind::utf8);
        // The output is full, and what comes is a character: a full output,
        // whether or not the charset has it. Illegal input is reported.
        if (r.error == E2BIG && next.kind == item::character)
            return stop_at_character(io, resume, call_start);
        if (!io.ignore) {
            if (next.kind == item::character) io.ended_untouched = resume == call_start;
            return __GCONV_ILLEGAL_INPUT;
        }
        io.in += next.length;
        ++io.irreversible;
        io.skipped = true;
        if (next.kind == item::character) {
            resume = io.in;
            io.lacking_skipped = true;
        }
    }
    return end_status(io);
}

// The input read here into UTF-8, a chunk at a time, for the module. The
// module's handles stop at a character the charset lacks instead of
// substituting it (FLAG_NONID_STOP, set when the pool opens them), so the
// module itself says where such a character is; the framework then skips it
// under //IGNORE or reports it, as its own converters do.
int convert_from_wide(direction &dir, void *handle, round_io &io) {
    const module_entry_points &entry = dir.pool->entry;
    const unicode_kind kind = dir.form->kind;
    const unsigned char *const call_start = io.in;
    const unsigned char *resume = io.in;
    unsigned char utf8[utf8_chunk];
    while (io.in != io.in_end) {
        const wide_run run = read_wide_run(kind, io.big_endian, io.in, io.in_end, utf8);
        if (run.utf8_bytes > 0) {
            const unsigned char *cursor = utf8;
            const call_result r =
                call_module(entry, handle, cursor, run.utf8_bytes, io.out, io.out_end);
            if (r.error == 0) {
                io.irreversible += r.value;
                io.in = resume = run.end;
            } else {
                const auto used = static_cast<std::size_t>(cursor - utf8);
                if (used > 0) io.in = resume = source_of(kind, io.big_endian, io.in, used);
                if (r.error == E2BIG) return stop_at_character(io, resume, call_start);
                // A character the charset lacks, met after the check for a
                // full output, as the C library's converters do.
                if (!io.ignore) {
                    io.ended_untouched = resume == call_start;
                    return __GCONV_ILLEGAL_INPUT;
                }
                const read_item lacking = read_wide(
                    kind, io.in, static_cast<std::size_t>(io.in_end - io.in), io.big_endian);
                io.in = resume = io.in + lacking.length;
                ++io.irreversible;
                io.skipped = io.lacking_skipped = true;
                continue;
            }
        }
        if (run.stop.kind == item::cut) return cut_status(io, kind);
        if (run.stop.kind == item::illegal) {
            if (!io.ignore) return __GCONV_ILLEGAL_INPUT;
            io.in += run.stop.length;
            ++io.irreversible;
            io.skipped = true;
        }
    }
    return end_status(io);
}

}  // namespace icv_gconv
