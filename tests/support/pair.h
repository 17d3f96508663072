// The pair under test: the entry points of one module, which the helpers'
// records open and their road chooser converts with (support/record.h,
// support/road.h). By default it is the module the program links; a test of
// many pairs opens each module file as the host opens one (dlopen of the
// file, the entry points by dlsym) and makes it the pair under test for the
// length of a case.
#ifndef TEST_SUPPORT_PAIR_H
#define TEST_SUPPORT_PAIR_H

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "generic_iconv.h"

namespace icv_test {

struct pair_module {
    void *(*open_attr)(int flags, void *reserved);
    size_t (*iconv)(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                    size_t *outbytesleft);
    void (*close)(void *cd);
    size_t (*generic_iconv)(conv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                            size_t *outbytesleft);
};

inline const pair_module &linked_pair() {
    static const pair_module linked{_icv_open_attr, _icv_iconv, _icv_close, _generic_iconv};
    return linked;
}

inline std::atomic<const pair_module *> &pair_under_test_slot() {
    static std::atomic<const pair_module *> slot{&linked_pair()};
    return slot;
}

inline const pair_module &pair_under_test() { return *pair_under_test_slot().load(); }

// Makes `pair` the pair under test (the linked module's again with nullptr).
inline void set_pair_under_test(const pair_module *pair) {
    pair_under_test_slot().store(pair != nullptr ? pair : &linked_pair());
}

// The module file at `path`, opened once and kept open for the process;
// empty entry points when it does not open or lacks one, with `error` saying
// why.
inline pair_module open_pair(const std::string &path, std::string &error) {
    void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = dlerror();
        return {};
    }
    const auto entry = [&](const char *name) {
        void *address = dlsym(handle, name);
        if (address == nullptr) error = std::string(path) + " has no " + name;
        return address;
    };
    pair_module pair{};
    pair.open_attr = reinterpret_cast<decltype(pair.open_attr)>(entry("_icv_open_attr"));
    pair.iconv = reinterpret_cast<decltype(pair.iconv)>(entry("_icv_iconv"));
    pair.close = reinterpret_cast<decltype(pair.close)>(entry("_icv_close"));
    pair.generic_iconv = reinterpret_cast<decltype(pair.generic_iconv)>(entry("_generic_iconv"));
    if (!error.empty()) return {};
    return pair;
}

}  // namespace icv_test

#endif
