// GBK and GB18030 to and from UTF-8: this project's modules next to the C
// library's converter of the same name, ICU's and encoding_rs's decoder, in
// one run on the same inputs, each figure also a ratio to the C library's.
//
//   icv_bench_family [--check] [--min-time=S] [--repetitions=N]
//                    [--text-size=BYTES] [FILE...]
//
// A FILE is read by its suffix: GB2312 text (.gb2312) is GBK and GB18030
// text too, and is converted from both; .gbk is converted from GBK, .gb18030
// from GB18030. Each text's UTF-8 (the C library's conversion of it) is
// converted back to the encoding it came from. Without files, the generated
// GB2312 texts are the inputs. Before anything is timed every peer's output
// is compared with the C library's, and GB2312 text must convert alike
// through GB2312%UTF-8, GBK%UTF-8 and GB18030%UTF-8; --check does only that
// and exits 1 when anything differs or fails.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "bench_peers.h"

namespace {

struct family_encoding {
    const char *name;  // the C library's and the command's name
    const char *icu;
    const char *decoder;  // the module files
    const char *encoder;
};

const family_encoding GBK{"GBK", "gbk", "GBK%UTF-8.so", "UTF-8%GBK.so"};
const family_encoding GB18030{"GB18030", "gb18030", "GB18030%UTF-8.so", "UTF-8%GB18030.so"};
const family_encoding GB2312{"EUC-CN", "EUC-CN", "GB2312%UTF-8.so", "UTF-8%GB2312.so"};

bench::family_pair decoding(const family_encoding &e) {
    return {std::string(ICV_MODULE_DIR) + "/" + e.decoder, "UTF-8", e.name, "UTF-8", e.icu, true};
}

bench::family_pair encoding(const family_encoding &e) {
    return {std::string(ICV_MODULE_DIR) + "/" + e.encoder, e.name, "UTF-8", e.icu, "UTF-8", false};
}

// One input converted by every peer of one pair.
struct family_case {
    std::string name;  // the input's and the direction's
    std::string bytes;
    std::vector<std::unique_ptr<bench::peer>> peers;  // the C library's second
    std::vector<bool> agreed;
    std::vector<double> rates;  // bytes per second of each peer
};

// Everything a peer writes for a text; false with a reason when it fails.
bool convert_all(bench::peer &p, const std::string &text, std::string &out, std::string &why) {
    std::vector<char> window(bench::output_window::kSize);
    bench::output_window w;
    w.data = window.data();
    w.gathered = &out;
    if (!p.open(why)) return false;
    const bool ok = p.convert(text.data(), text.size(), w, why);
    p.close();
    return ok;
}

// The C library's UTF-8 of a text, empty when it cannot convert it.
std::string utf8_of(const family_encoding &e, const std::string &text) {
    auto peers = bench::family_text_peers(decoding(e));
    std::string out, why;
    return convert_all(*peers[1], text, out, why) ? out : std::string();
}

struct family_input {
    std::string name;
    std::string bytes;
    const family_encoding *encoding;  // nullptr: GB2312, converted from both
};

void add_cases(std::vector<family_case> &cases, const family_input &in, const family_encoding &e) {
    const std::string utf8 = utf8_of(e, in.bytes);
    cases.push_back({in.name + " " + e.name + "->UTF-8",
                     in.bytes,
                     bench::family_text_peers(decoding(e)),
                     {},
                     {}});
    cases.push_back(
        {in.name + " UTF-8->" + e.name, utf8, bench::family_text_peers(encoding(e)), {}, {}});
}

// Compares every peer with the C library's and GB2312 text through the three
// modules; prints what differs. False when anything did.
bool check(std::vector<family_case> &cases, const std::vector<family_input> &inputs, bool verbose) {
    bool all = true;
    for (family_case &c : cases) {
        std::string reference, why;
        const bool have_reference = convert_all(*c.peers[1], c.bytes, reference, why);
        if (!have_reference)
            std::printf("%s: the C library fails: %s\n", c.name.c_str(), why.c_str());
        for (auto &p : c.peers) {
            std::string out;
            const bool ok =
                have_reference && convert_all(*p, c.bytes, out, why) && out == reference;
            c.agreed.push_back(ok);
            all = all && ok;
            if (!ok || verbose)
                std::printf("%-40s %-18s %s\n", c.name.c_str(), p->name(),
                            ok ? "agrees" : ("DIFFERS " + why).c_str());
        }
    }
    for (const family_input &in : inputs) {
        if (in.encoding != nullptr) continue;
        std::string first;
        for (const family_encoding *e : {&GB2312, &GBK, &GB18030}) {
            auto peers = bench::family_text_peers(decoding(*e));
            std::string out, why;
            const bool ok = convert_all(*peers[0], in.bytes, out, why) &&
                            (e == &GB2312 ? (first = out, true) : out == first);
            all = all && ok;
            if (!ok || verbose)
                std::printf("%-40s %-18s %s\n", in.name.c_str(), e->decoder,
                            ok ? "as GB2312%UTF-8" : "DIFFERS from GB2312%UTF-8");
        }
    }
    return all;
}

double now_seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Seconds for `runs` conversions of the case's text by one peer.
double time_runs(bench::peer &p, const std::string &text, long runs) {
    std::vector<char> window(bench::output_window::kSize);
    bench::output_window w;
    w.data = window.data();
    std::string why;
    p.open(why);
    const double start = now_seconds();
    for (long i = 0; i < runs; ++i) p.convert(text.data(), text.size(), w, why);
    const double seconds = now_seconds() - start;
    p.close();
    return seconds;
}

// Every agreeing peer of every case calibrated to min_time a batch, then the
// batches in rounds over all of them; each figure is the median round.
void measure(std::vector<family_case> &cases, double min_time, int repetitions) {
    std::vector<std::vector<long>> runs(cases.size());
    std::vector<std::vector<std::vector<double>>> rounds(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        for (size_t k = 0; k < cases[i].peers.size(); ++k) {
            long n = 1;
            double seconds = 0;
            while (cases[i].agreed[k] &&
                   (seconds = time_runs(*cases[i].peers[k], cases[i].bytes, n)) < min_time / 10)
                n *= 10;
            runs[i].push_back(
                std::max(1L, static_cast<long>(n * min_time / std::max(seconds, 1e-9))));
        }
        rounds[i].resize(cases[i].peers.size());
    }
    for (int r = 0; r < repetitions; ++r)
        for (size_t i = 0; i < cases.size(); ++i)
            for (size_t k = 0; k < cases[i].peers.size(); ++k)
                if (cases[i].agreed[k])
                    rounds[i][k].push_back(
                        static_cast<double>(runs[i][k]) *
                        static_cast<double>(cases[i].bytes.size()) /
                        time_runs(*cases[i].peers[k], cases[i].bytes, runs[i][k]));
    for (size_t i = 0; i < cases.size(); ++i)
        for (auto &rates : rounds[i]) {
            std::sort(rates.begin(), rates.end());
            cases[i].rates.push_back(rates.empty() ? 0 : rates[rates.size() / 2]);
        }
}

void print_table(const std::vector<family_case> &cases) {
    std::printf("\n| input | peer | MB/s | vs the C library |\n|---|---|---|---|\n");
    for (const family_case &c : cases)
        for (size_t k = 0; k < c.peers.size(); ++k) {
            if (c.rates[k] == 0) {
                std::printf("| %s | %s | not timed | |\n", c.name.c_str(), c.peers[k]->name());
                continue;
            }
            std::printf("| %s | %s | %.0f | %.2fx |\n", c.name.c_str(), c.peers[k]->name(),
                        c.rates[k] / 1e6, c.rates[1] > 0 ? c.rates[k] / c.rates[1] : 0.0);
        }
}

bool ends_with(const std::string &s, const char *suffix) {
    const std::string end(suffix);
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    bool check_only = false;
    double min_time = 0.5;
    int repetitions = 5;
    size_t text_size = size_t{1} << 20;
    std::vector<family_input> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--check") {
            check_only = true;
        } else if (arg.rfind("--min-time=", 0) == 0) {
            min_time = std::atof(arg.c_str() + 11);
        } else if (arg.rfind("--repetitions=", 0) == 0) {
            repetitions = std::max(1, std::atoi(arg.c_str() + 14));
        } else if (arg.rfind("--text-size=", 0) == 0) {
            text_size = std::strtoull(arg.c_str() + 12, nullptr, 10);
        } else {
            family_input in{arg.substr(arg.find_last_of('/') + 1), "", nullptr};
            std::string why;
            if (!bench::read_file(arg, in.bytes, why)) {
                std::fprintf(stderr, "icv_bench_family: %s\n", why.c_str());
                return 2;
            }
            if (ends_with(arg, ".gbk")) in.encoding = &GBK;
            if (ends_with(arg, ".gb18030")) in.encoding = &GB18030;
            inputs.push_back(std::move(in));
        }
    }
    if (inputs.empty())
        for (bench::text_input &t : bench::generated_texts(text_size))
            inputs.push_back({t.name, std::move(t.bytes), nullptr});
    std::vector<family_case> cases;
    for (const family_input &in : inputs) {
        if (in.encoding != &GB18030) add_cases(cases, in, GBK);
        if (in.encoding != &GBK) add_cases(cases, in, GB18030);
    }
    const bool agreed = check(cases, inputs, check_only);
    if (check_only) return agreed ? 0 : 1;
    for (const family_input &in : inputs)
        std::printf("%-28s %9zu bytes, %3.0f %% ASCII\n", in.name.c_str(), in.bytes.size(),
                    100 * bench::ascii_share(in.bytes));
    measure(cases, min_time, repetitions);
    print_table(cases);
    return 0;
}
