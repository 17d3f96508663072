// GB2312-ICV.so, a converter module of the C library's framework: the
// charset GB2312-ICV in both directions, converted by the project's own
// modules. The framework loads it through the gconv-modules file beside it,
// calls gconv_init and gconv_end per step (not per descriptor: when the
// step's first descriptor opens and its last one closes) and gconv for every
// conversion, from any thread, on the one step it shares.
//
// The steps are declared as
//     GB2312-ICV//  ->  ISO-10646/UTF8/   (the framework's canonical UTF-8)
//     INTERNAL      ->  GB2312-ICV//
// The framework stores the entry of a step it loaded from a file in a form
// that only it can call, and that form is not part of its public interface.
// So a step of ours must be the last one or hand its output only to a step
// the framework has built in: the UTF-8 step is followed by the built-in
// UTF-8 decoder when the target is not UTF-8, and the step from UCS-4 is
// always last. No step goes from GB2312-ICV to UCS-4: the framework would
// chain it in front of loaded steps (UTF-16 and every legacy charset). The
// C library's multibyte functions accept only such a single step between a
// locale's charset and UCS-4, so they do not reach this side of the bridge.
#include <gconv.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "conversions.h"

#define ICV_GCONV_EXPORT extern "C" __attribute__((visibility("default")))

namespace icv_gconv {
namespace {

// A direction that is never destroyed: threads may still convert through it
// while exit() runs the static destructors.
union kept_direction {
    direction value;
    kept_direction(const char *file_name, decltype(direction::convert) convert, int min_from,
                   int max_from, int min_to, int max_to)
        : value{{file_name}, convert, min_from, max_from, min_to, max_to} {}
    ~kept_direction() {}
};

kept_direction kept_gb2312_to_utf8{"GB2312%UTF-8.so", convert_gb2312_to_utf8, 1, 2, 1, 3};
kept_direction kept_ucs4_to_gb2312{"UTF-8%GB2312.so", convert_ucs4_to_gb2312, 4, 4, 1, 2};
// GBK and GB18030 go the same two ways, through their own modules.
kept_direction kept_gbk_to_utf8{"GBK%UTF-8.so", convert_gb2312_to_utf8, 1, 2, 1, 3};
kept_direction kept_ucs4_to_gbk{"UTF-8%GBK.so", convert_ucs4_to_gb2312, 4, 4, 1, 2};
kept_direction kept_gb18030_to_utf8{"GB18030%UTF-8.so", convert_gb2312_to_utf8, 1, 4, 1, 4};
kept_direction kept_ucs4_to_gb18030{"UTF-8%GB18030.so", convert_ucs4_to_gb2312, 4, 4, 1, 4};
direction &gb2312_to_utf8 = kept_gb2312_to_utf8.value;
direction &ucs4_to_gb2312 = kept_ucs4_to_gb2312.value;

// The framework hands over the names of gconv-modules in upper case.
bool same_name(const char *a, const char *b) { return a != nullptr && std::strcmp(a, b) == 0; }

direction *direction_of(const __gconv_step &step) {
    if (same_name(step.__from_name, "GB2312-ICV//") && same_name(step.__to_name, "ISO-10646/UTF8/"))
        return &gb2312_to_utf8;
    if (same_name(step.__from_name, "INTERNAL") && same_name(step.__to_name, "GB2312-ICV//"))
        return &ucs4_to_gb2312;
    if (same_name(step.__from_name, "GBK-ICV//") && same_name(step.__to_name, "ISO-10646/UTF8/"))
        return &kept_gbk_to_utf8.value;
    if (same_name(step.__from_name, "INTERNAL") && same_name(step.__to_name, "GBK-ICV//"))
        return &kept_ucs4_to_gbk.value;
    if (same_name(step.__from_name, "GB18030-ICV//") &&
        same_name(step.__to_name, "ISO-10646/UTF8/"))
        return &kept_gb18030_to_utf8.value;
    if (same_name(step.__from_name, "INTERNAL") && same_name(step.__to_name, "GB18030-ICV//"))
        return &kept_ucs4_to_gb18030.value;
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
        io.skipped = one.skipped;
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
    void *handle = acquire(dir.pool);
    int status = consume_incomplete ? complete_held(dir, handle, io, state) : __GCONV_OK;
    if (status == __GCONV_OK) status = dir.convert(dir, handle, io);
    release(dir.pool, handle);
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
    if (dir == nullptr || !attach(dir->pool)) return __GCONV_NOCONV;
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
                0};
    int status = __GCONV_OK;
    if (outbufstart != nullptr) {
        // The framework converting a replacement text on its own behalf.
        status = run_round(dir, io, *data->__statep, consume_incomplete != 0);
        *outbufstart = io.out;
        count_irreversible(irreversible, io);
    } else if ((data->__flags & __GCONV_IS_LAST) != 0) {
        status = run_round(dir, io, *data->__statep, consume_incomplete != 0);
        ++data->__invocation_counter;
        data->__outbuf = io.out;
        count_irreversible(irreversible, io);
    } else {
        status = convert_chained(step, data, io, irreversible, consume_incomplete);
    }
    *inptrp = io.in;
    return status;
}
