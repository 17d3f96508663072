// Helpers for driving conversions through the exported entry points the way a
// host does, and for reading their results.
#ifndef TEST_SUPPORT_CONVERSION_H
#define TEST_SUPPORT_CONVERSION_H

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

#include "generic_iconv.h"

namespace icv_test {

// An open conversion of the module, closed at the end of the scope.
class handle {
  public:
    explicit handle(int flags = 0) : cd_(_icv_open_attr(flags, nullptr)) {}
    handle(const handle &) = delete;
    handle &operator=(const handle &) = delete;
    ~handle() {
        if (ok()) _icv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<void *>(-1); }
    void *cd() const { return cd_; }
    conv_state *state() const { return static_cast<conv_state *>(cd_); }

  private:
    void *cd_;
};

// What one conversion call did.
struct call_result {
    std::string out;  // bytes written
    size_t ret;       // the call's result
    int err;          // errno after the call
    size_t consumed;  // input bytes consumed
};

inline constexpr size_t FAILED = static_cast<size_t>(-1);

// The road the helpers convert on: _icv_iconv, which takes the module's own
// road for the module's records, or, when ctest runs a program a second time
// with ICV_TEST_ROAD=general, _generic_iconv, which reads every slot from the
// record. So every case through these helpers runs on both roads.
inline size_t module_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                           size_t *outbytesleft) {
    static const bool general = [] {
        const char *road = std::getenv("ICV_TEST_ROAD");
        return road != nullptr && std::string_view(road) == "general";
    }();
    if (general)
        return _generic_iconv(static_cast<conv_state *>(cd), inbuf, inbytesleft, outbuf,
                              outbytesleft);
    return _icv_iconv(cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

// One conversion call with `room` bytes of output space.
inline call_result convert(void *cd, std::string_view in, size_t room = 4096) {
    std::string out(room, '\0');
    char *inp = const_cast<char *>(in.data());
    size_t inleft = in.size();
    char *outp = out.data();
    size_t outleft = room;
    errno = 12345;
    const size_t ret = module_iconv(cd, &inp, &inleft, &outp, &outleft);
    const int err = errno;
    out.resize(room - outleft);
    return {out, ret, err, in.size() - inleft};
}

// A flush call (no input) with `room` bytes of output space.
inline call_result flush(void *cd, size_t room = 4096) {
    std::string out(room, '\0');
    char *outp = out.data();
    size_t outleft = room;
    errno = 12345;
    const size_t ret = module_iconv(cd, nullptr, nullptr, &outp, &outleft);
    const int err = errno;
    out.resize(room - outleft);
    return {out, ret, err, 0};
}

// Converts the whole input on a new conversion with the given flags, then
// flushes; the result of the conversion call, with the flush's output added.
inline call_result convert_all(std::string_view in, int flags = 0, size_t room = 4096) {
    handle h(flags);
    call_result r = convert(h.cd(), in, room);
    if (r.ret != FAILED) r.out += flush(h.cd()).out;
    return r;
}

// Test names for a table of cases whose rows have a `name`.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case> &param) {
    std::string name = param.param.name;
    for (char &ch : name) {
        const bool alnum =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!alnum) ch = '_';
    }
    return name;
}

}  // namespace icv_test

#endif
