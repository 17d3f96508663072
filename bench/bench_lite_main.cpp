// A small timing driver for builds without Google Benchmark (the 32-bit one:
// the library is installed for 64 bits only). It runs the same cases as
// icv_bench: each case is calibrated to --min-time seconds per repetition, the
// repetitions run in rounds over all cases, and each case's median is
// reported.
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

// One case being timed: its calibrated batch and the rate of each round.
struct timed_case {
    const bench::bench_case *c;
    bench::bench_result result;
    long runs = 1;
    std::vector<double> rates;
};

// Calibrates a case: grows the run count until one batch takes a tenth of
// the time, then sets it to take --min-time. False, with the reason in the
// result, when the case cannot be timed.
bool calibrate(bench::suite &s, timed_case &t, const bench::options &opts) {
    const bench::bench_case &c = *t.c;
    std::string why;
    if (!s.agreed(c)) {
        t.result.error = "not timed: its output differs or it failed";
        return false;
    }
    if (!c.peer->open(why)) {
        t.result.error = why;
        return false;
    }
    double seconds = 0;
    while ((seconds = time_runs(s, c, t.runs, why)) >= 0 && seconds < opts.min_time / 10)
        t.runs *= 10;
    c.peer->close();
    if (seconds < 0) {
        t.result.error = why;
        return false;
    }
    t.runs = std::max(
        1L, std::lround(static_cast<double>(t.runs) * opts.min_time / std::max(seconds, 1e-9)));
    return true;
}

// Rounds of every case in turn, so that a change in the machine's load
// falls on all of them alike; each case's figure is its median round.
std::vector<bench::bench_result> measure_all(bench::suite &s,
                                             const std::vector<const bench::bench_case *> &cases,
                                             const bench::options &opts) {
    std::vector<timed_case> timed;
    for (const bench::bench_case *c : cases)
        timed.push_back({c, {c->input, c->peer->name(), c->peer->kind(), 0, 0, ""}, 1, {}});
    for (timed_case &t : timed) calibrate(s, t, opts);
    for (int round = 0; round < opts.repetitions; ++round) {
        for (timed_case &t : timed) {
            if (!t.result.error.empty()) continue;
            std::string why;
            t.c->peer->open(why);
            const double seconds = time_runs(s, *t.c, t.runs, why);
            t.c->peer->close();
            if (seconds < 0) {
                t.result.error = why;
            } else if (seconds > 0) {
                t.rates.push_back(static_cast<double>(t.runs) / seconds);
            }
        }
    }
    std::vector<bench::bench_result> results;
    for (timed_case &t : timed) {
        if (t.result.error.empty() && t.rates.empty()) t.result.error = "no timing";
        if (t.result.error.empty()) {
            std::sort(t.rates.begin(), t.rates.end());
            const double runs_per_second = t.rates[t.rates.size() / 2];
            t.result.bytes_per_second = runs_per_second * static_cast<double>(t.c->bytes);
            t.result.items_per_second = runs_per_second * static_cast<double>(t.c->items);
            std::printf("%-44s %10.1f MB/s  (%ld runs x %d)\n", t.c->name().c_str(),
                        t.result.bytes_per_second / 1e6, t.runs, opts.repetitions);
        }
        results.push_back(t.result);
    }
    return results;
}

}  // namespace

int main(int argc, char **argv) {
    bench::options opts;
    bench::suite s;
    if (int finished = bench::prepare("icv_bench_lite", argc, argv, opts, s); finished >= 0)
        return finished;
    std::printf("Build: %s\nInputs:\n%s\n", bench::build_description().c_str(),
                s.describe_inputs().c_str());
    std::vector<const bench::bench_case *> cases;
    for (const bench::bench_case &c : s.cases())
        if (c.name().find(opts.filter) != std::string::npos) cases.push_back(&c);
    const std::vector<bench::bench_result> results = measure_all(s, cases, opts);
    bench::print_results_table(
        results, "GB2312 to UTF-8 (the *_utf8 inputs UTF-8 to GB2312), lite driver (median of " +
                     std::to_string(opts.repetitions) + "), " + bench::build_description());
    return 0;
}
