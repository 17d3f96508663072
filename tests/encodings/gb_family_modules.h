// The GB family's modules as the tests of this folder reach them: each
// module file opened as the host opens one, its encoding's exported
// descriptor, and one character converted by a pair of modules.
#ifndef TESTS_ENCODINGS_GB_FAMILY_MODULES_H
#define TESTS_ENCODINGS_GB_FAMILY_MODULES_H

#include <dlfcn.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "generic_iconv.h"

namespace gb_family_test {

// The module file of a pair, opened once for the process; null when it does
// not open.
inline void *module_handle(const std::string &unit) {
    return dlopen((std::string(ICV_MODULE_DIR) + "/" + unit + ".so").c_str(),
                  RTLD_NOW | RTLD_LOCAL);
}

// The descriptor an encoding's module exports (gbk_desc in GBK%UTF-8.so).
inline const encoding_desc *descriptor(const std::string &unit, const char *name) {
    void *handle = module_handle(unit);
    return handle != nullptr ? static_cast<const encoding_desc *>(dlsym(handle, name)) : nullptr;
}

// One open conversion of a pair's module, by its entry points.
class pair_conversion {
  public:
    explicit pair_conversion(const std::string &unit, int flags = 0) {
        void *handle = module_handle(unit);
        if (handle == nullptr) return;
        open_ = reinterpret_cast<decltype(open_)>(dlsym(handle, "_icv_open_attr"));
        iconv_ = reinterpret_cast<decltype(iconv_)>(dlsym(handle, "_icv_iconv"));
        close_ = reinterpret_cast<decltype(close_)>(dlsym(handle, "_icv_close"));
        if (open_ != nullptr && iconv_ != nullptr && close_ != nullptr) cd_ = open_(flags, nullptr);
        if (cd_ == reinterpret_cast<void *>(-1)) cd_ = nullptr;
    }
    pair_conversion(const pair_conversion &) = delete;
    pair_conversion &operator=(const pair_conversion &) = delete;
    ~pair_conversion() {
        if (cd_ != nullptr) close_(cd_);
    }
    bool opened() const { return cd_ != nullptr; }

    // The output of in converted whole by one call and a flush, or nothing
    // when the call fails or replaces anything (a character the target
    // lacks, or with a policy illegal input). The record is reset after each.
    std::optional<std::string> convert(std::string_view in) {
        char out[64];
        char *in_pos = const_cast<char *>(in.data());
        size_t in_left = in.size();
        char *out_pos = out;
        size_t out_left = sizeof out;
        replaced_ = iconv_(cd_, &in_pos, &in_left, &out_pos, &out_left);
        const bool whole = replaced_ == 0 && in_left == 0;
        const bool flushed = iconv_(cd_, nullptr, nullptr, &out_pos, &out_left) == 0;
        iconv_(cd_, nullptr, nullptr, nullptr, nullptr);
        output_ = std::string(out, sizeof out - out_left);
        if (!whole || !flushed) return std::nullopt;
        return output_;
    }
    // What the last convert wrote, and what its call returned.
    const std::string &output() const { return output_; }
    size_t replaced() const { return replaced_; }

  private:
    void *(*open_)(int, void *) = nullptr;
    size_t (*iconv_)(void *, char **, size_t *, char **, size_t *) = nullptr;
    void (*close_)(void *) = nullptr;
    void *cd_ = nullptr;
    std::string output_;
    size_t replaced_ = 0;
};

}  // namespace gb_family_test

#endif
