// What both timing drivers share: the cases (an input and a peer), one run of
// a case, the check that every peer writes the same UTF-8, the memory report
// and the table of results with each figure as a ratio to the C library.
#ifndef BENCH_SUITE_H
#define BENCH_SUITE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_peers.h"

namespace bench {

struct bench_case {
    std::string input;
    bench::peer *peer = nullptr;
    const std::string *text = nullptr;                  // a throughput case
    const std::vector<std::string> *strings = nullptr;  // a short-string case
    std::size_t bytes = 0;                              // input bytes of one run
    std::size_t items = 0;                              // conversions in one run

    std::string name() const { return input + "/" + peer->name(); }
};

struct bench_result {
    std::string input;
    std::string peer;
    peer_kind kind = peer_kind::text;
    double bytes_per_second = 0;
    double items_per_second = 0;
    std::string error;
};

// The driver's own options; Google Benchmark's flags are taken out before.
struct options {
    bool check = false;   // --check: compare every peer's output, time nothing
    bool memory = false;  // --memory: allocations and peak memory per peer
    std::size_t text_size = std::size_t{1} << 20;  // --text-size=BYTES
    double min_time = 0.5;                         // --min-time=SECONDS (lite driver)
    int repetitions = 5;                           // --repetitions=N (lite driver)
    std::string filter;                            // --filter=TEXT: cases naming it (lite)
    module_paths modules{ICV_MODULE_PATH, ""};     // --module=PATH, --baseline=PATH
    std::vector<std::string> files;                // any other argument
};

// False with a reason for an argument it does not know.
bool parse_options(int argc, char **argv, options &opts, std::string &why);

class suite {
  public:
    // Generated texts of text_size bytes, the short strings, and the files.
    bool load(const options &opts, std::string &why);
    const std::vector<bench_case> &cases() const { return cases_; }
    std::string describe_inputs() const;

    // One run of a case: every text or string converted once. The peer must
    // be open.
    bool run_once(const bench_case &c, std::string &why);

    // Converts every input with every peer and compares the outputs, printing
    // a verdict per case (verbose) or only the cases that fail. Returns 0 when
    // every peer agrees on every input, 1 when one differs or fails (a module
    // without one of its entry points fails). The timing drivers run it first
    // and time only the cases that agreed.
    int check(bool verbose);
    bool agreed(const bench_case &c) const;

    // Allocations and peak memory of each peer, one child process per peer.
    void print_memory_report();

  private:
    std::vector<text_input> texts_;
    short_input shorts_;
    std::vector<std::unique_ptr<peer>> text_peers_;
    std::vector<std::unique_ptr<peer>> short_peers_;
    std::vector<text_input> reverse_texts_;  // the texts in UTF-8, for UTF-8 to GB2312
    std::vector<std::unique_ptr<peer>> reverse_peers_;
    std::vector<bench_case> cases_;
    std::vector<char> out_;
    std::vector<std::string> disagreeing_;
};

// Parses the options, loads the suite and carries out --check and --memory.
// Returns the exit status when that finished the program, else -1: time the
// cases.
int prepare(const char *program, int argc, char **argv, options &opts, suite &s);

// The markdown table of the README: throughput in MB/s (10^6 input bytes per
// second), the ratio to the reference peer of the same input and kind, and
// for each of our rows the ratio to the fastest peer.
void print_results_table(const std::vector<bench_result> &results, const std::string &title);

// The build this binary comes from, for the table's heading.
std::string build_description();

}  // namespace bench

#endif
