// The two directions of the bridge, each a loop around its module's
// _icv_iconv that turns the module's errno results into the framework's
// status codes, positions exact to the byte.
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

void set_dropping(const module_entry_points &entry, void *handle, bool on) {
    int value = on ? 1 : 0;
    entry.iconvctl(handle, CTL_SET_DROP, &value);
}

// The framework's UCS-4 values as UTF-8 forms, for the reverse module to
// read. A value that is no Unicode scalar value (a surrogate, one above
// U+10FFFF) becomes the byte FF, which is no UTF-8 at all: the module stops
// at it as at a character GB2312 lacks, one byte for one value.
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
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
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

std::size_t characters_in_utf8(const unsigned char *utf8, std::size_t len) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < len; ++i) count += (utf8[i] & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

std::uint32_t load_ucs4(const unsigned char *p) {
    std::uint32_t value = 0;
    std::memcpy(&value, p, sizeof value);
    return value;
}

constexpr std::size_t ucs4_size = 4;
constexpr std::size_t utf8_chunk = 4096;
constexpr std::size_t utf8_longest = 4;

// The next values of the input as UTF-8, as many as the chunk holds.
std::size_t make_utf8_run(const unsigned char *in, std::size_t characters,
                          unsigned char (&utf8)[utf8_chunk]) {
    std::size_t bytes = 0;
    const std::size_t limit = std::min(characters, utf8_chunk / utf8_longest);
    for (std::size_t i = 0; i < limit; ++i)
        bytes += put_utf8(load_ucs4(in + i * ucs4_size), utf8 + bytes);
    return bytes;
}

}  // namespace

int convert_gb2312_to_utf8(direction &dir, void *handle, round_io &io) {
    const module_entry_points &entry = dir.pool.entry;
    bool dropping = false;
    int status = __GCONV_EMPTY_INPUT;
    for (;;) {
        const call_result result = call_module(
            entry, handle, io.in, static_cast<std::size_t>(io.in_end - io.in), io.out, io.out_end);
        if (result.error == 0) {
            io.irreversible += result.value;
            status = io.skipped ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
            break;
        }
        // The module's drop policy skips illegal input silently; switched on
        // at the first error, it lets the call report that it skipped some.
        if (result.error == EILSEQ && io.ignore && !dropping) {
            set_dropping(entry, handle, true);
            dropping = io.skipped = true;
            continue;
        }
        status = status_of(result.error);
        break;
    }
    if (dropping) set_dropping(entry, handle, false);
    return status;
}

// The reverse module's handles stop at a character GB2312 lacks instead of
// substituting it (FLAG_NONID_STOP, set when the pool opens them), so the
// module itself says where such a character is; the framework then skips it
// under //IGNORE or reports it, as its own converters do.
int convert_ucs4_to_gb2312(direction &dir, void *handle, round_io &io) {
    unsigned char utf8[utf8_chunk];
    while (io.in != io.in_end) {
        const std::size_t characters = static_cast<std::size_t>(io.in_end - io.in) / ucs4_size;
        if (characters == 0) return __GCONV_INCOMPLETE_INPUT;
        if (io.out == io.out_end) return __GCONV_FULL_OUTPUT;
        const std::size_t bytes = make_utf8_run(io.in, characters, utf8);
        const unsigned char *cursor = utf8;
        const call_result result =
            call_module(dir.pool.entry, handle, cursor, bytes, io.out, io.out_end);
        io.in += characters_in_utf8(utf8, static_cast<std::size_t>(cursor - utf8)) * ucs4_size;
        if (result.error == 0) {
            io.irreversible += result.value;
            continue;
        }
        if (result.error == E2BIG) return __GCONV_FULL_OUTPUT;
        // A character without a code is met after the check for a full
        // output, as the C library's converters do.
        if (io.out == io.out_end) return __GCONV_FULL_OUTPUT;
        if (!io.ignore) return __GCONV_ILLEGAL_INPUT;
        io.in += ucs4_size;
        ++io.irreversible;
        io.skipped = true;
    }
    return io.skipped ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
}

}  // namespace icv_gconv
