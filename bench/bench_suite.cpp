/*
 * Turns options and input texts into benchmark cases, compares what the converters write, measures
 * their memory use and prints the results as markdown tables. Control starts in prepare, which
 * parses the options, loads the suite and then either finishes with a check or a memory report, or
 * checks quietly and hands over to timing. Conversion goes through convert_all, whether the run is
 * timed, checked or measured, and the cases share one output window. The cases hold plain pointers
 * to texts, strings and peers owned by the suite, so those must outlive the cases and keep their
 * addresses. The check leaves behind the list of disagreeing cases that agreed() consults later.
 */
#include "bench_suite.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iconv.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "bench_alloc_count.h"

namespace bench {
namespace {

std::string base_name(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Converts every unit of a case with one peer, gathering the output when
// asked to.
bool convert_all(peer &p, const bench_case &c, std::vector<char> &window, std::string *gathered,
                 std::string &why) {
    // One window serves the whole case, so for short strings the gathered output is the
    // concatenation of their conversions in order, and the first failing string ends the run.
    output_window out;
    out.data = window.data();
    out.size = window.size();
    out.gathered = gathered;
    // A non-null text decides the case; otherwise strings is dereferenced unchecked, so a case
    // must carry one of the two.
    if (c.text != nullptr) return p.convert(c.text->data(), c.text->size(), out, why);
    for (const std::string &s : *c.strings)
        if (!p.convert(s.data(), s.size(), out, why)) return false;
    return true;
}

// The field is passed with its colon, as in "VmRSS:", which is 6 characters; substr(7) also skips
// the separator after it, and stol passes over the padding and stops before the unit. Returns -1
// when no line starts with the field, for example where /proc is absent.
long kib_from_status(const char *field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::size_t len = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, len, field) == 0) return std::stol(line.substr(len + 1));
    return -1;
}

// Travels from the child to the parent as raw bytes through a pipe, so it may hold plain values
// only, no pointers or strings.
struct memory_figures {
    long rss_growth_kib = -1;       // peak resident memory above the start, in KiB
    alloc_counts open_allocs{};     // during the peer's open
    alloc_counts convert_allocs{};  // during one conversion of the input, flush included
    bool ok = false;
};

// Runs in a child of its own, so that what one peer loads (its libraries, its
// tables) is not counted for the next.
memory_figures measure_memory(peer &p, const bench_case &c, std::vector<char> &out) {
    memory_figures figures;
    // Touches the whole window before the starting size is read, so its pages are already resident
    // in the child and do not count as growth caused by the peer.
    std::memset(out.data(), 0, out.size());
    {
        // Resets the peak to the current resident size (Linux 4.0 and later).
        std::ofstream clear("/proc/self/clear_refs");
        // The enclosing block matters: the stream is flushed when it is destroyed, so the reset
        // takes effect before the starting size is read.
        clear << "5";
    }
    long start = kib_from_status("VmRSS:");
    std::string why;
    // Taken after the status file was read, so the allocations of that reading stay out of the
    // figures for open.
    alloc_counts before = alloc_snapshot();
    // The figures still hold their defaults here, so ok is false and the report shows the peer as
    // failed; the reason is not passed on.
    if (!p.open(why)) return figures;
    alloc_counts opened = alloc_snapshot();
    alloc_counts before_convert = alloc_snapshot();
    const bool ok = convert_all(p, c, out, nullptr, why);
    alloc_counts converted = alloc_snapshot();
    p.close();
    // The high-water mark does not fall when memory is released, so reading it after close still
    // shows the peak of the run.
    long peak = kib_from_status("VmHWM:");
    figures.open_allocs = opened - before;
    figures.convert_allocs = converted - before_convert;
    // With a start of 3000 KiB and a peak of 5200 KiB the growth is 2200; if either reading
    // failed, the result is -1 instead of a misleading difference.
    figures.rss_growth_kib = start >= 0 && peak >= 0 ? peak - start : -1;
    figures.ok = ok;
    return figures;
}

memory_figures measure_in_child(peer &p, const bench_case &c, std::vector<char> &out) {
    int fds[2];
    memory_figures figures;
    if (pipe(fds) != 0) return figures;
    // Empties the buffer before the fork, so the child does not inherit a copy of table rows not
    // yet written.
    std::fflush(stdout);
    pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        memory_figures measured = measure_memory(p, c, out);
        ssize_t n = write(fds[1], &measured, sizeof measured);
        // _exit ends the child without running the exit handlers or flushing the stdio buffers it
        // shares in content with the parent.
        _exit(n == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
    }
    ::close(fds[1]);
    if (child > 0) {
        // The parent has closed its own write end by now, so a child that dies before writing
        // makes read return 0 rather than block; a short read marks the figures as failed. If fork
        // itself failed, this is skipped and the default ok = false stands.
        if (read(fds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures))
            figures.ok = false;
        // Reaps the child so that none is left as a zombie; its exit status is not needed, since
        // the length of the read already tells success.
        waitpid(child, nullptr, 0);
    }
    ::close(fds[0]);
    return figures;
}

// The UTF-8 form of a GB2312 text, by the C library, for the reverse cases;
// empty when the C library cannot convert it.
std::string utf8_of(const std::string &gb2312) {
    iconv_t cd = iconv_open("UTF-8", "EUC-CN");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // A two-byte character becomes at most three bytes of UTF-8 and ASCII stays one byte, so 1000
    // bytes of input need at most 1500; the buffer gets 1516.
    std::string out(gb2312.size() * 3 / 2 + 16, '\0');
    char *in = const_cast<char *>(gb2312.data());
    std::size_t in_left = gb2312.size();
    char *o = out.data();
    std::size_t out_left = out.size();
    const bool ok = iconv(cd, &in, &in_left, &o, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    // Cuts the buffer to the bytes written. An invalid or truncated character makes iconv return
    // -1, and the partial output is then dropped altogether.
    out.resize(ok ? out.size() - out_left : 0);
    return out;
}

}  // namespace

// Options not given keep the defaults already in opts, and a repeated option takes its last value,
// while file arguments accumulate in order.
bool parse_options(int argc, char **argv, options &opts, std::string &why) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Returns what follows the flag, so "--text-size=4096" gives "4096", or null when the
        // argument does not start with it. The pointer reaches into arg and lasts only for this
        // iteration, so string options must copy it.
        auto value = [&](const char *flag) -> const char * {
            std::size_t len = std::strlen(flag);
            return arg.compare(0, len, flag) == 0 ? arg.c_str() + len : nullptr;
        };
        if (arg == "--check") {
            opts.check = true;
        } else if (arg == "--memory") {
            opts.memory = true;
        } else if (const char *v = value("--text-size=")) {
            opts.text_size = std::strtoull(v, nullptr, 10);
        } else if (const char *m = value("--min-time=")) {
            opts.min_time = std::strtod(m, nullptr);
        } else if (const char *r = value("--repetitions=")) {
            // atoi gives 0 for text that is no number, which the lower bound turns into 1.
            opts.repetitions = std::max(1, std::atoi(r));
        } else if (const char *f = value("--filter=")) {
            opts.filter = f;
        } else if (const char *p = value("--module=")) {
            opts.modules.module = p;
        } else if (const char *b = value("--baseline=")) {
            opts.modules.baseline = b;
        } else if (const char *rm = value("--reverse-module=")) {
            opts.modules.reverse_module = rm;
        } else if (arg.size() > 1 && arg[0] == '-') {
            why = "unknown option " + arg;
            return false;
        } else {
            opts.files.push_back(arg);
        }
    }
    // Runs after the loop so that it sees the final value; a size that is no number was parsed as
    // 0 and is refused here too.
    if (opts.text_size < 1024) {
        why = "--text-size needs at least 1024 bytes";
        return false;
    }
    return true;
}

// Call it once per suite: reverse_texts_ and cases_ are appended to without being cleared. The
// suite must also stay where it is afterwards, because the short cases point at its shorts_
// member.
bool suite::load(const options &opts, std::string &why) {
    texts_ = generated_texts(opts.text_size);
    shorts_ = generated_short_strings();
    for (const std::string &path : opts.files) {
        text_input input{base_name(path), {}};
        if (!read_file(path, input.bytes, why)) return false;
        texts_.push_back(std::move(input));
    }
    for (const text_input &t : texts_)
        reverse_texts_.push_back({t.name + "_utf8", utf8_of(t.bytes)});
    text_peers_ = text_peers(opts.modules);
    short_peers_ = short_peers(opts.modules);
    reverse_peers_ = reverse_text_peers(opts.modules);
    // The cases take the addresses of elements of texts_ and reverse_texts_, so both vectors must
    // be complete by now; a later push_back could move the elements and leave the pointers
    // dangling.
    for (const text_input &t : texts_) {
        for (auto &p : text_peers_)
            cases_.push_back({t.name, p.get(), &t.bytes, nullptr, t.bytes.size(), 1});
    }
    for (const text_input &t : reverse_texts_) {
        for (auto &p : reverse_peers_)
            cases_.push_back({t.name, p.get(), &t.bytes, nullptr, t.bytes.size(), 1});
    }
    // All short strings together form one case per peer, with the number of strings as its items,
    // so that figures can later be divided down to a single string.
    for (auto &p : short_peers_)
        cases_.push_back({shorts_.name, p.get(), nullptr, &shorts_.strings, shorts_.total_bytes,
                          shorts_.strings.size()});
    out_.assign(output_window::kSize, 0);
    return true;
}

std::string suite::describe_inputs() const {
    std::ostringstream text;
    // Joins the two lists in a copy, which leaves the vectors that the cases point into untouched.
    std::vector<text_input> all = texts_;
    all.insert(all.end(), reverse_texts_.begin(), reverse_texts_.end());
    for (const text_input &t : all) {
        char line[160];
        std::snprintf(line, sizeof line, "- %s: %zu bytes, %.0f%% ASCII\n", t.name.c_str(),
                      t.bytes.size(), 100.0 * ascii_share(t.bytes));
        text << line;
    }
    char line[160];
    std::snprintf(
        line, sizeof line, "- %s: %zu strings, %zu bytes in all (%.1f bytes each)\n",
        shorts_.name.c_str(), shorts_.strings.size(), shorts_.total_bytes,
        static_cast<double>(shorts_.total_bytes) / static_cast<double>(shorts_.strings.size()));
    text << line;
    return text.str();
}

// Passes no string to gather into, so a timed run does not include the cost of collecting the
// output.
bool suite::run_once(const bench_case &c, std::string &why) {
    return convert_all(*c.peer, c, out_, nullptr, why);
}

int suite::check(bool verbose) {
    // Every peer's output of every input, then each compared with the others:
    // the C library's output is the reference, or our limit converter's where
    // the C library fails; memcpy is only a copy.
    std::map<std::string, std::map<std::string, std::string>> outputs;  // input -> peer -> out
    std::map<std::string, std::string> failures;                        // case -> why
    for (const bench_case &c : cases_) {
        std::string why;
        std::string output;
        bool ok = c.peer->open(why);
        // close is called only after a successful open, also when the conversion then fails.
        if (ok) {
            ok = convert_all(*c.peer, c, out_, &output, why);
            c.peer->close();
        }
        if (ok)
            outputs[c.input][c.peer->name()] = std::move(output);
        else
            failures[c.name()] = why;
    }
    bool agreed = true;
    disagreeing_.clear();
    for (const bench_case &c : cases_) {
        // Creates an empty map when no peer managed this input; both lookups below then end at
        // end().
        const std::map<std::string, std::string> &by_peer = outputs[c.input];
        // The reference depends on the kind of peer, so one-shot and open-handle rows for the same
        // strings can be held against different peers.
        auto reference = by_peer.find(reference_peer(c.peer->kind()));
        if (reference == by_peer.end()) reference = by_peer.find("limit_direct");
        std::string verdict = "ok";
        auto own = by_peer.find(c.peer->name());
        if (own == by_peer.end()) {
            verdict = failures[c.name()];
        } else if (std::string(c.peer->name()) == "memcpy") {
            verdict = "ok (a copy)";
        } else if (reference == by_peer.end()) {
            verdict = "no reference: the C library and the limit converter failed";
        } else if (own->second != reference->second) {
            verdict = "DIFFERS from " + reference->first;
        }
        // The verdict's text decides the outcome, including "ok (a copy)" for memcpy, so a peer's
        // failure reason must not begin with "ok".
        const bool ok = verdict.compare(0, 2, "ok") == 0;
        if (!ok) {
            agreed = false;
            disagreeing_.push_back(c.name());
        }
        if (verbose || !ok)
            std::printf("check %-44s %9zu bytes out: %s\n", c.name().c_str(),
                        own == by_peer.end() ? std::size_t{0} : own->second.size(),
                        verdict.c_str());
    }
    return agreed ? 0 : 1;
}

// Tells something only after check has run; before that the list is empty and every case counts as
// agreed.
bool suite::agreed(const bench_case &c) const {
    return std::find(disagreeing_.begin(), disagreeing_.end(), c.name()) == disagreeing_.end();
}

void suite::print_memory_report() {
    std::printf(
        "\n| input | peer | allocations at open | allocations per conversion | "
        "peak RSS growth |\n|---|---|---|---|---|\n");
    for (const bench_case &c : cases_) {
        if (std::string(c.peer->name()) == "memcpy") continue;
        // Of the texts only the one named exactly "hanzi" is reported, which leaves out
        // "hanzi_utf8"; short-string cases all pass.
        if (c.input != "hanzi" && c.strings == nullptr) continue;
        memory_figures f = measure_in_child(*c.peer, c, out_);
        if (!f.ok) {
            std::printf("| %s | %s | failed | | |\n", c.input.c_str(), c.peer->name());
            continue;
        }
        std::string open_text = alloc_counting_available()
                                    ? std::to_string(f.open_allocs.calls) + " (" +
                                          std::to_string(f.open_allocs.bytes) + " B)"
                                    : "n/a";
        char convert_text[64] = "n/a";
        if (alloc_counting_available()) {
            // A text case has one item, so its totals are printed unchanged; 500 allocations over
            // 250 strings would print as 2.0 per conversion.
            double items = static_cast<double>(c.items);
            std::snprintf(convert_text, sizeof convert_text, "%.1f (%.0f B)",
                          static_cast<double>(f.convert_allocs.calls) / items,
                          static_cast<double>(f.convert_allocs.bytes) / items);
        }
        std::printf("| %s | %s | %s | %s | %ld KiB |\n", c.input.c_str(), c.peer->name(),
                    open_text.c_str(), convert_text, f.rss_growth_kib);
    }
    std::printf(
        "\nA hanzi row converts the whole text in one call and flushes; a short row "
        "counts one string (open and close included for the one-shot peers).\n");
}

// Loading is skipped when parsing fails, and both failures give status 2. With --check and
// --memory together, only the check runs.
int prepare(const char *program, int argc, char **argv, options &opts, suite &s) {
    std::string why;
    if (!parse_options(argc, argv, opts, why) || !s.load(opts, why)) {
        std::fprintf(stderr, "%s: %s\n", program, why.c_str());
        return 2;
    }
    if (opts.check) return s.check(true);
    if (opts.memory) {
        s.print_memory_report();
        return 0;
    }
    // Every peer's output is compared before anything is timed.
    if (s.check(false) != 0)
        std::printf("Cases above are not timed: their output is not the others'.\n");
    return -1;
}

namespace {

// Our own rows: the module, an earlier build of it, the host layer and our
// limit converter. Every other row but memcpy is a peer.
bool is_ours(const std::string &peer) {
    // rfind with position 0 can match only at the start, so this is a prefix test:
    // "module_open_handle" counts as ours.
    return peer.rfind("module_", 0) == 0 || peer.rfind("baseline_", 0) == 0 ||
           peer.rfind("host_", 0) == 0 || peer == "limit_direct";
}

// 300 against 200 gives "1.50x", followed by the peer's name when one is passed. A reference of
// zero or less means there is nothing to compare with and leaves the cell blank.
std::string ratio_text(double value, double reference, const std::string &against = "") {
    if (reference <= 0) return "";
    char text[96];
    std::snprintf(text, sizeof text, "%.2fx%s%s", value / reference, against.empty() ? "" : " ",
                  against.c_str());
    return text;
}

}  // namespace

// Goes over the results twice: the first pass finds the reference and the fastest peer of each
// group, the second prints, so the rows may come in any order.
void print_results_table(const std::vector<bench_result> &results, const std::string &title) {
    struct fastest {
        std::string peer;
        double bytes_per_second = 0;
    };
    std::map<std::string, double> reference;  // input and kind -> bytes per second
    std::map<std::string, fastest> best;      // input and kind -> the fastest peer
    // Groups by input and kind, for example "hanzi/0" for a text case, so one-shot and open-handle
    // figures never mix.
    auto key = [](const bench_result &r) {
        return r.input + "/" + std::to_string(static_cast<int>(r.kind));
    };
    for (const bench_result &r : results) {
        if (!r.error.empty()) continue;
        if (r.peer == reference_peer(r.kind)) reference[key(r)] = r.bytes_per_second;
        // Creates the entry even if no peer qualifies; its speed then stays 0 and ratio_text
        // leaves the last column blank.
        fastest &f = best[key(r)];
        if (!is_ours(r.peer) && r.peer != "memcpy" && r.bytes_per_second > f.bytes_per_second)
            f = {r.peer, r.bytes_per_second};
    }
    std::printf(
        "\n%s\n\n| input | peer | MB/s | ns per string | vs C library | vs best peer |\n"
        "|---|---|---:|---:|---:|---|\n",
        title.c_str());
    for (const bench_result &r : results) {
        if (!r.error.empty()) {
            std::printf("| %s | %s | %s | | | |\n", r.input.c_str(), r.peer.c_str(),
                        r.error.c_str());
            continue;
        }
        std::string per_string = "";
        // Text rows leave this column empty, and the test for a positive rate avoids dividing by
        // zero; 5,000,000 strings per second print as 200 ns.
        if (r.kind != peer_kind::text && r.items_per_second > 0) {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", 1e9 / r.items_per_second);
            per_string = text;
        }
        auto found = reference.find(key(r));
        const std::string ratio =
            found != reference.end() ? ratio_text(r.bytes_per_second, found->second) : "";
        const fastest &f = best[key(r)];
        const std::string against_best =
            is_ours(r.peer) ? ratio_text(r.bytes_per_second, f.bytes_per_second, f.peer) : "";
        std::printf("| %s | %s | %.1f | %s | %s | %s |\n", r.input.c_str(), r.peer.c_str(),
                    r.bytes_per_second / 1e6, per_string.c_str(), ratio.c_str(),
                    against_best.c_str());
    }
    std::printf(
        "\nShort strings: one-shot rows are against libc_open_convert_close, "
        "open-handle rows against libc_open_handle. \"vs best peer\" is each of our rows "
        "(module, baseline, host, limit_direct) against the fastest other converter of the same "
        "input and kind, memcpy left out.\n");
}

std::string build_description() {
    std::string text = sizeof(void *) == 8 ? "native 64-bit" : "32-bit (-m32)";
#ifdef ICV_BENCH_BUILD_TYPE
    // Joined to the literal before it at compile time, so the macro must expand to a string
    // literal.
    text += ", " ICV_BENCH_BUILD_TYPE;
#endif
#ifdef __VERSION__
    text += ", compiler " __VERSION__;
#endif
    return text;
}

}  // namespace bench
