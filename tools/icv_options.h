// The command line of icv: its options, and encoding names with the suffixes
// of iconv(1) (//IGNORE, //TRANSLIT).
#ifndef ICV_OPTIONS_H
#define ICV_OPTIONS_H

#include <cstddef>
#include <string>
#include <vector>

namespace icv {

constexpr std::size_t default_buffer_size = std::size_t{64} * 1024;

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

// What the command line asks for: a run with its options, or an end of the
// process that parse_options carries out (with the message of a usage error).
struct command_line {
    enum end { run, help, usage, version, usage_error };
    end ending = run;
    options opts;
    std::string error;
};

// Reads the command line, printing nothing and never exiting. It may be read
// again (getopt starts afresh each time); getopt may reorder argv.
command_line read_command_line(int argc, char **argv);

// The options of the command line. A usage error, --help, --usage and
// --version end the process.
options parse_options(int argc, char **argv);

struct encoding_request {
    std::string name;  // without the suffixes
    int flags = 0;     // what the suffixes ask for
};

// Parses "NAME//SUFFIX..."; false, with a message, for an unknown suffix.
bool parse_encoding(const char *text, encoding_request *request);

// A name from the command line as it may be shown: control characters and
// other bytes outside printable ASCII are written as \xHH.
std::string shown(const char *text);

// Says what is wrong and how to get help, and exits with status 2.
[[noreturn]] void usage_error(const std::string &message);

}  // namespace icv

#endif  // ICV_OPTIONS_H
