// A small timing driver for builds without Google Benchmark (the 32-bit one:
// the library is installed for 64 bits only). It runs the same cases as
// icv_bench: each case is calibrated to --min-time seconds per repetition, and
// the median of --repetitions repetitions is reported.
//
//   icv_bench_lite [--check] [--memory] [--text-size=BYTES] [--module=PATH]
//                  [--baseline=PATH] [--min-time=S]
//                  [--repetitions=N] [--filter=TEXT] [FILE...]
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_suite.h"

namespace {

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds for the given number of runs of a case; negative on a failed run.
double time_runs(bench::suite &s, const bench::bench_case &c, long runs, std::string &why) {
    double start = now_seconds();
    for (long i = 0; i < runs; ++i)
        if (!s.run_once(c, why)) return -1.0;
    return now_seconds() - start;
}

bench::bench_result measure(bench::suite &s, const bench::bench_case &c,
                            const bench::options &opts) {
    bench::bench_result result{c.input, c.peer->name(), c.peer->kind(), 0, 0, ""};
    std::string why;
    if (!c.peer->open(why)) {
        result.error = why;
        return result;
    }
    // Calibrate: grow the run count until one batch takes a tenth of the time.
    long runs = 1;
    double seconds = 0;
    while ((seconds = time_runs(s, c, runs, why)) >= 0 && seconds < opts.min_time / 10) runs *= 10;
    if (seconds >= 0)
        runs = std::max(
            1L, std::lround(static_cast<double>(runs) * opts.min_time / std::max(seconds, 1e-9)));
    std::vector<double> rates;
    for (int r = 0; r < opts.repetitions && seconds >= 0; ++r) {
        seconds = time_runs(s, c, runs, why);
        if (seconds > 0) rates.push_back(static_cast<double>(runs) / seconds);
    }
    c.peer->close();
    if (seconds < 0 || rates.empty()) {
        result.error = why.empty() ? "no timing" : why;
        return result;
    }
    std::sort(rates.begin(), rates.end());
    double runs_per_second = rates[rates.size() / 2];
    result.bytes_per_second = runs_per_second * static_cast<double>(c.bytes);
    result.items_per_second = runs_per_second * static_cast<double>(c.items);
    std::printf("%-44s %10.1f MB/s  (%ld runs x %d)\n", c.name().c_str(),
                result.bytes_per_second / 1e6, runs, opts.repetitions);
    std::fflush(stdout);
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    bench::options opts;
    bench::suite s;
    if (int finished = bench::prepare("icv_bench_lite", argc, argv, opts, s); finished >= 0)
        return finished;
    std::printf("Build: %s\nInputs:\n%s\n", bench::build_description().c_str(),
                s.describe_inputs().c_str());
    std::vector<bench::bench_result> results;
    for (const bench::bench_case &c : s.cases())
        if (c.name().find(opts.filter) != std::string::npos) results.push_back(measure(s, c, opts));
    bench::print_results_table(
        results, "GB2312 to UTF-8 (the *_utf8 inputs UTF-8 to GB2312), lite driver (median of " +
                     std::to_string(opts.repetitions) + "), " + bench::build_description());
    return 0;
}
