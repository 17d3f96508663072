// icv: converts files between encodings through the conversion modules, in the
// manner of iconv(1). It streams through fixed buffers, so memory stays
// constant whatever the size of the input.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "icvhost.h"

namespace {

constexpr std::size_t default_buffer_size = std::size_t{64} * 1024;
// Bytes carried from one read into the next: a character cut by the end of
// the read, and with escape restoration on, bytes that may begin an escape.
constexpr std::size_t carry_room = 32;
constexpr std::size_t max_escape_hold = 24;
// The output must hold the longest output of one character (two escaped bytes).
constexpr std::size_t min_output_size = 32;

struct options {
    const char *from = nullptr;
    const char *to = nullptr;
    const char *output = nullptr;
    const char *module_dir = nullptr;
    int flags = 0;
    bool silent = false;
    bool list = false;
    std::size_t buffer_size = default_buffer_size;
    std::vector<const char *> files;
};

enum long_option {
    opt_substitute = 256,
    opt_escape,
    opt_translit,
    opt_unescape,
    opt_module_dir,
    opt_buffer_size,
    opt_help,
    opt_version
};

void print_usage(std::FILE *to) {
    std::fputs(
        "Usage: icv -f FROM -t TO [OPTION...] [FILE...]\n"
        "       icv -l [--module-dir=DIR]\n"
        "Converts each FILE (standard input when none or \"-\") from FROM to TO.\n"
        "\n"
        "  -f, --from-code=NAME   encoding of the input: GB2312 (EUC-CN, EUCCN, GB_2312-80)\n"
        "                         or UTF-8 (UTF8)\n"
        "  -t, --to-code=NAME     encoding of the output, the other one of the two\n"
        "  -o, --output=FILE      write to FILE instead of standard output\n"
        "  -c                     drop illegal input and characters the output encoding\n"
        "                         lacks (the exit status is still 1 if any were)\n"
        "      --substitute       replace illegal input by the substitution character\n"
        "                         (U+FFFD in UTF-8, \"?\" in GB2312)\n"
        "      --escape           write each byte of illegal input as \"IL--XX\", and of a\n"
        "                         character the output encoding lacks as \"NI--XX\"\n"
        "      --translit         transliterate characters the output encoding lacks,\n"
        "                         where the transliteration library is installed\n"
        "                         (without -c, --escape or --translit they become the\n"
        "                         substitution character)\n"
        "      --unescape         turn \"IL--XX\" and \"NI--XX\" in the input back into bytes\n"
        "  -s, --silent           no message about illegal input (the exit status still tells)\n"
        "  -l, --list             list the conversions the module directory offers\n"
        "      --module-dir=DIR   look for modules in DIR\n"
        "      --buffer-size=N    read and write in pieces of N bytes (default 65536)\n"
        "      --help             show this help\n"
        "      --version          show the version\n"
        "\n"
        "Exit status: 0 on success, 1 on illegal input or a read or write error,\n"
        "2 on a usage error.\n",
        to);
}

[[noreturn]] void usage_error(const char *message, const char *what) {
    std::fprintf(stderr, "icv: %s%s\n", message, what);
    std::fputs("Try 'icv --help' for more information.\n", stderr);
    std::exit(2);
}

options parse_options(int argc, char **argv) {
    static const option long_options[] = {
        {"from-code", required_argument, nullptr, 'f'},
        {"to-code", required_argument, nullptr, 't'},
        {"output", required_argument, nullptr, 'o'},
        {"silent", no_argument, nullptr, 's'},
        {"list", no_argument, nullptr, 'l'},
        {"substitute", no_argument, nullptr, opt_substitute},
        {"escape", no_argument, nullptr, opt_escape},
        {"translit", no_argument, nullptr, opt_translit},
        {"unescape", no_argument, nullptr, opt_unescape},
        {"module-dir", required_argument, nullptr, opt_module_dir},
        {"buffer-size", required_argument, nullptr, opt_buffer_size},
        {"help", no_argument, nullptr, opt_help},
        {"version", no_argument, nullptr, opt_version},
        {nullptr, 0, nullptr, 0}};
    options opts;
    int c;
    while ((c = getopt_long(argc, argv, "f:t:o:csl", long_options, nullptr)) != -1) {
        switch (c) {
            case 'f':
                opts.from = optarg;
                break;
            case 't':
                opts.to = optarg;
                break;
            case 'o':
                opts.output = optarg;
                break;
            case 'c':
                opts.flags |= ICVH_FLAG_ILSEQ_DROP | ICVH_FLAG_NONID_DROP;
                break;
            case 's':
                opts.silent = true;
                break;
            case 'l':
                opts.list = true;
                break;
            case opt_substitute:
                opts.flags |= ICVH_FLAG_ILSEQ_SUBST;
                break;
            case opt_escape:
                opts.flags |= ICVH_FLAG_ILSEQ_HEX | ICVH_FLAG_NONID_HEX;
                break;
            case opt_translit:
                opts.flags |= ICVH_FLAG_NONID_TRANSLIT;
                break;
            case opt_unescape:
                opts.flags |= ICVH_FLAG_ILSEQ_UNHEX | ICVH_FLAG_NONID_UNHEX;
                break;
            case opt_module_dir:
                opts.module_dir = optarg;
                break;
            case opt_buffer_size: {
                char *end = nullptr;
                errno = 0;
                const unsigned long size = std::strtoul(optarg, &end, 10);
                if (errno != 0 || end == optarg || *end != '\0' || size == 0 ||
                    size > (1ul << 30) || optarg[0] == '-') {
                    usage_error("invalid buffer size: ", optarg);
                }
                opts.buffer_size = size;
                break;
            }
            case opt_help:
                print_usage(stdout);
                std::exit(0);
            case opt_version:
                std::puts("icv " ICV_VERSION);
                std::exit(0);
            default:
                std::fputs("Try 'icv --help' for more information.\n", stderr);
                std::exit(2);
        }
    }
    for (int i = optind; i < argc; ++i) opts.files.push_back(argv[i]);
    return opts;
}

void print_pair(const char *fromcode, const char *tocode, void *) {
    std::printf("%s -> %s\n", fromcode, tocode);
}

int list_conversions(const options &opts) {
    const char *dir = opts.module_dir != nullptr ? opts.module_dir : icvh_default_module_dir();
    if (icvh_list(dir, print_pair, nullptr) < 0) {
        std::fprintf(stderr, "icv: %s: %s\n", dir, std::strerror(errno));
        return 1;
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// One run of the command: the open conversion, the two fixed buffers and the
// output file.
struct converter {
    icvh_t cd;
    int flags;
    bool silent;
    int out_fd;
    const char *out_name;
    std::size_t read_size;
    std::vector<char> in;
    std::vector<char> out;
    std::size_t out_used = 0;
    bool omitted = false;           // -c dropped something: the exit status says so
    bool dropping_illegal = false;  // -c met illegal input and drops it from then on
};

constexpr int replacing_flags = ICVH_FLAG_ILSEQ_DROP | ICVH_FLAG_ILSEQ_SUBST | ICVH_FLAG_ILSEQ_HEX;

// With -c the conversion starts without any replacing policy, so that the
// first illegal input is seen; dropping (which wins over the others) is
// switched on from then.
int flags_at_open(int flags) {
    return (flags & ICVH_FLAG_ILSEQ_DROP) != 0 ? flags & ~replacing_flags : flags;
}

bool start_dropping(converter &conv) {
    if ((conv.flags & ICVH_FLAG_ILSEQ_DROP) == 0 || conv.dropping_illegal) return false;
    int flags = conv.flags;
    if (icvh_iconvctl(conv.cd, ICVH_CTL_SET_FLAGS, &flags) != 0) return false;
    conv.dropping_illegal = true;
    conv.omitted = true;
    return true;
}

void report(const converter &conv, const char *name, const char *what, std::uint64_t offset) {
    if (conv.silent) return;
    std::fprintf(stderr, "icv: %s: %s at byte offset %llu\n", name, what,
                 static_cast<unsigned long long>(offset));
}

bool drain(converter &conv) {
    const char *p = conv.out.data();
    std::size_t left = conv.out_used;
    while (left > 0) {
        const ssize_t n = write(conv.out_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::fprintf(stderr, "icv: %s: write error: %s\n", conv.out_name,
                         std::strerror(n < 0 ? errno : EIO));
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    conv.out_used = 0;
    return true;
}

enum class step { done, cut, failed };

// Converts in[0, *left) into the output buffer, draining it as it fills.
// On return *pos and *left name the bytes not consumed.
step convert_chunk(converter &conv, const char *name, std::uint64_t chunk_offset, char **pos,
                   std::size_t *left) {
    char *const start = *pos;
    const bool drops_unconvertible = (conv.flags & ICVH_FLAG_NONID_DROP) != 0;
    while (*left > 0) {
        // Only a call that succeeds counts the unconvertible characters it
        // dropped. Where they occur (UTF-8 to GB2312) the output is never
        // longer than the input, so with that much room the call succeeds.
        if (drops_unconvertible && conv.out.size() - conv.out_used < *left && !drain(conv)) {
            return step::failed;
        }
        char *o = conv.out.data() + conv.out_used;
        std::size_t room = conv.out.size() - conv.out_used;
        const std::size_t r = icvh_iconv(conv.cd, pos, left, &o, &room);
        const int error = errno;
        const bool wrote = o != conv.out.data() + conv.out_used;
        conv.out_used = static_cast<std::size_t>(o - conv.out.data());
        if (r != static_cast<std::size_t>(-1)) {
            if (r > 0 && drops_unconvertible) conv.omitted = true;
            return step::done;
        }
        if (error == E2BIG && (wrote || conv.out_used > 0)) {
            if (!drain(conv)) return step::failed;
            continue;
        }
        if (error == EINVAL) return step::cut;
        if (error == EILSEQ && start_dropping(conv)) continue;
        if (!drain(conv)) return step::failed;
        const std::uint64_t offset = chunk_offset + static_cast<std::uint64_t>(*pos - start);
        if (error == EILSEQ) {
            report(conv, name, "illegal input sequence", offset);
        } else {
            std::fprintf(stderr, "icv: %s: conversion failed at byte offset %llu: %s\n", name,
                         static_cast<unsigned long long>(offset), std::strerror(error));
        }
        return step::failed;
    }
    return step::done;
}

// Converts text through a private whole-string conversion of the same pair,
// which writes the target's own form of it.
bool convert_string(converter &conv, const char *text, std::size_t length, int options) {
    if (!drain(conv)) return false;
    std::size_t room = conv.out.size();
    const std::size_t r = icvh_iconvstr(conv.cd, text, &length, conv.out.data(), &room, options);
    if (r == static_cast<std::size_t>(-1)) {
        std::fprintf(stderr, "icv: conversion failed: %s\n", std::strerror(errno));
        return false;
    }
    conv.out_used = conv.out.size() - room;
    return true;
}

// A character cut off by the end of the input gets the policy the user asked
// for illegal input, with the engine's precedence: drop, substitute, escape.
bool finish_cut_character(converter &conv, const char *name, const unsigned char *bytes,
                          std::size_t length, std::uint64_t offset) {
    if ((conv.flags & ICVH_FLAG_ILSEQ_DROP) != 0) {
        conv.omitted = true;
        return true;
    }
    if ((conv.flags & ICVH_FLAG_ILSEQ_SUBST) != 0) {
        return convert_string(conv, reinterpret_cast<const char *>(bytes), length,
                              ICVH_FLAG_ILSEQ_SUBST);
    }
    if ((conv.flags & ICVH_FLAG_ILSEQ_HEX) != 0) {
        char escape[carry_room * 6 + 1];
        for (std::size_t i = 0; i < length; ++i) {
            std::snprintf(escape + 6 * i, 7, "IL--%02X", bytes[i]);
        }
        return convert_string(conv, escape, 6 * length, 0);
    }
    if (drain(conv)) report(conv, name, "incomplete character at end of input", offset);
    return false;
}

bool flush_conversion(converter &conv) {
    for (;;) {
        char *o = conv.out.data() + conv.out_used;
        std::size_t room = conv.out.size() - conv.out_used;
        const std::size_t r = icvh_iconv(conv.cd, nullptr, nullptr, &o, &room);
        const int error = errno;
        conv.out_used = static_cast<std::size_t>(o - conv.out.data());
        if (r != static_cast<std::size_t>(-1)) return true;
        if (error != E2BIG || conv.out_used == 0) {
            std::fprintf(stderr, "icv: conversion failed at end of input: %s\n",
                         std::strerror(error));
            return false;
        }
        if (!drain(conv)) return false;
    }
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Whether s[0, n), 0 < n < 6, is the start of an escape that flags restore.
bool begins_escape(const char *s, std::size_t n, int flags) {
    const char *prefix = nullptr;
    if (s[0] == 'N' && (flags & ICVH_FLAG_NONID_UNHEX) != 0) prefix = "NI--";
    if (s[0] == 'I' && (flags & ICVH_FLAG_ILSEQ_UNHEX) != 0) prefix = "IL--";
    if (prefix == nullptr) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (i < 4 ? s[i] != prefix[i] : !hex_digit(s[i])) return false;
    }
    return true;
}

// Where to end a chunk that more input follows. The engine holds an escape
// left unfinished at the end of a call, and when the next call refutes it, the
// character after it loses its own chance to begin an escape; so the output
// would depend on where reads end. A chunk therefore ends where no suffix may
// begin an escape, and the bytes after that wait for the next read. A run of
// such bytes longer than the carry can hold goes to the engine as it is.
std::size_t chunk_end_outside_escapes(const char *chunk, std::size_t length, int flags) {
    std::size_t end = length;
    for (bool moved = true; moved;) {
        moved = false;
        for (std::size_t n = std::min<std::size_t>(5, end); n > 0; --n) {
            if (begins_escape(chunk + end - n, n, flags)) {
                end -= n;
                moved = true;
                break;
            }
        }
        if (length - end > max_escape_hold) return length;
    }
    return end;
}

bool convert_stream(converter &conv, int in_fd, const char *name) {
    const bool restores = (conv.flags & (ICVH_FLAG_ILSEQ_UNHEX | ICVH_FLAG_NONID_UNHEX)) != 0;
    std::size_t carry = 0;
    std::uint64_t chunk_offset = 0;  // offset in the file of in[0]
    for (bool at_end = false; !at_end;) {
        const ssize_t n = read(in_fd, conv.in.data() + carry, conv.read_size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            if (!drain(conv)) return false;
            std::fprintf(stderr, "icv: %s: read error: %s\n", name, std::strerror(error));
            return false;
        }
        at_end = n == 0;
        const std::size_t length = carry + static_cast<std::size_t>(n);
        const std::size_t end = restores && !at_end
                                    ? chunk_end_outside_escapes(conv.in.data(), length, conv.flags)
                                    : length;
        char *pos = conv.in.data();
        std::size_t left = end;
        const step result = convert_chunk(conv, name, chunk_offset, &pos, &left);
        if (result == step::failed) return false;
        chunk_offset += static_cast<std::uint64_t>(pos - conv.in.data());
        carry = left + (length - end);
        if (carry >= carry_room) {
            if (drain(conv)) report(conv, name, "illegal input sequence", chunk_offset);
            return false;
        }
        std::memmove(conv.in.data(), pos, carry);
    }
    // What is left at the end of the input is a character cut off by it.
    if (carry > 0 &&
        !finish_cut_character(conv, name, reinterpret_cast<const unsigned char *>(conv.in.data()),
                              carry, chunk_offset)) {
        return false;
    }
    return flush_conversion(conv);
}

bool convert_file(converter &conv, const char *file) {
    if (std::strcmp(file, "-") == 0) return convert_stream(conv, STDIN_FILENO, "(standard input)");
    const int fd = open(file, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "icv: %s: %s\n", file, std::strerror(errno));
        return false;
    }
    const bool ok = convert_stream(conv, fd, file);
    close(fd);
    return ok;
}

bool writes_to_file(const options &opts) {
    return opts.output != nullptr && std::strcmp(opts.output, "-") != 0;
}

int open_output(const options &opts) {
    if (!writes_to_file(opts)) return STDOUT_FILENO;
    const int fd = open(opts.output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) std::fprintf(stderr, "icv: %s: %s\n", opts.output, std::strerror(errno));
    return fd;
}

// Truncating the output must not destroy an input. Only regular files can
// clash; stat, unlike open, never blocks on a FIFO.
bool output_is_an_input(const options &opts) {
    struct stat output {};
    if (!writes_to_file(opts) || stat(opts.output, &output) != 0 || !S_ISREG(output.st_mode)) {
        return false;
    }
    for (const char *file : opts.files) {
        struct stat input {};
        if (std::strcmp(file, "-") != 0 && stat(file, &input) == 0 &&
            input.st_dev == output.st_dev && input.st_ino == output.st_ino) {
            return true;
        }
    }
    return false;
}

icvh_t open_conversion(const options &opts) {
    const char *from = icvh_canonical_name(opts.from);
    const char *to = icvh_canonical_name(opts.to);
    if (from == nullptr || to == nullptr) {
        std::fprintf(stderr, "icv: unknown encoding '%s'\n", from == nullptr ? opts.from : opts.to);
        return reinterpret_cast<icvh_t>(-1);
    }
    const icvh_t cd = icvh_open_in(opts.module_dir, to, from, flags_at_open(opts.flags));
    if (cd == reinterpret_cast<icvh_t>(-1)) {
        const char *dir = opts.module_dir != nullptr ? opts.module_dir : icvh_default_module_dir();
        if (errno == EINVAL) {
            std::fprintf(stderr,
                         "icv: conversion from %s to %s is not supported (no usable module "
                         "%s%%%s.so in %s)\n",
                         from, to, from, to, dir);
        } else {
            std::fprintf(stderr, "icv: cannot open conversion from %s to %s: %s\n", from, to,
                         std::strerror(errno));
        }
    }
    return cd;
}

int run(const options &opts) {
    if (opts.from == nullptr || opts.to == nullptr) {
        usage_error("both -f FROM and -t TO are required", "");
    }
    const icvh_t cd = open_conversion(opts);
    if (cd == reinterpret_cast<icvh_t>(-1)) return 1;
    if (output_is_an_input(opts)) {
        std::fprintf(stderr, "icv: %s: the output file is also an input file\n", opts.output);
        icvh_close(cd);
        return 1;
    }
    const int out_fd = open_output(opts);
    if (out_fd < 0) {
        icvh_close(cd);
        return 1;
    }
    converter conv{cd,
                   opts.flags,
                   opts.silent,
                   out_fd,
                   writes_to_file(opts) ? opts.output : "(standard output)",
                   opts.buffer_size,
                   std::vector<char>(opts.buffer_size + carry_room),
                   std::vector<char>(std::max(opts.buffer_size + carry_room, min_output_size))};
    bool ok = true;
    if (opts.files.empty()) {
        ok = convert_file(conv, "-");
    } else {
        for (const char *file : opts.files) {
            if (!(ok = convert_file(conv, file))) break;
        }
    }
    if (ok) ok = drain(conv);
    icvh_close(cd);
    if (writes_to_file(opts) && close(out_fd) != 0) {
        std::fprintf(stderr, "icv: %s: %s\n", opts.output, std::strerror(errno));
        ok = false;
    }
    return ok && !conv.omitted ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    // A closed pipe must show as a write error with a message, not as a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    const options opts = parse_options(argc, argv);
    if (opts.list) return list_conversions(opts);
    return run(opts);
}
