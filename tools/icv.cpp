// icv: converts files between encodings through the conversion modules, in the
// manner of iconv(1). It streams through fixed buffers, so memory stays
// constant whatever the size of the input.
//
// A named output file is written as a temporary file and put in its place
// (renamed over it, or copied into it where renaming would lose its links or
// is not allowed) only when every input converted; on any failure, or when a
// signal stops the run, the file is left as it was.
//
// The units: icv_options (the command line), icv_output (standard output or
// the safe output file), icv_convert (the conversion of each input); this one
// opens the conversion and runs over the inputs.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "icv_convert.h"
#include "icv_options.h"
#include "icv_output.h"
#include "icvhost.h"

namespace icv {
namespace {

// "GB2312 (or EUC-CN, ...), UTF-8 (or UTF8)": the names the host knows.
std::string known_names() {
    std::string list;
    bool after_alias = false;
    const char *name = nullptr;
    for (std::size_t i = 0; (name = icvh_known_name(i)) != nullptr; ++i) {
        const bool canonical = std::strcmp(icvh_canonical_name(name), name) == 0;
        if (canonical) {
            list += after_alias ? "), " : i != 0 ? ", " : "";
        } else {
            list += after_alias ? ", " : " (or ";
        }
        list += name;
        after_alias = !canonical;
    }
    return after_alias ? list + ")" : list;
}

// Why the conversion did not open: a pair the module directory holds no
// module for is named as such; a module that is there and broken is named
// with its reason.
void report_open_failure(const options &opts, const char *from_name, const char *to_name) {
    if (errno != EINVAL) {
        std::fprintf(stderr, "icv: cannot open conversion from %s to %s: %s\n", from_name, to_name,
                     icvh_open_error());
    } else if (std::strncmp(icvh_open_error(), "no module for ", 14) != 0) {
        std::fprintf(stderr, "icv: conversion from %s to %s is not supported: %s\n", from_name,
                     to_name, icvh_open_error());
    } else if (opts.module_dir != nullptr) {
        std::fprintf(stderr,
                     "icv: conversion from %s to %s is not supported by the modules in %s\n",
                     from_name, to_name, opts.module_dir);
    } else {
        std::fprintf(
            stderr,
            "icv: conversion from %s to %s is not supported (icv -l lists those that are)\n",
            from_name, to_name);
    }
}

bool open_conversion(const options &opts, icvh_t *cd, int *flags) {
    encoding_request from;
    encoding_request to;
    if (!parse_encoding(opts.from, &from) || !parse_encoding(opts.to, &to)) return false;
    *flags = command_flags(opts.flags | from.flags | to.flags);
    const char *from_name = icvh_canonical_name(from.name.c_str());
    const char *to_name = icvh_canonical_name(to.name.c_str());
    if (from_name == nullptr || to_name == nullptr) {
        const std::string &unknown = from_name == nullptr ? from.name : to.name;
        std::fprintf(stderr, "icv: unknown encoding '%s' (known: %s)\n",
                     shown(unknown.c_str()).c_str(), known_names().c_str());
        return false;
    }
    *cd = icvh_open_in(opts.module_dir, to_name, from_name, flags_at_open(*flags));
    if (*cd != reinterpret_cast<icvh_t>(-1)) return true;
    report_open_failure(opts, from_name, to_name);
    return false;
}

int convert_all(const options &opts) {
    if (opts.from == nullptr || opts.to == nullptr) {
        usage_error(opts.from == nullptr && opts.to == nullptr
                        ? "missing -f FROM and -t TO (the encodings of input and output)"
                    : opts.from == nullptr ? "missing -f FROM (the encoding of the input)"
                                           : "missing -t TO (the encoding of the output)");
    }
    icvh_t cd = nullptr;
    int flags = 0;
    if (!open_conversion(opts, &cd, &flags)) return 1;
    output_target out;
    if (!open_output(opts.output, &out)) {
        icvh_close(cd);
        return 1;
    }
    converter conv = make_converter(cd, flags, opts.silent, &out, opts.buffer_size);
    bool all_converted = true;
    bool stopped = false;
    const std::vector<const char *> standard_input = {"-"};
    for (const char *file : opts.files.empty() ? standard_input : opts.files) {
        const file_result result = convert_file(conv, file);
        all_converted = all_converted && result == file_result::converted;
        stopped = result == file_result::stopped;
        if (stopped) break;
    }
    // After a stop, what could be written has been.
    if (!stopped && !drain(conv)) all_converted = false;
    icvh_close(cd);
    const bool written = close_output(&out, all_converted);
    return written && !conv.omitted ? 0 : 1;
}

int list_conversions(const options &opts) {
    if (!opts.files.empty()) usage_error("-l takes no FILE operands");
    const char *dir = opts.module_dir != nullptr ? opts.module_dir : icvh_default_module_dir();
    const auto print_pair = [](const char *fromcode, const char *tocode, void *) {
        std::printf("%s -> %s\n", fromcode, tocode);
    };
    const int offered = icvh_list(dir, print_pair, nullptr);
    if (offered < 0) {
        std::fprintf(stderr, "icv: %s: %s\n", dir, std::strerror(errno));
        return 1;
    }
    if (offered == 0) {
        // The last module file that failed to open says why; none at all
        // means the directory holds no file of a module's name.
        const char *why =
            *icvh_open_error() != '\0' ? icvh_open_error() : "it holds no module files";
        std::fprintf(stderr, "icv: %s: no usable conversion modules found: %s\n", dir, why);
        finish_stdout();
        return 1;
    }
    return finish_stdout();
}

// A standard descriptor that whoever started us left closed would be the
// first one handed out, to the module file or the temporary output, and be
// read as the input or get the messages. Each is held by /dev/null opened the
// other way, so that using it still fails as a closed one does (EBADF).
void hold_closed_standard_descriptors() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower ones are open by now, so this takes fd.
        if (open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY) == fd) continue;
        std::fprintf(stderr, "icv: /dev/null, to hold closed descriptor %d: %s\n", fd,
                     std::strerror(errno));
        std::exit(1);
    }
}

}  // namespace
}  // namespace icv

int main(int argc, char **argv) try {
    icv::hold_closed_standard_descriptors();
    icv::watch_for_closed_pipes();
    const icv::options opts = icv::parse_options(argc, argv);
    if (opts.list) return icv::list_conversions(opts);
    return icv::convert_all(opts);
} catch (const std::bad_alloc &) {
    icv::out_of_memory();
}
