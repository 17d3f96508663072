// The command line of icv: getopt's options with icv's own messages, and
// encoding names with their suffixes.
#include "icv_options.h"

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "icv_output.h"
#include "icvhost.h"

namespace icv {
namespace {

// 67108864 bytes. The help text spells the number out, so change both together.
constexpr std::size_t max_buffer_size = std::size_t{64} * 1024 * 1024;

// What -c and //IGNORE ask for: illegal input and characters the output
// encoding lacks are dropped.
constexpr int dropping_flags = ICVH_FLAG_ILSEQ_DROP | ICVH_FLAG_NONID_DROP;

// Values from 256 up cannot collide with the option letters, which getopt_long returns through the
// same int.
enum long_option {
    opt_substitute = 256,
    opt_escape,
    opt_unescape,
    opt_module_dir,
    opt_buffer_size,
    opt_help,
    opt_usage,
};

// Shared by --usage and the head of --help.
constexpr const char *usage_lines =
    "Usage: icv -f FROM -t TO [OPTION...] [FILE...]\n"
    "       icv -l [--module-dir=DIR]\n";

void print_help() {
    std::fputs(usage_lines, stdout);
    std::fputs(
        "Converts each FILE (standard input when none or \"-\") from FROM to TO.\n"
        "\n"
        "  -f, --from-code=NAME   encoding of the input: GB2312 (EUC-CN, EUCCN,\n"
        "                         GB_2312-80), GBK (CP936), GB18030 or UTF-8 (UTF8)\n"
        "  -t, --to-code=NAME     encoding of the output: UTF-8 from any of the others,\n"
        "                         any of them from UTF-8 (-l lists the pairs);\n"
        "                         either name may end in //IGNORE (as -c) or //TRANSLIT\n"
        "                         (transliterate what the target cannot show)\n"
        "  -o, --output=FILE      write to FILE instead of standard output; FILE is\n"
        "                         replaced only when every input converted\n"
        "  -c                     drop illegal input and characters the output encoding\n"
        "                         lacks (the exit status is still 1 if any were)\n"
        "      --substitute       replace illegal input by the substitution character\n"
        "                         (U+FFFD in UTF-8 and GB18030, \"?\" in GB2312 and GBK)\n"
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

// --buffer-size takes digits only: no sign, no space, no base prefix. The
// usage error it makes, or nothing.
std::string read_buffer_size(const char *text, std::size_t *size_out) {
    std::size_t size = 0;
    // An empty argument has no digits and is refused like any other non-number.
    bool digits = *text != '\0';
    for (const char *p = text; *p != '\0' && digits; ++p) {
        digits = *p >= '0' && *p <= '9';
        // Once size has passed the limit it is no longer multiplied, so it never exceeds 67108864
        // * 10 + 9 = 671088649 and cannot overflow even 32 bits. The loop still checks the
        // remaining characters, so "99999999999x" is reported as invalid, not as too large.
        if (digits && size <= max_buffer_size)
            size = size * 10 + static_cast<std::size_t>(*p - '0');
    }
    // Zero is refused too, however many zeros spell it.
    if (!digits || size == 0) return "invalid buffer size: " + shown(text);
    if (size > max_buffer_size) {
        return "buffer size too large: " + shown(text) + " (at most " +
               std::to_string(max_buffer_size) + ")";
    }
    *size_out = size;
    // An empty string means success; only then has *size_out been written.
    return {};
}

// With a null flag pointer getopt_long returns the last field, so a long name with a letter there
// runs the same case as the short option. The all-null row ends the table for getopt, and the
// search in long_option_given_a_value has to skip it.
constexpr option long_options[] = {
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
    {nullptr, 0, nullptr, 0},
};

// The option with no argument that "--NAME=VALUE" gives one: getopt then
// names it by its value in optopt.
const option *long_option_given_a_value(const char *arg) {
    if (std::strncmp(arg, "--", 2) != 0 || std::strchr(arg, '=') == nullptr) return nullptr;
    // Compares only as many characters as were typed, because getopt accepts abbreviations:
    // "--sil=x" gives length 3 and still finds "silent". The test on optopt settles which option
    // getopt took it for.
    const std::size_t length = std::strcspn(arg + 2, "=");
    for (const option &o : long_options) {
        if (o.name != nullptr && o.has_arg == no_argument && o.val == optopt &&
            std::strncmp(o.name, arg + 2, length) == 0) {
            return &o;
        }
    }
    return nullptr;
}

// getopt's own messages name the program by its path; these say "icv:".
std::string option_error(int c, char **argv) {
    // After an error in a long option, optind already points past it, so the argument at fault is
    // the one before. The messages for short options use optopt instead, since getopt may still be
    // inside a group of letters.
    const char *arg = argv[optind - 1];
    if (const option *o = long_option_given_a_value(arg)) {
        return std::string("option '--") + o->name + "' doesn't allow an argument";
    }
    // getopt_long returns ':' for a missing argument because the option string starts with a
    // colon.
    if (c == ':') {
        if (std::strncmp(arg, "--", 2) == 0) {
            const std::string name(arg, std::strcspn(arg, "="));
            return "option '" + shown(name.c_str()) + "' requires an argument";
        }
        return std::string("option requires an argument -- '") + static_cast<char>(optopt) + "'";
    }
    // The letter goes through shown() since it may be any byte, for instance the first of a
    // multibyte character.
    if (optopt != 0) {
        return std::string("invalid option -- '") +
               shown(std::string(1, static_cast<char>(optopt)).c_str()) + "'";
    }
    return "unrecognized or ambiguous option '" + shown(arg) + "'";
}

// Moves the caller's options into the result, so opts is spent afterwards. It is meant for return
// statements only.
command_line ended(command_line::end end, options &opts, std::string error = {}) {
    return {end, std::move(opts), std::move(error)};
}

}  // namespace

// Turns argv into options plus the way the command line ended, without printing or exiting;
// parse_options acts on the ending. The first help, usage, version or error ends the reading, so
// "--help --bogus" shows the help while "--bogus --help" is an error. The options keep pointers
// into argv, which must outlive them.
command_line read_command_line(int argc, char **argv) {
    options opts;
    // Silences getopt's own messages; option_error words them instead.
    opterr = 0;
    optind = 0;  // getopt starts afresh, as it does on the first read of a process
    for (;;) {
        // Cleared before each call because option_error and the '?' case take a zero to mean that
        // getopt named no option. A value left from an earlier round would be blamed instead.
        optopt = 0;
        // '?' is left out, so that getopt names "-?" in optopt wherever it
        // stands in a group, as it names any letter it does not know.
        const int c = getopt_long(argc, argv, ":f:t:o:cslV", long_options, nullptr);
        if (c == -1) break;
        switch (c) {
            case 'f':
                // A repeated -f, -t or -o replaces the earlier one, while the flag options below
                // add up in any order.
                opts.from = optarg;
                break;
            case 't':
                opts.to = optarg;
                break;
            case 'o':
                if (*optarg == '\0')
                    return ended(command_line::usage_error, opts, "-o needs a file name");
                opts.output = optarg;
                break;
            case 'c':
                opts.flags |= dropping_flags;
                break;
            case 's':
                opts.silent = true;
                break;
            case 'l':
                // Reading goes on after -l, so a --module-dir that follows it still counts.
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
                if (std::string error = read_buffer_size(optarg, &opts.buffer_size); !error.empty())
                    return ended(command_line::usage_error, opts, std::move(error));
                break;
            case opt_help:
                return ended(command_line::help, opts);
            case opt_usage:
                return ended(command_line::usage, opts);
            case 'V':
                return ended(command_line::version, opts);
            case '?':
                // "-?" is a request for help; any other '?' an unknown option,
                // which getopt names in optopt (a short one) or not at all.
                if (optopt == '?') return ended(command_line::help, opts);
                return ended(command_line::usage_error, opts, option_error(c, argv));
            default:
                // The ':' of a missing argument arrives here.
                return ended(command_line::usage_error, opts, option_error(c, argv));
        }
    }
    // GNU getopt moves operands behind the options as it reads, so "a -f X b" leaves a and b here,
    // in their order.
    for (int i = optind; i < argc; ++i) opts.files.push_back(argv[i]);
    return ended(command_line::run, opts);
}

// Returns only for a command line that is to be run; the other endings print their text and exit
// the process.
options parse_options(int argc, char **argv) {
    command_line line = read_command_line(argc, argv);
    switch (line.ending) {
        case command_line::run:
            break;
        case command_line::help:
            print_help();
            // The exit status comes from finish_stdout, as it does for the listing of -l.
            std::exit(finish_stdout());
        case command_line::usage:
            std::fputs(usage_lines, stdout);
            std::exit(finish_stdout());
        case command_line::version:
            std::puts("icv " ICV_VERSION);
            std::exit(finish_stdout());
        case command_line::usage_error:
            // Does not return, so no case falls through to the return below.
            usage_error(line.error);
    }
    // The move is spelled out because a member of a local object is not moved by a plain return.
    return std::move(line.opts);
}

// ---- encoding names and their iconv(1)-style suffixes ----

namespace {

// Compares without regard to ASCII case and independent of the locale. Only a is raised to upper
// case, so b must be given in upper case: "Ignore" matches "IGNORE" but nothing matches "ignore".
bool same_word(const std::string &a, const char *b) {
    // Equal lengths also keep b[i] within b in the loop.
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

}  // namespace

// "NAME//IGNORE", "NAME//TRANSLIT//IGNORE", "NAME//TRANSLIT,IGNORE", "NAME//":
// the suffix words in any case, and nothing else after "//".
bool parse_encoding(const char *text, encoding_request *request) {
    // Splits at the first "//". The name is overwritten, but the flags are only added to, so the
    // caller passes a request whose flags already have their starting value. The name is not
    // checked here; an unknown one is found when the conversion is opened.
    const std::string whole = text;
    const auto slashes = whole.find("//");
    request->name = whole.substr(0, slashes);
    if (slashes == std::string::npos) return true;
    const std::string suffixes = whole.substr(slashes + 2);
    std::size_t start = 0;
    // Each round takes the word up to the next '/' or ','. For "TRANSLIT//IGNORE" the words are 0
    // to 8, an empty one at 9, and 10 to 16; start then becomes 17, past the size of 16, and the
    // loop ends. Empty words are ignored, which is what lets "NAME//" and doubled separators
    // through.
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
            // The request may be partly filled by now, so the caller must not use it after false.
            return false;
        }
        start = end + 1;
    }
    return true;
}

// ---- messages ----

std::string shown(const char *text) {
    std::string out;
    for (const char *p = text; *p != '\0'; ++p) {
        // Where char is signed, a byte such as 0xC3 would be negative and print with more than two
        // digits.
        const auto byte = static_cast<unsigned char>(*p);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            out += *p;
        } else {
            // Room for the backslash, the x, two digits and the terminating null.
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
    // Status 2 is the one the help text promises for usage errors, apart from the 1 of a failed
    // conversion.
    std::exit(2);
}

}  // namespace icv
