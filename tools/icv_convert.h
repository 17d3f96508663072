// The conversion of each input of icv: read through fixed buffers, converted
// by the host layer into an output buffer, and written to the output, with
// the policies for illegal input and the messages that name the file and the
// byte offset.
#ifndef ICV_CONVERT_H
#define ICV_CONVERT_H

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "icv_output.h"
#include "icvhost.h"

namespace icv {

struct free_bytes {
    void operator()(char *p) const { std::free(p); }
};
using byte_buffer = std::unique_ptr<char, free_bytes>;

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
    bool dropping = false;  // the engine drops (-c, after the first thing dropped)
    bool omitted = false;   // something was dropped: the exit status says so
};

// The flags of the run for the user's choices: without a choice for
// characters the target lacks (-c, --substitute, --escape, //TRANSLIT), such
// a character stops the run as illegal input does, so that nothing is lost
// silently. //TRANSLIT without the transliteration library says so once and
// counts as not chosen.
int command_flags(int flags);

// With -c the conversion starts without any replacing policy and stopping at
// characters the target lacks, so that the first thing dropped is seen
// whatever the reads are; dropping (which wins over the others) is switched
// on from then. These are the flags to open it with.
int flags_at_open(int flags);

// The converter of a run that reads and writes pieces of buffer_size bytes.
converter make_converter(icvh_t cd, int flags, bool silent, output_target *out,
                         std::size_t buffer_size);

// Writes what the output buffer holds; false, with a message, on a write error.
bool drain(converter &conv);

enum class file_result { converted, skipped, stopped };

// Converts the file ("-": standard input) into the output: converted whole,
// skipped (it could not be opened or read; the run goes on) or stopped
// (illegal input or a write error; the run ends).
file_result convert_file(converter &conv, const char *file);

}  // namespace icv

#endif  // ICV_CONVERT_H
