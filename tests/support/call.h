// One conversion call, and what it did: the helper every test and fuzz target
// makes its calls with, on the road the chooser picks (support/road.h).
#ifndef TEST_SUPPORT_CALL_H
#define TEST_SUPPORT_CALL_H

#include <cerrno>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "bytes.h"
#include "generic_iconv.h"
#include "record.h"
#include "road.h"

namespace icv_test {

// A call's result when it fails.
inline constexpr size_t FAILED = static_cast<size_t>(-1);

// An error value no conversion reports: the call broke a rule of the calling
// convention (its pointer and count parted, or it gave back consumed input).
inline constexpr int BROKEN_CONTRACT = -1000;

struct call_result {
    std::string out;  // bytes written
    size_t ret;       // the call's result
    int err;          // errno after the call, or BROKEN_CONTRACT
    size_t consumed;  // input bytes consumed
    bool operator==(const call_result &) const = default;
};

inline void PrintTo(const call_result &r, std::ostream *os) {
    *os << "out [" << to_hex(r.out) << "] ret " << static_cast<long long>(r.ret) << " err " << r.err
        << " consumed " << r.consumed;
}

// One call of `entry` with exactly `room` bytes of output; without input it
// is a flush. errno is set to a value no call reports before the call, so
// that a call that leaves errno alone shows.
inline call_result call(entry_point entry, void *cd, std::optional<std::string_view> in,
                        size_t room) {
    const std::string_view bytes = in.value_or(std::string_view());
    auto input = exact_copy(bytes);
    char *ip = input.get();
    size_t left = bytes.size();
    output_window window(room);
    errno = 12345;
    const size_t ret = in ? entry(cd, &ip, &left, window.pos(), window.left())
                          : entry(cd, nullptr, nullptr, window.pos(), window.left());
    const int err = errno;
    const bool kept_convention =
        window.sane() && left <= bytes.size() && ip == input.get() + (bytes.size() - left);
    return {std::string(window.written()), ret, kept_convention ? err : BROKEN_CONTRACT,
            kept_convention ? bytes.size() - left : 0};
}

// One conversion call with `room` bytes of output space.
inline call_result convert(void *cd, std::string_view in, size_t room = 4096) {
    return call(chosen_road(), cd, in, room);
}

// A flush call (no input) with `room` bytes of output space.
inline call_result flush(void *cd, size_t room = 4096) {
    return call(chosen_road(), cd, std::nullopt, room);
}

// Converts the whole input on a new conversion with the given flags, then
// flushes; the result of the conversion call, with the flush's output added.
inline call_result convert_all(std::string_view in, int flags = 0, size_t room = 4096) {
    record r(flags);
    call_result c = convert(r.cd(), in, room);
    if (c.ret != FAILED) c.out += flush(r.cd()).out;
    return c;
}

// _icv_iconvstr on `in` with an output area of exactly `room` bytes (with
// null_source, a null source pointer with the length of `in`); err is errno
// after the call, which is 0 before it.
inline call_result convert_string(std::string_view in, size_t room, int options,
                                  bool null_source = false) {
    auto src = exact_copy(in);
    output_window dst(room);
    size_t src_len = in.size();
    size_t dst_len = room;
    errno = 0;
    const size_t ret =
        _icv_iconvstr(null_source ? nullptr : src.get(), &src_len, *dst.pos(), &dst_len, options);
    const int err = errno;
    if (src_len > in.size() || dst_len > room || (ret != 0 && ret != FAILED)) {
        return {"", ret, BROKEN_CONTRACT, 0};
    }
    return {std::string(*dst.pos(), room - dst_len), ret, err, in.size() - src_len};
}

}  // namespace icv_test

#endif
