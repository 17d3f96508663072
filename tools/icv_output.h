// The output of icv: standard output, or a named file written through a
// temporary file, which takes the file's place only when the run succeeded;
// and the ends of a run that must remove that temporary.
#ifndef ICV_OUTPUT_H
#define ICV_OUTPUT_H

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace icv {

struct output_target {
    int fd = STDOUT_FILENO;
    std::string name = "(standard output)";  // for messages
    std::string replaced;                    // the file the temporary stands for; empty: none
    bool copied = false;                     // the temporary is copied into the file, not renamed
    bool has_identity = false;               // a regular file that no input may be
    struct stat identity {};
};

bool same_file(const struct stat &a, const struct stat &b);

// Standard output when output is null or "-"; else the file output names: a
// regular file (or a new one) through a temporary, anything else (a device, a
// FIFO) written directly. The temporary lies beside the file and replaces it;
// for a file of several links, the target of a dangling link, or a file whose
// directory does not let us replace it, it lies in TMPDIR and is copied into
// the file. False, with a message, when it cannot be opened.
bool open_output(const char *output, output_target *out);

// Puts the finished temporary in place of the file, or (failed) removes it;
// whether the output is complete and in place.
bool close_output(output_target *out, bool succeeded);

// Makes a closed pipe show as EPIPE, so that end_if_pipe_closed can end the
// run the way a shell expects after removing the temporary.
void watch_for_closed_pipes();

// After a write failed with error: a closed pipe ends the run by SIGPIPE,
// without a message, as it would have had we not ignored it.
void end_if_pipe_closed(int error);

[[noreturn]] void out_of_memory();

// Standard output after --help, --version or -l: a write error is a failure.
int finish_stdout();

}  // namespace icv

#endif  // ICV_OUTPUT_H
