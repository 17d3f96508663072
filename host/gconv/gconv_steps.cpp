// GB2312-ICV.so, a converter module of the C library's framework: the
// charsets of the table below in both directions, converted by the
// project's own modules. The framework loads it through the gconv-modules
// file beside it, calls gconv_init and gconv_end per step (not per
// descriptor: when the step's first descriptor opens and its last one
// closes) and gconv for every conversion, from any thread, on the one step
// it shares.
//
// Each charset X has steps
//     X  ->  ISO-10646/UTF8/, UTF-16, UTF-16LE, UTF-16BE, UTF-32, UTF-32LE, UTF-32BE
//     INTERNAL, ISO-10646/UTF8/, UTF-16, ... UTF-32BE  ->  X
// The framework stores the entry of a step it loaded from a file in a form
// that only it can call, and that form is not part of its public interface.
// So a step of ours must be the last one or hand its output only to a step
// the framework has built in: the UTF-8 step is followed by the built-in
// UTF-8 decoder for every other target, and the others are always last
// (their costs in gconv-modules keep the framework from chaining anything
// after a step to UTF-16 or UTF-32). The direct steps spare the framework's
// UCS-4 between two steps on the ways users take most. No step goes from X
// to UCS-4: the framework would chain it in front of loaded steps (every
// legacy charset). The C library's multibyte functions accept only such a
// single step between a locale's charset and UCS-4, so they do not reach
// this side of the bridge.
#include <gconv.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <utility>

#include "conversions.h"

#define ICV_GCONV_EXPORT extern "C" __attribute__((visibility("default")))

namespace icv_gconv {
namespace {

// A value that is never destroyed: threads may still convert through it
// while exit() runs the static destructors.
template <typename T>
union kept {
    T value;
    template <typename... Args>
    explicit kept(Args &&...args) : value{std::forward<Args>(args)...} {}
    kept(const kept &) = delete;
    kept &operator=(const kept &) = delete;
    ~kept() {}
};

// A charset of the bridge and the two modules that convert it.
struct charset {
    const char *name;          // as gconv-modules names it
    int min_bytes, max_bytes;  // of one character
    int max_utf8;              // bytes of the longest UTF-8 form it maps to
    kept<module_pool> to_utf8;
    kept<module_pool> from_utf8;
};

// One row per charset; gconv-modules declares the same (CMakeLists.txt).
charset charsets[] = {
    {"GB2312-ICV//", 1, 2, 3, kept<module_pool>{"GB2312%UTF-8.so"},
     kept<module_pool>{"UTF-8%GB2312.so"}},
    {"GBK-ICV//", 1, 2, 3, kept<module_pool>{"GBK%UTF-8.so"}, kept<module_pool>{"UTF-8%GBK.so"}},
    {"GB18030-ICV//", 1, 4, 4, kept<module_pool>{"GB18030%UTF-8.so"},
     kept<module_pool>{"UTF-8%GB18030.so"}},
};

// The Unicode sides; every charset has a step to each but UCS-4 and from
// each.
constexpr unicode_form forms[] = {
    {"ISO-10646/UTF8/", unicode_kind::utf8, byte_order::little, 1, 6},
    {"UTF-16//", unicode_kind::utf16, byte_order::marked, 2, 4},
    {"UTF-16LE//", unicode_kind::utf16, byte_order::little, 2, 4},
    {"UTF-16BE//", unicode_kind::utf16, byte_order::big, 2, 4},
    {"UTF-32//", unicode_kind::utf32, byte_order::marked, 4, 4},
    {"UTF-32LE//", unicode_kind::utf32, byte_order::little, 4, 4},
    {"UTF-32BE//", unicode_kind::utf32, byte_order::big, 4, 4},
    {"INTERNAL", unicode_kind::ucs4, byte_order::little, 4, 4},
};

struct step_kind {
    const char *from;
    const char *to;
    direction dir;
};

constexpr std::size_t form_count = std::size(forms);
constexpr std::size_t charset_count = std::size(charsets);

std::array<step_kind, charset_count * form_count * 2> make_steps() {
    std::array<step_kind, charset_count * form_count * 2> steps{};
    std::size_t n = 0;
    for (charset &c : charsets) {
        for (const unicode_form &f : forms) {
            const bool utf8 = f.kind == unicode_kind::utf8;
            if (f.kind != unicode_kind::ucs4) {
                steps[n++] = {c.name, f.name,
                              direction{&c.to_utf8.value, &f,
                                        utf8 ? convert_to_utf8 : convert_to_wide, c.min_bytes,
                                        c.max_bytes, f.min_bytes, utf8 ? c.max_utf8 : f.max_bytes}};
            }
            steps[n++] = {
                f.name, c.name,
                direction{&c.from_utf8.value, &f, utf8 ? convert_from_utf8 : convert_from_wide,
                          f.min_bytes, f.max_bytes, c.min_bytes, c.max_bytes}};
        }
    }
    return steps;
}

std::array<step_kind, charset_count *form_count * 2> steps = make_steps();

// The framework hands over the names of gconv-modules in upper case.
bool same_name(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

direction *direction_of(const __gconv_step &step) {
    for (step_kind &s : steps) {
        if (s.from != nullptr && same_name(step.__from_name, s.from) &&
            same_name(step.__to_name, s.to))
            return &s.dir;
    }
    return nullptr;
}

// The framework starts a step again each time its first descriptor opens,
// under a lock of its own that a race detector does not see, while other
// threads may convert on descriptors opened before. The step's fields are
// written the same every time, as atomics, and the direction read as one.
template <typename T>
void set_field(T &field, T value) {
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

direction &direction_of_step(__gconv_step *step) {
    return *static_cast<direction *>(
        std::atomic_ref<void *>(step->__data).load(std::memory_order_relaxed));
}

// A character cut off by the end of an earlier call's input, kept for the
// framework's multibyte functions (which feed input a byte at a time) as they
// expect: the count in the low three bits of __count, the bytes in __wchb.
constexpr int held_mask = 7;

int held_count(const __mbstate_t &state) { return state.__count & held_mask; }

void hold(__mbstate_t &state, const unsigned char *bytes, std::size_t len) {
    std::memcpy(state.__value.__wchb, bytes, len);
    state.__count = (state.__count & ~held_mask) | static_cast<int>(len);
}

// Converts the held bytes completed by the first input bytes. __GCONV_OK
// when the main input can follow. A state holding more than a cut character
// can is none the bridge wrote: illegal input, nothing touched.
int complete_held(direction &dir, void *handle, round_io &io, __mbstate_t &state) {
    while (held_count(state) > 0) {
        const auto held = static_cast<std::size_t>(held_count(state));
        if (held >= static_cast<std::size_t>(dir.max_from)) return __GCONV_ILLEGAL_INPUT;
        unsigned char bytes[sizeof state.__value.__wchb * 2];
        const std::size_t take = std::min(static_cast<std::size_t>(dir.max_from) - held,
                                          static_cast<std::size_t>(io.in_end - io.in));
        std::memcpy(bytes, state.__value.__wchb, held);
        std::memcpy(bytes + held, io.in, take);
        round_io one = io;
        one.in = bytes;
        one.in_end = bytes + held + take;
        const int status = dir.convert(dir, handle, one);
        const auto used = static_cast<std::size_t>(one.in - bytes);
        io.out = one.out;
        io.mark = one.mark;
        io.skipped = one.skipped;
        io.lacking_skipped = one.lacking_skipped;
        io.irreversible = one.irreversible;
        if (used == 0) {
            if (status != __GCONV_INCOMPLETE_INPUT) return status;
            hold(state, bytes, held + take);
            io.in += take;
            return status;
        }
        if (used >= held) {
            io.in += used - held;
            state.__count &= ~held_mask;
        } else {
            hold(state, bytes + used, held - used);  // some held bytes skipped
        }
    }
    return __GCONV_OK;
}

void hold_rest(round_io &io, __mbstate_t &state) {
    const auto rest = static_cast<std::size_t>(io.in_end - io.in);
    if (rest == 0 || rest > sizeof state.__value.__wchb) return;
    hold(state, io.in, rest);
    io.in = io.in_end;
}

// One round: as much input as fits in the output, with a pooled handle.
int run_round(direction &dir, round_io &io, __mbstate_t &state, bool consume_incomplete) {
    void *handle = acquire(*dir.pool);
    int status = consume_incomplete ? complete_held(dir, handle, io, state) : __GCONV_OK;
    if (status == __GCONV_OK) status = dir.convert(dir, handle, io);
    release(*dir.pool, handle);
    if (consume_incomplete && status == __GCONV_INCOMPLETE_INPUT) hold_rest(io, state);
    return status;
}

void count_irreversible(std::size_t *irreversible, const round_io &io) {
    if (irreversible != nullptr) *irreversible += io.irreversible;
}

// A step the framework loaded from a file is never called from here (see the
// top of this file); a chain that would need it fails instead.
bool next_is_built_in(const __gconv_step *step) { return step[1].__shlib_handle == nullptr; }

// Not the last step: rounds into the framework's buffer between the steps,
// each handed on to the next step. When the next step stops before the end
// of what it was given, the round is run again, the same way, into just the
// part it took, so that the input ends exactly where the next step stopped.
int convert_chained(__gconv_step *step, __gconv_step_data *data, round_io &io,
                    std::size_t *irreversible, int consume_incomplete) {
    if (!next_is_built_in(step)) return __GCONV_ILLEGAL_DESCRIPTOR;
    direction &dir = direction_of_step(step);
    __gconv_step *next = step + 1;
    for (;;) {
        const unsigned char *const round_in = io.in;
        const __mbstate_t round_state = *data->__statep;
        unsigned char *const start = data->__outbuf;
        io.out = start;
        io.out_end = data->__outbufend;
        io.irreversible = 0;
        const int status = run_round(dir, io, *data->__statep, consume_incomplete != 0);
        ++data->__invocation_counter;
        if (io.out > start) {
            const unsigned char *taken = start;
            const int next_status = next->__fct(next, data + 1, &taken, io.out, nullptr,
                                                irreversible, 0, consume_incomplete);
            if (next_status != __GCONV_EMPTY_INPUT) {
                if (taken != io.out) {
                    io.in = round_in;
                    *data->__statep = round_state;
                    io.out = start;
                    io.out_end = const_cast<unsigned char *>(taken);
                    io.irreversible = 0;
                    run_round(dir, io, *data->__statep, consume_incomplete != 0);
                }
                count_irreversible(irreversible, io);
                return next_status;
            }
        }
        count_irreversible(irreversible, io);
        if (status != __GCONV_FULL_OUTPUT || io.out == start) return status;
    }
}

constexpr bool machine_is_big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The byte order of a UTF-16 or UTF-32 side for this call, as the C
// library's own converters of those forms keep it in the step's data. Its
// name without a suffix writes the machine's order with a byte-order mark
// before the first character of a descriptor (again after a reset, which
// clears the invocation count), and reads a mark at the start of the input
// in either order, the machine's order without one; a mark in the other
// order is remembered in __GCONV_SWAP for the rest of the descriptor's life,
// as they do. __GCONV_OK, or how a call ends that cannot tell the order yet.
int start_form(const direction &dir, __gconv_step_data *data, round_io &io) {
    const unicode_form &form = *dir.form;
    if (form.kind != unicode_kind::utf16 && form.kind != unicode_kind::utf32) return __GCONV_OK;
    if (form.order != byte_order::marked) {
        io.big_endian = form.order == byte_order::big;
        return __GCONV_OK;
    }
    const auto unit = static_cast<std::size_t>(form.min_bytes);
    if (dir.convert == convert_to_wide) {
        io.big_endian = machine_is_big_endian;
        if (data->__invocation_counter == 0 && data->__internal_use == 0) io.mark = unit;
        return __GCONV_OK;
    }
    if (data->__invocation_counter == 0) {
        const auto left = static_cast<std::size_t>(io.in_end - io.in);
        if (left < unit) return left == 0 ? __GCONV_EMPTY_INPUT : __GCONV_INCOMPLETE_INPUT;
        // The first unit in the machine's order.
        std::uint32_t mark = 0;
        if (unit == 2) {
            std::uint16_t first = 0;
            std::memcpy(&first, io.in, sizeof first);
            mark = first;
        } else {
            std::memcpy(&mark, io.in, sizeof mark);
        }
        const std::uint32_t swapped = unit == 2 ? 0xFFFE : 0xFFFE0000;
        if (mark == byte_order_mark) {
            io.in += unit;
        } else if (mark == swapped) {
            data->__flags |= __GCONV_SWAP;
            io.in += unit;
        }
    }
    io.big_endian = machine_is_big_endian != ((data->__flags & __GCONV_SWAP) != 0);
    return __GCONV_OK;
}

// The framework's count of a step's calls, which the forms' converters read
// as "nothing written or read yet": a mark still due keeps it at 0, and so
// does a call that ended before anything was taken at a character that did
// not fit or that the charset lacks (the C library's converters count such
// a call back down, and read a mark again in the next).
void count_call(__gconv_step_data *data, const round_io &io) {
    if (io.mark == 0 && !io.ended_untouched) ++data->__invocation_counter;
}

// Flush and reset: nothing is ever pending in the module handles, so only a
// held cut character is dropped, and the next step is flushed too.
int flush(__gconv_step *step, __gconv_step_data *data, std::size_t *irreversible, int do_flush,
          int consume_incomplete) {
    std::memset(data->__statep, 0, sizeof *data->__statep);
    if ((data->__flags & __GCONV_IS_LAST) != 0) return __GCONV_OK;
    if (!next_is_built_in(step)) return __GCONV_ILLEGAL_DESCRIPTOR;
    return step[1].__fct(step + 1, data + 1, nullptr, nullptr, nullptr, irreversible, do_flush,
                         consume_incomplete);
}

}  // namespace
}  // namespace icv_gconv

using namespace icv_gconv;

ICV_GCONV_EXPORT int gconv_init(__gconv_step *step) {
    direction *dir = direction_of(*step);
    if (dir == nullptr || !attach(*dir->pool)) return __GCONV_NOCONV;
    set_field(step->__data, static_cast<void *>(dir));
    set_field(step->__min_needed_from, dir->min_from);
    set_field(step->__max_needed_from, dir->max_from);
    set_field(step->__min_needed_to, dir->min_to);
    set_field(step->__max_needed_to, dir->max_to);
    set_field(step->__stateful, 0);
    return __GCONV_OK;
}

// The module stays loaded and its handles pooled (see module_pool.h), and the
// step keeps pointing at its direction for the next start.
ICV_GCONV_EXPORT void gconv_end(__gconv_step *) {}

ICV_GCONV_EXPORT int gconv(__gconv_step *step, __gconv_step_data *data,
                           const unsigned char **inptrp, const unsigned char *inend,
                           unsigned char **outbufstart, size_t *irreversible, int do_flush,
                           int consume_incomplete) {
    if (do_flush != 0) return flush(step, data, irreversible, do_flush, consume_incomplete);
    direction &dir = direction_of_step(step);
    const bool ignore = (data->__flags & __GCONV_IGNORE_ERRORS) != 0 && irreversible != nullptr;
    round_io io{*inptrp,
                inend,
                outbufstart != nullptr ? *outbufstart : data->__outbuf,
                data->__outbufend,
                ignore,
                false,
                0,
                false,
                0,
                false,
                false};
    int status = start_form(dir, data, io);
    if (status != __GCONV_OK) return status;
    if (outbufstart != nullptr) {
        // The framework converting a replacement text on its own behalf.
        status = run_round(dir, io, *data->__statep, consume_incomplete != 0);
        *outbufstart = io.out;
        count_irreversible(irreversible, io);
    } else if ((data->__flags & __GCONV_IS_LAST) != 0) {
        status = run_round(dir, io, *data->__statep, consume_incomplete != 0);
        count_call(data, io);
        data->__outbuf = io.out;
        count_irreversible(irreversible, io);
    } else {
        status = convert_chained(step, data, io, irreversible, consume_incomplete);
    }
    *inptrp = io.in;
    return status;
}
