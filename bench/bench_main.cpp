// The benchmark on Google Benchmark: every case of the suite side by side in
// one run, followed by the results table with the ratios to the C library.
//
//   icv_bench [benchmark flags] [--check] [--memory] [--text-size=BYTES]
//            [--module=PATH] [--baseline=PATH] [FILE...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "bench_suite.h"

namespace {

// Prints as the console reporter does and keeps each case's throughput: the
// median when repetitions are asked for, else the single run.
class collecting_reporter : public benchmark::ConsoleReporter {
  public:
    // Google Benchmark reports the repetitions of a case and then their aggregates. A single run
    // is stored first, a median replaces it, and the from_median flag stops later single runs from
    // overwriting that median.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            // Mean, deviation and the other aggregates are still printed by the base class, but
            // must not replace a stored figure.
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // The function name is the registered name without suffixes such as the repetition
            // count, so it equals the c.name() that results() looks up.
            figures &f = by_name_[run.run_name.function_name];
            if (f.from_median && !median) continue;
            f.from_median = median;
            f.error = run.error_occurred ? run.error_message : "";
            auto rate = [&run](const char *counter) {
                auto found = run.counters.find(counter);
                return found == run.counters.end() ? 0.0 : static_cast<double>(found->second);
            };
            f.bytes_per_second = rate("bytes_per_second");
            f.items_per_second = rate("items_per_second");
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Follows the suite's order, not the map's alphabetical one. A case that never ran, for
    // instance one left out by a filter flag, has no entry and gets no row.
    std::vector<bench::bench_result> results(const bench::suite &s) const {
        std::vector<bench::bench_result> out;
        for (const bench::bench_case &c : s.cases()) {
            auto found = by_name_.find(c.name());
            if (found == by_name_.end()) continue;
            out.push_back({c.input, c.peer->name(), c.peer->kind(), found->second.bytes_per_second,
                           found->second.items_per_second, found->second.error});
        }
        return out;
    }

  private:
    struct figures {
        double bytes_per_second = 0;
        double items_per_second = 0;
        std::string error;
        bool from_median = false;
    };
    std::map<std::string, figures> by_name_;
};

// Opening and closing stay outside the timed loop, so only run_once is measured. A peer is closed
// only if its open succeeded; a failure inside the loop breaks out and still reaches close.
void run_case(benchmark::State &state, bench::suite *s, const bench::bench_case *c) {
    std::string why;
    if (!s->agreed(*c)) {
        state.SkipWithError("not timed: its output differs or it failed");
        return;
    }
    if (!c->peer->open(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : state) {
        if (!s->run_once(*c, why)) {
            state.SkipWithError(why.c_str());
            break;
        }
    }
    c->peer->close();
    // Totals over all iterations: 50 iterations of a 1000-byte input give 50000 bytes, which the
    // library divides by the elapsed time.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->bytes));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * c->items));
}

}  // namespace

int main(int argc, char **argv) {
    // Takes the library's own flags out of argv, so prepare is left with the suite's options and
    // files.
    benchmark::Initialize(&argc, argv);
    bench::options opts;
    bench::suite s;
    // Zero or more is an exit status to return at once; a negative value means the run goes on.
    if (int finished = bench::prepare("icv_bench", argc, argv, opts, s); finished >= 0)
        return finished;
    std::printf("Build: %s\nInputs:\n%s", bench::build_description().c_str(),
                s.describe_inputs().c_str());
    for (const bench::bench_case &c : s.cases()) {
        // Each registration keeps the addresses of the suite and the case, so neither may move or
        // be destroyed before RunSpecifiedBenchmarks returns.
        benchmark::RegisterBenchmark(c.name().c_str(), run_case, &s, &c)
            ->Unit(c.text != nullptr ? benchmark::kMillisecond : benchmark::kMicrosecond);
    }
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    bench::print_results_table(
        reporter.results(s),
        "GB2312 to UTF-8 (the *_utf8 inputs UTF-8 to GB2312), Google Benchmark, " +
            bench::build_description());
    return 0;
}
