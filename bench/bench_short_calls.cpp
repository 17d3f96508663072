// What one short string costs on an open handle, in instructions: converts
// the benchmark's short strings ROUNDS times, each by itself, through the
// module's _icv_iconv on one open record (the conversion call and the flush,
// as the module_open_handle case does) or through the limit converter (one
// call, as limit_direct does). Under callgrind the difference between two
// round counts, divided by the strings converted in between, is the cost of
// one string without the program's start.
// Usage: icv_bench_calls module|limit ROUNDS [MODULE]
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "limit_converter.h"

namespace {

using iconv_fn = size_t (*)(void *, char **, size_t *, char **, size_t *);

unsigned long through_module(const std::vector<std::string> &strings, int rounds,
                             const char *path) {
    void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        std::exit(2);
    }
    auto open = reinterpret_cast<void *(*)()>(dlsym(module, "_icv_open"));
    auto iconv = reinterpret_cast<iconv_fn>(dlsym(module, "_icv_iconv"));
    void *cd = open();
    static char out[4096];
    unsigned long written = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const std::string &s : strings) {
            char *in = const_cast<char *>(s.data());
            size_t in_left = s.size();
            char *o = out;
            size_t out_left = sizeof out;
            if (iconv(cd, &in, &in_left, &o, &out_left) == static_cast<size_t>(-1) ||
                iconv(cd, nullptr, nullptr, &o, &out_left) == static_cast<size_t>(-1)) {
                std::perror("_icv_iconv");
                std::exit(2);
            }
            written += sizeof out - out_left;
        }
    }
    return written;
}

unsigned long through_limit(const std::vector<std::string> &strings, int rounds) {
    static unsigned char out[4096];
    unsigned long written = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const std::string &s : strings) {
            const auto done = bench::limit_convert(
                reinterpret_cast<const unsigned char *>(s.data()), s.size(), out, sizeof out);
            if (done.read != s.size()) std::exit(2);
            written += done.written;
        }
    }
    return written;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s module|limit ROUNDS [MODULE]\n", argv[0]);
        return 2;
    }
    const int rounds = std::atoi(argv[2]);
    const std::vector<std::string> strings = bench::generated_short_strings().strings;
    const bool module = std::strcmp(argv[1], "module") == 0;
    const unsigned long written =
        module ? through_module(strings, rounds, argc > 3 ? argv[3] : ICV_MODULE_PATH)
               : through_limit(strings, rounds);
    std::printf("%zu strings, %d rounds, %lu bytes written\n", strings.size(), rounds, written);
    return 0;
}
