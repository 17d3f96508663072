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

bool is_convertible(const ucs4_bitmap &bitmap, std::uint32_t ucs4) {
    return ucs4 < 0x10000 && ((bitmap[ucs4 / 64] >> (ucs4 % 64)) & 1) != 0;
}

// Only characters of the bitmap come here, all below U+10000 and none a
// surrogate, so three bytes are the most.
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
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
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

// A run of convertible characters as UTF-8, ending before the first one
// without a GB2312 code or where the chunk is full.
struct utf8_run {
    std::size_t characters = 0;
    std::size_t bytes = 0;
    bool blocked = false;  // stopped at a character without a GB2312 code
};

utf8_run make_utf8_run(const ucs4_bitmap &bitmap, const unsigned char *in, std::size_t characters,
                       unsigned char (&utf8)[utf8_chunk]) {
    utf8_run run;
    const std::size_t limit = std::min(characters, utf8_chunk / 3);
    for (; run.characters < limit; ++run.characters) {
        const std::uint32_t c = load_ucs4(in + run.characters * ucs4_size);
        if (c < 0x80) {  // ASCII, NUL included, is GB2312's own
            utf8[run.bytes++] = static_cast<unsigned char>(c);
            continue;
        }
        if (!is_convertible(bitmap, c)) {
            run.blocked = true;
            break;
        }
        run.bytes += put_utf8(c, utf8 + run.bytes);
    }
    return run;
}

// Converts a run; false with the status when the module stopped inside it.
bool convert_run(direction &dir, void *handle, round_io &io, const utf8_run &run,
                 const unsigned char *utf8, int &status) {
    const unsigned char *cursor = utf8;
    const call_result result =
        call_module(dir.pool.entry, handle, cursor, run.bytes, io.out, io.out_end);
    const std::size_t taken = static_cast<std::size_t>(cursor - utf8);
    if (result.error != 0) {
        io.in += characters_in_utf8(utf8, taken) * ucs4_size;
        status = result.error == E2BIG ? __GCONV_FULL_OUTPUT : __GCONV_ILLEGAL_INPUT;
        return false;
    }
    io.in += run.characters * ucs4_size;
    io.irreversible += result.value;
    return true;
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

int convert_ucs4_to_gb2312(direction &dir, void *handle, round_io &io) {
    unsigned char utf8[utf8_chunk];
    while (io.in != io.in_end) {
        const std::size_t characters = static_cast<std::size_t>(io.in_end - io.in) / ucs4_size;
        if (characters == 0) return __GCONV_INCOMPLETE_INPUT;
        if (io.out == io.out_end) return __GCONV_FULL_OUTPUT;
        const utf8_run run = make_utf8_run(dir.convertible, io.in, characters, utf8);
        int status = __GCONV_OK;
        if (run.bytes > 0 && !convert_run(dir, handle, io, run, utf8, status)) return status;
        // A character without a code is met first in a run of its own, after
        // the check for a full output, as the C library's converters do.
        if (!run.blocked || run.characters > 0) continue;
        if (!io.ignore) return __GCONV_ILLEGAL_INPUT;
        io.in += ucs4_size;
        ++io.irreversible;
        io.skipped = true;
    }
    return io.skipped ? __GCONV_ILLEGAL_INPUT : __GCONV_EMPTY_INPUT;
}

void fill_convertible_once(direction &dir) {
    if (dir.convertible_filled.load(std::memory_order_acquire)) return;
    const std::lock_guard<std::mutex> guard(dir.pool.lock);
    if (dir.convertible_filled.load(std::memory_order_relaxed)) return;
    const encoding_desc &gb2312 = *dir.pool.entry.gb2312;
    dir.convertible.fill(0);
    dir.convertible[0] = 1;  // NUL: the engine writes it as the target's NUL
    for (unsigned int c = 1; c < 0x10000; ++c) {
        unsigned int code = 0;
        if (gb2312.ucs4_to_inc(&code, &c, sizeof c) > 0)
            dir.convertible[c / 64] |= 1ull << (c % 64);
    }
    dir.convertible_filled.store(true, std::memory_order_release);
}

}  // namespace icv_gconv
