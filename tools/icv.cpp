// icv: converts files between encodings through the conversion modules, in the
// manner of iconv(1). It streams through fixed buffers, so memory stays
// constant whatever the size of the input.
//
// A named output file is written as a temporary file beside it and renamed
// over it only when every input converted; on any failure, or when a signal
// stops the run, the file is left as it was.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "icvhost.h"

namespace {

constexpr std::size_t default_buffer_size = std::size_t{64} * 1024;
constexpr std::size_t max_buffer_size = std::size_t{64} * 1024 * 1024;
// Bytes carried from one read into the next: a character cut by the end of
// the read, and with escape restoration on, the last bytes before it (at most
// eight, see chunk_end_between_escapes).
constexpr std::size_t carry_room = 32;
constexpr std::size_t escape_length = 6;  // "IL--XX"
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

// What -c and //IGNORE ask for: illegal input and characters the output
// encoding lacks are dropped.
constexpr int dropping_flags = ICVH_FLAG_ILSEQ_DROP | ICVH_FLAG_NONID_DROP;

enum long_option {
    opt_substitute = 256,
    opt_escape,
    opt_unescape,
    opt_module_dir,
    opt_buffer_size,
    opt_help,
    opt_usage,
};

// ---- the temporary output file, removed when a signal stops the run ----

// Set only while signals are blocked; the handler reads it.
char temp_path[PATH_MAX + 32];
volatile std::sig_atomic_t temp_exists = 0;
constexpr int stopping_signals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void remove_temp() {
    if (temp_exists != 0) unlink(temp_path);
    temp_exists = 0;
}

extern "C" void on_stopping_signal(int sig) {
    if (temp_exists != 0) unlink(temp_path);
    // The handler was reset on entry: the signal, delivered again once this
    // returns, stops the process as it would have.
    raise(sig);
}

sigset_t stopping_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : stopping_signals) sigaddset(&set, sig);
    return set;
}

void catch_stopping_signals() {
    struct sigaction action {};
    action.sa_handler = on_stopping_signal;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int sig : stopping_signals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

// ---- messages and exits ----

[[noreturn]] void die_of_sigpipe() {
    remove_temp();
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGPIPE);
    std::_Exit(1);
}

[[noreturn]] void out_of_memory() {
    remove_temp();
    std::fputs("icv: out of memory\n", stderr);
    std::exit(1);
}

// A name from the command line as it may be shown: control characters and
// other bytes outside printable ASCII are written as \xHH.
std::string shown(const char *text) {
    std::string out;
    for (const char *p = text; *p != '\0'; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += *p;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        }
    }
    return out;
}

[[noreturn]] void usage_error(const std::string &message) {
    std::fprintf(stderr, "icv: %s\n", message.c_str());
    std::fputs("Try 'icv --help' for more information.\n", stderr);
    std::exit(2);
}

// Standard output after --help, --version or -l: a write error is a failure.
int finish_stdout() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    const int error = errno != 0 ? errno : EIO;
    if (error == EPIPE) die_of_sigpipe();
    std::fprintf(stderr, "icv: write error: %s\n", std::strerror(error));
    return 1;
}

constexpr const char *usage_lines =
    "Usage: icv -f FROM -t TO [OPTION...] [FILE...]\n"
    "       icv -l [--module-dir=DIR]\n";

void print_help() {
    std::fputs(usage_lines, stdout);
    std::fputs(
        "Converts each FILE (standard input when none or \"-\") from FROM to TO.\n"
        "\n"
        "  -f, --from-code=NAME   encoding of the input: GB2312 (EUC-CN, EUCCN, GB_2312-80)\n"
        "                         or UTF-8 (UTF8)\n"
        "  -t, --to-code=NAME     encoding of the output, the other one of the two;\n"
        "                         either name may end in //IGNORE (as -c) or //TRANSLIT\n"
        "                         (transliterate what the target cannot show)\n"
        "  -o, --output=FILE      write to FILE instead of standard output; FILE is\n"
        "                         replaced only when every input converted\n"
        "  -c                     drop illegal input and characters the output encoding\n"
        "                         lacks (the exit status is still 1 if any were)\n"
        "      --substitute       replace illegal input by the substitution character\n"
        "                         (U+FFFD in UTF-8, \"?\" in GB2312)\n"
        "      --escape           write each byte of illegal input as \"IL--XX\", and of a\n"
        "                         character the output encoding lacks as \"NI--XX\"\n"
        "                         (without -c, --escape or //TRANSLIT, a character the\n"
        "                         output encoding lacks becomes its substitution character)\n"
        "      --unescape         turn \"IL--XX\" and \"NI--XX\" in the input back into bytes\n"
        "  -s, --silent           no message about illegal input (the exit status still tells)\n"
        "  -l, --list             list the conversions the module directory offers\n"
        "      --module-dir=DIR   look for modules in DIR\n"
        "      --buffer-size=N    read and write in pieces of N bytes (default 65536,\n"
        "                         at most 67108864)\n"
        "  -?, --help             show this help\n"
        "      --usage            show the short usage\n"
        "  -V, --version          show the version\n"
        "\n"
        "An input that cannot be opened or read is reported and skipped; illegal input\n"
        "or a write error stops the run.\n"
        "Exit status: 0 on success, 1 on illegal input or a read or write error,\n"
        "2 on a usage error.\n",
        stdout);
}

// --buffer-size takes digits only: no sign, no space, no base prefix.
std::size_t parse_buffer_size(const char *text) {
    std::size_t size = 0;
    bool digits = *text != '\0';
    for (const char *p = text; *p != '\0' && digits; ++p) {
        digits = *p >= '0' && *p <= '9';
        if (digits && size <= max_buffer_size)
            size = size * 10 + static_cast<std::size_t>(*p - '0');
    }
    if (!digits || size == 0) usage_error("invalid buffer size: " + shown(text));
    if (size > max_buffer_size) {
        usage_error("buffer size too large: " + shown(text) + " (at most " +
                    std::to_string(max_buffer_size) + ")");
    }
    return size;
}

// getopt's own messages name the program by its path; these say "icv:".
[[noreturn]] void option_error(int c, char **argv) {
    const char *arg = argv[optind - 1];
    if (c == ':') {
        if (std::strncmp(arg, "--", 2) == 0) {
            const std::string name(arg, std::strcspn(arg, "="));
            usage_error("option '" + shown(name.c_str()) + "' requires an argument");
        }
        usage_error(std::string("option requires an argument -- '") + static_cast<char>(optopt) +
                    "'");
    }
    if (optopt != 0) {
        usage_error(std::string("invalid option -- '") +
                    shown(std::string(1, static_cast<char>(optopt)).c_str()) + "'");
    }
    usage_error("unrecognized or ambiguous option '" + shown(arg) + "'");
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
        {"unescape", no_argument, nullptr, opt_unescape},
        {"module-dir", required_argument, nullptr, opt_module_dir},
        {"buffer-size", required_argument, nullptr, opt_buffer_size},
        {"help", no_argument, nullptr, opt_help},
        {"usage", no_argument, nullptr, opt_usage},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0}};
    options opts;
    opterr = 0;
    for (;;) {
        optopt = 0;
        const int c = getopt_long(argc, argv, ":f:t:o:cslV?", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'f':
                opts.from = optarg;
                break;
            case 't':
                opts.to = optarg;
                break;
            case 'o':
                if (*optarg == '\0') usage_error("-o needs a file name");
                opts.output = optarg;
                break;
            case 'c':
                opts.flags |= dropping_flags;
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
            case opt_unescape:
                opts.flags |= ICVH_FLAG_ILSEQ_UNHEX | ICVH_FLAG_NONID_UNHEX;
                break;
            case opt_module_dir:
                opts.module_dir = optarg;
                break;
            case opt_buffer_size:
                opts.buffer_size = parse_buffer_size(optarg);
                break;
            case opt_help:
                print_help();
                std::exit(finish_stdout());
            case opt_usage:
                std::fputs(usage_lines, stdout);
                std::exit(finish_stdout());
            case 'V':
                std::puts("icv " ICV_VERSION);
                std::exit(finish_stdout());
            case '?':
                // "-?" is a request for help; any other '?' an unknown option,
                // which getopt names in optopt (a short one) or not at all.
                if (optopt == 0 && std::strncmp(argv[optind - 1], "--", 2) != 0) {
                    print_help();
                    std::exit(finish_stdout());
                }
                option_error(c, argv);
            default:
                option_error(c, argv);
        }
    }
    for (int i = optind; i < argc; ++i) opts.files.push_back(argv[i]);
    return opts;
}

// ---- encoding names and their iconv(1)-style suffixes ----

struct encoding_request {
    std::string name;  // without the suffixes
    int flags = 0;     // what the suffixes ask for
};

bool same_word(const std::string &a, const char *b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

// "NAME//IGNORE", "NAME//TRANSLIT//IGNORE", "NAME//TRANSLIT,IGNORE", "NAME//":
// the suffix words in any case, and nothing else after "//".
bool parse_encoding(const char *text, encoding_request *request) {
    const std::string whole = text;
    const auto slashes = whole.find("//");
    request->name = whole.substr(0, slashes);
    if (slashes == std::string::npos) return true;
    const std::string suffixes = whole.substr(slashes + 2);
    std::size_t start = 0;
    while (start <= suffixes.size()) {
        std::size_t end = suffixes.find_first_of("/,", start);
        if (end == std::string::npos) end = suffixes.size();
        const std::string word = suffixes.substr(start, end - start);
        if (same_word(word, "IGNORE")) {
            request->flags |= dropping_flags;
        } else if (same_word(word, "TRANSLIT")) {
            request->flags |= ICVH_FLAG_NONID_TRANSLIT;
        } else if (!word.empty()) {
            std::fprintf(stderr,
                         "icv: unknown suffix '//%s' in '%s' (known: //IGNORE, //TRANSLIT)\n",
                         shown(word.c_str()).c_str(), shown(text).c_str());
            return false;
        }
        start = end + 1;
    }
    return true;
}

// ---- the output ----

struct output_target {
    int fd = STDOUT_FILENO;
    std::string name = "(standard output)";  // for messages
    std::string replaced;                    // the file the temporary is renamed over; empty: none
    bool has_identity = false;               // a regular file that no input may be
    struct stat identity {};
};

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string directory_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A temporary "DIR/.NAME.icv-XXXXXX" beside the file it will replace, with the
// mode (and, where allowed, the owner) of the file it replaces.
bool create_temp(output_target *out, const std::string &target, const struct stat *existing) {
    const std::string pattern = directory_of(target) + "/." + base_of(target) + ".icv-XXXXXX";
    if (pattern.size() >= sizeof temp_path) {
        std::fprintf(stderr, "icv: %s: %s\n", out->name.c_str(), std::strerror(ENAMETOOLONG));
        return false;
    }
    const sigset_t stopping = stopping_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stopping, &previous);
    std::memcpy(temp_path, pattern.c_str(), pattern.size() + 1);
    out->fd = mkostemp(temp_path, O_CLOEXEC);
    const int error = errno;
    if (out->fd >= 0) temp_exists = 1;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    if (out->fd < 0) {
        std::fprintf(stderr, "icv: %s: cannot create a temporary file beside it: %s\n",
                     out->name.c_str(), std::strerror(error));
        return false;
    }
    mode_t mode = 0;
    if (existing != nullptr) {
        mode = existing->st_mode & 07777;
        if (existing->st_uid != geteuid() || existing->st_gid != getegid()) {
            (void)!fchown(out->fd, existing->st_uid, existing->st_gid);
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(out->fd, mode) != 0) {
        std::fprintf(stderr, "icv: %s: %s\n", out->name.c_str(), std::strerror(errno));
        close(out->fd);
        remove_temp();
        return false;
    }
    out->replaced = target;
    return true;
}

// Standard output, or -o FILE: a regular file (or a new one) through a
// temporary, anything else (a device, a FIFO) written directly.
bool open_output(const options &opts, output_target *out) {
    if (opts.output == nullptr || std::strcmp(opts.output, "-") == 0) {
        out->has_identity =
            fstat(STDOUT_FILENO, &out->identity) == 0 && S_ISREG(out->identity.st_mode);
        return true;
    }
    out->name = opts.output;
    struct stat existing {};
    if (stat(opts.output, &existing) == 0 && !S_ISREG(existing.st_mode)) {
        out->fd = open(opts.output, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (out->fd < 0) std::fprintf(stderr, "icv: %s: %s\n", opts.output, std::strerror(errno));
        return out->fd >= 0;
    }
    const bool exists = S_ISREG(existing.st_mode);
    std::string target = opts.output;
    // A symbolic link keeps pointing at the file it names; that file is replaced.
    char resolved[PATH_MAX];
    struct stat link {};
    if (exists && lstat(opts.output, &link) == 0 && S_ISLNK(link.st_mode) &&
        realpath(opts.output, resolved) != nullptr) {
        target = resolved;
    }
    // Replacing takes only the directory's permission; writing takes the file's.
    if (exists && faccessat(AT_FDCWD, opts.output, W_OK, AT_EACCESS) != 0) {
        std::fprintf(stderr, "icv: %s: %s\n", opts.output, std::strerror(errno));
        return false;
    }
    out->has_identity = exists;
    out->identity = existing;
    catch_stopping_signals();
    return create_temp(out, target, exists ? &existing : nullptr);
}

// Puts the finished temporary in place of the file, or (failed) removes it.
bool close_output(output_target *out, bool succeeded) {
    if (out->replaced.empty()) {
        if (out->fd == STDOUT_FILENO || close(out->fd) == 0) return succeeded;
        std::fprintf(stderr, "icv: %s: %s\n", out->name.c_str(), std::strerror(errno));
        return false;
    }
    if (succeeded && (fsync(out->fd) != 0 || close(out->fd) != 0)) {
        std::fprintf(stderr, "icv: %s: write error: %s\n", out->name.c_str(), std::strerror(errno));
        succeeded = false;
    } else if (!succeeded) {
        close(out->fd);
    }
    // The rename and the forgetting of the temporary are one step for the
    // signal handler, which must never remove a name that is FILE's by now.
    const sigset_t stopping = stopping_set();
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stopping, &previous);
    if (succeeded && rename(temp_path, out->replaced.c_str()) != 0) {
        std::fprintf(stderr, "icv: %s: %s\n", out->name.c_str(), std::strerror(errno));
        succeeded = false;
    }
    if (succeeded) {
        temp_exists = 0;
    } else {
        remove_temp();
    }
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return succeeded;
}

// ---- the conversion ----

struct free_bytes {
    void operator()(char *p) const { std::free(p); }
};
using byte_buffer = std::unique_ptr<char, free_bytes>;

// Buffers are left unfilled: only what is read or converted is ever touched.
byte_buffer allocate(std::size_t size) {
    byte_buffer buffer(static_cast<char *>(std::malloc(size)));
    if (buffer == nullptr) out_of_memory();
    return buffer;
}

// One run of the command: the open conversion, the two fixed buffers and the
// output.
struct converter {
    icvh_t cd;
    int flags;
    bool silent;
    output_target *out;
    std::size_t read_size;
    byte_buffer in;
    byte_buffer out_buffer;
    std::size_t out_size;
    std::size_t out_used = 0;
    bool dropping = false;  // the engine drops illegal input (-c, after the first)
    bool omitted = false;   // something was dropped: the exit status says so
};

constexpr int replacing_flags = ICVH_FLAG_ILSEQ_DROP | ICVH_FLAG_ILSEQ_SUBST | ICVH_FLAG_ILSEQ_HEX;

// With -c the conversion starts without any replacing policy, so that the
// first illegal input is seen; dropping (which wins over the others) is
// switched on from then.
int flags_at_open(int flags) {
    return (flags & ICVH_FLAG_ILSEQ_DROP) != 0 ? flags & ~replacing_flags : flags;
}

bool start_dropping(converter &conv) {
    if ((conv.flags & ICVH_FLAG_ILSEQ_DROP) == 0 || conv.dropping) return false;
    int flags = conv.flags;
    if (icvh_iconvctl(conv.cd, ICVH_CTL_SET_FLAGS, &flags) != 0) return false;
    conv.dropping = true;
    conv.omitted = true;
    return true;
}

void report(const converter &conv, const char *name, const char *what, std::uint64_t offset) {
    if (conv.silent) return;
    std::fprintf(stderr, "icv: %s: %s at byte offset %llu\n", name, what,
                 static_cast<unsigned long long>(offset));
}

bool drain(converter &conv) {
    const char *p = conv.out_buffer.get();
    std::size_t left = conv.out_used;
    while (left > 0) {
        const ssize_t n = write(conv.out->fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EPIPE) die_of_sigpipe();
        if (n <= 0) {
            std::fprintf(stderr, "icv: %s: write error: %s\n", conv.out->name.c_str(),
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
        if (drops_unconvertible && conv.out_size - conv.out_used < *left && !drain(conv)) {
            return step::failed;
        }
        char *o = conv.out_buffer.get() + conv.out_used;
        std::size_t room = conv.out_size - conv.out_used;
        const std::size_t r = icvh_iconv(conv.cd, pos, left, &o, &room);
        const int error = errno;
        const bool wrote = o != conv.out_buffer.get() + conv.out_used;
        conv.out_used = static_cast<std::size_t>(o - conv.out_buffer.get());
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
    std::size_t room = conv.out_size;
    const std::size_t r =
        icvh_iconvstr(conv.cd, text, &length, conv.out_buffer.get(), &room, options);
    if (r == static_cast<std::size_t>(-1)) {
        std::fprintf(stderr, "icv: conversion failed: %s\n", std::strerror(errno));
        return false;
    }
    conv.out_used = conv.out_size - room;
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
        char escape[carry_room * escape_length + 1];
        for (std::size_t i = 0; i < length; ++i) {
            std::snprintf(escape + escape_length * i, escape_length + 1, "IL--%02X", bytes[i]);
        }
        return convert_string(conv, escape, escape_length * length, 0);
    }
    if (drain(conv)) report(conv, name, "incomplete character at end of input", offset);
    return false;
}

// Writes what the conversion still holds and puts it back in its initial state.
bool flush_conversion(converter &conv) {
    for (;;) {
        char *o = conv.out_buffer.get() + conv.out_used;
        std::size_t room = conv.out_size - conv.out_used;
        const std::size_t r = icvh_iconv(conv.cd, nullptr, nullptr, &o, &room);
        const int error = errno;
        conv.out_used = static_cast<std::size_t>(o - conv.out_buffer.get());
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

// Whether s[0, n), n <= escape_length, begins an escape that flags restore.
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

// Where to end a chunk that more input follows, when escapes are restored.
// The engine holds an escape that the end of a call cuts, and when the next
// call refutes it, that call's first character is read as an ordinary one,
// and so are the held ones: in one call each of them would have been looked
// at as the start of an escape. So a chunk ends where the engine holds
// nothing (no suffix begins an escape), or else where that makes no
// difference: where no whole escape starts at the first byte of the next
// call, nor at the byte before it (the 'I' of a held "NI" that an "L--XX"
// follows), which takes a whole escape's bytes after the end to know. Two
// escapes never start less than six bytes apart, so one of the last three
// such candidates always serves: at most eight bytes wait for the next read,
// however long a run of escape-like bytes is.
std::size_t chunk_end_between_escapes(const char *chunk, std::size_t length, int flags) {
    bool holds = false;
    for (std::size_t n = 1; n < escape_length && n <= length && !holds; ++n) {
        holds = begins_escape(chunk + length - n, n, flags);
    }
    if (!holds) return length;
    if (length < escape_length) return 0;
    for (std::size_t end = length - escape_length; end > 0; --end) {
        if (!begins_escape(chunk + end, escape_length, flags) &&
            !begins_escape(chunk + end - 1, escape_length, flags)) {
            return end;
        }
    }
    return 0;
}

// Pipes and terminals get what is converted after each read, so that an
// interactive reader is not kept waiting for a full buffer.
bool is_interactive(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

enum class file_result { converted, skipped, stopped };

file_result convert_stream(converter &conv, int in_fd, const char *name) {
    const bool restores = (conv.flags & (ICVH_FLAG_ILSEQ_UNHEX | ICVH_FLAG_NONID_UNHEX)) != 0;
    const bool interactive = is_interactive(in_fd);
    std::size_t carry = 0;
    std::uint64_t chunk_offset = 0;  // offset in the file of in[0]
    char *const in = conv.in.get();
    for (bool at_end = false; !at_end;) {
        const ssize_t n = read(in_fd, in + carry, conv.read_size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            if (!drain(conv)) return file_result::stopped;
            std::fprintf(stderr, "icv: %s: read error: %s\n", name, std::strerror(error));
            // What was read is converted; the conversion starts afresh for the next file.
            return flush_conversion(conv) ? file_result::skipped : file_result::stopped;
        }
        at_end = n == 0;
        const std::size_t length = carry + static_cast<std::size_t>(n);
        const std::size_t end =
            restores && !at_end ? chunk_end_between_escapes(in, length, conv.flags) : length;
        char *pos = in;
        std::size_t left = end;
        if (convert_chunk(conv, name, chunk_offset, &pos, &left) == step::failed) {
            return file_result::stopped;
        }
        chunk_offset += static_cast<std::uint64_t>(pos - in);
        carry = left + (length - end);
        if (carry >= carry_room) {
            if (drain(conv)) report(conv, name, "illegal input sequence", chunk_offset);
            return file_result::stopped;
        }
        std::memmove(in, pos, carry);
        if (interactive && !drain(conv)) return file_result::stopped;
    }
    // What is left at the end of the input is a character cut off by it.
    if (carry > 0 && !finish_cut_character(conv, name, reinterpret_cast<const unsigned char *>(in),
                                           carry, chunk_offset)) {
        return file_result::stopped;
    }
    return flush_conversion(conv) ? file_result::converted : file_result::stopped;
}

file_result convert_file(converter &conv, const char *file) {
    const bool standard_input = std::strcmp(file, "-") == 0;
    const char *name = standard_input ? "(standard input)" : file;
    const int fd = standard_input ? STDIN_FILENO : open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (!drain(conv)) return file_result::stopped;
        std::fprintf(stderr, "icv: %s: %s\n", file, std::strerror(error));
        return file_result::skipped;
    }
    // Writing an input into itself would destroy it or grow it without end.
    struct stat input {};
    file_result result = file_result::skipped;
    if (conv.out->has_identity && fstat(fd, &input) == 0 && same_file(input, conv.out->identity)) {
        if (drain(conv)) std::fprintf(stderr, "icv: %s: input file is output file\n", name);
    } else {
        result = convert_stream(conv, fd, name);
    }
    if (!standard_input) close(fd);
    return result;
}

bool open_conversion(const options &opts, icvh_t *cd, int *flags) {
    encoding_request from;
    encoding_request to;
    if (!parse_encoding(opts.from, &from) || !parse_encoding(opts.to, &to)) return false;
    *flags = opts.flags | from.flags | to.flags;
    const char *from_name = icvh_canonical_name(from.name.c_str());
    const char *to_name = icvh_canonical_name(to.name.c_str());
    if (from_name == nullptr || to_name == nullptr) {
        const std::string &unknown = from_name == nullptr ? from.name : to.name;
        std::fprintf(stderr, "icv: unknown encoding '%s'\n", shown(unknown.c_str()).c_str());
        return false;
    }
    *cd = icvh_open_in(opts.module_dir, to_name, from_name, flags_at_open(*flags));
    if (*cd != reinterpret_cast<icvh_t>(-1)) return true;
    if (errno == EINVAL) {
        std::fprintf(stderr, "icv: conversion from %s to %s is not supported: %s\n", from_name,
                     to_name, icvh_open_error());
    } else {
        std::fprintf(stderr, "icv: cannot open conversion from %s to %s: %s\n", from_name, to_name,
                     icvh_open_error());
    }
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
    if (!open_output(opts, &out)) {
        icvh_close(cd);
        return 1;
    }
    converter conv{cd,
                   flags,
                   opts.silent,
                   &out,
                   opts.buffer_size,
                   allocate(opts.buffer_size + carry_room),
                   allocate(std::max(opts.buffer_size + carry_room, min_output_size)),
                   std::max(opts.buffer_size + carry_room, min_output_size)};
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
    if (icvh_list(dir, print_pair, nullptr) < 0) {
        std::fprintf(stderr, "icv: %s: %s\n", dir, std::strerror(errno));
        return 1;
    }
    return finish_stdout();
}

}  // namespace

int main(int argc, char **argv) try {
    // A closed pipe shows as EPIPE, so that the run can end the way a shell
    // expects (by SIGPIPE, without a message) after removing its temporary.
    std::signal(SIGPIPE, SIG_IGN);
    const options opts = parse_options(argc, argv);
    if (opts.list) return list_conversions(opts);
    return convert_all(opts);
} catch (const std::bad_alloc &) {
    out_of_memory();
}
