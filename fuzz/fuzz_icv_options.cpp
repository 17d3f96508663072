// icv's command line, over arbitrary arguments: the input split at NUL bytes
// is argv after the program's name. Reading it ends in a run, a request
// (help, usage, version) or a usage error, never in a crash, and reading the
// same arguments again reads them alike. A usage error's message is
// printable ASCII and never calls an option of icv unrecognised; a run's
// buffer size is one the command accepts, and every name it takes is in one
// of the arguments.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "icv_options.h"

namespace {

constexpr size_t MAX_ARGUMENTS = 64;
constexpr size_t MAX_BUFFER_SIZE = size_t{64} * 1024 * 1024;

// The long options of icv(1).
constexpr std::string_view LONG_OPTIONS[] = {
    "from-code", "to-code",    "output",      "silent", "list",  "substitute", "escape",
    "unescape",  "module-dir", "buffer-size", "help",   "usage", "version"};

// Writable copies of the arguments, which getopt may reorder.
struct arguments {
    std::vector<std::string> text;
    std::vector<char *> argv;

    explicit arguments(std::string_view input) {
        text.emplace_back("icv");
        for (size_t start = 0;
             !input.empty() && start <= input.size() && text.size() <= MAX_ARGUMENTS;) {
            const size_t end = std::min(input.find('\0', start), input.size());
            text.emplace_back(input.substr(start, end - start));
            start = end + 1;
        }
        for (std::string &t : text) argv.push_back(t.data());
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }

    // Whether p points into one of the arguments.
    bool holds(const char *p) const {
        for (const std::string &t : text) {
            if (p >= t.data() && p <= t.data() + t.size()) return true;
        }
        return false;
    }
};

std::string shown_arguments(std::string_view input) {
    return "arguments [" + icv_test::to_hex(input) + "]";
}

bool printable(std::string_view s) {
    for (const char c : s) {
        if (c < 0x20 || c > 0x7E) return false;
    }
    return !s.empty();
}

// A message that calls "--NAME" or "--NAME=..." unrecognised names no option.
void check_unrecognised(std::string_view message, const std::string &detail) {
    constexpr std::string_view lead = "unrecognized or ambiguous option '";
    if (message.substr(0, lead.size()) != lead) return;
    std::string_view named = message.substr(lead.size());
    named = named.substr(0, named.size() - 1);
    FUZZ_CHECK(named.substr(0, 2) == "--", "unrecognised, not a long option: " + detail);
    const std::string_view name = named.substr(2, named.find('=') - 2);
    for (const std::string_view option : LONG_OPTIONS) {
        FUZZ_CHECK(name != option, "an option of icv called unrecognised: " + detail);
    }
}

void check_run(const icv::options &opts, const arguments &args, const std::string &detail) {
    FUZZ_CHECK(opts.buffer_size >= 1 && opts.buffer_size <= MAX_BUFFER_SIZE,
               "buffer size " + std::to_string(opts.buffer_size) + ": " + detail);
    for (const char *name : {opts.from, opts.to, opts.output, opts.module_dir}) {
        FUZZ_CHECK(name == nullptr || args.holds(name), "a name not from the arguments: " + detail);
    }
    for (const char *file : opts.files) {
        FUZZ_CHECK(args.holds(file), "a file not from the arguments: " + detail);
    }
}

// What two reads must agree on: the options by value, not by address.
std::string summary(const icv::command_line &line) {
    const auto text = [](const char *p) {
        return p == nullptr ? std::string("-") : "'" + std::string(p) + "'";
    };
    const icv::options &o = line.opts;
    std::string s = std::to_string(line.ending) + " " + line.error + " " + text(o.from) + " " +
                    text(o.to) + " " + text(o.output) + " " + text(o.module_dir) + " " +
                    std::to_string(o.flags) + " " + std::to_string(o.silent) +
                    std::to_string(o.list) + " " + std::to_string(o.buffer_size);
    for (const char *file : o.files) s += " " + text(file);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    arguments args(input);
    const icv::command_line line = icv::read_command_line(args.argc(), args.argv.data());
    const std::string detail = shown_arguments(input) + ": " + summary(line);
    if (line.ending == icv::command_line::usage_error) {
        FUZZ_CHECK(printable(line.error), "a message not printable: " + detail);
        check_unrecognised(line.error, detail);
    } else {
        FUZZ_CHECK(line.error.empty(), "a message without a usage error: " + detail);
    }
    if (line.ending == icv::command_line::run) check_run(line.opts, args, detail);

    arguments again(input);
    const icv::command_line second = icv::read_command_line(again.argc(), again.argv.data());
    FUZZ_CHECK(summary(second) == summary(line), "read again: " + summary(second) + "; " + detail);
    return 0;
}
