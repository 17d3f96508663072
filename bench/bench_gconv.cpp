// The bridge against the C library's own EUC-CN converter, both through
// iconv(3) in one run: GB2312 to and from UTF-8, UTF-16 and UTF-32, and
// open-convert-close of short strings, each figure the best of batches taken
// in turn with its peer. Run pinned to one core:
//   taskset -c 2 build/default/bench/icv_bench_gconv [seconds per case]
// GCONV_PATH is set to the build tree's lib/gconv/ unless already set.
#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>

namespace {

using clock_type = std::chrono::steady_clock;

// GB2312 text: level-1 hanzi with some ASCII and punctuation, as prose has.
std::string make_text(std::size_t bytes, unsigned ascii_percent) {
    // The fixed seed gives the same text on every run. ascii_percent counts characters, not bytes:
    // at 50, one-byte and two-byte characters are equally likely, so about a third of the bytes
    // are ASCII. A pair added at one byte short of the goal makes the text one byte longer than
    // asked.
    std::mt19937 rng(2312);
    std::string s;
    while (s.size() < bytes) {
        if (rng() % 100 < ascii_percent) {
            s += static_cast<char>(0x20 + rng() % 0x5F);
        } else {
            // Lead bytes run from B0 to D6, stopping before row D7, whose last cells have no
            // character. Trail bytes run from A1 to FE (A1 + 5D).
            s += static_cast<char>(0xB0 + rng() % (0xD6 - 0xB0 + 1));
            s += static_cast<char>(0xA1 + rng() % 0x5E);
        }
    }
    return s;
}

// The caller sizes out to the room available; on return it is cut down to the bytes written, so it
// must be enlarged again before the next call.
bool convert(iconv_t cd, const std::string &in, std::string &out) {
    char *in_cursor = const_cast<char *>(in.data());
    char *out_cursor = out.data();
    std::size_t in_left = in.size();
    std::size_t out_left = out.size();
    // Only the value -1 is a failure; any other result is iconv's count of irreversible
    // conversions.
    const bool ok =
        iconv(cd, &in_cursor, &in_left, &out_cursor, &out_left) != static_cast<std::size_t>(-1);
    // Puts the descriptor back in its initial state, after a failure too, so the next run on it
    // does not depend on this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    out.resize(out.size() - out_left);
    return ok;
}

struct figure {
    double per_run_seconds;
    bool ok;
};

// The best time of one run, over batches of the two converters taken in
// turn, so that both meet the same load on a shared machine.
template <typename Ours, typename Theirs>
std::pair<figure, figure> measure_pair(double seconds, Ours &&ours, Theirs &&theirs) {
    // One untimed run of each side weeds out failures and warms up both. Only the side that failed
    // is marked as such, which is how the reports know whom to name.
    if (!ours()) return {{0, false}, {0, true}};
    if (!theirs()) return {{0, true}, {0, false}};
    auto batch = [](auto &&run, std::size_t runs) {
        const auto start = clock_type::now();
        for (std::size_t i = 0; i < runs; ++i) run();
        return std::chrono::duration<double>(clock_type::now() - start).count() /
               static_cast<double>(runs);
    };
    // Doubles the count until a batch of ours lasts 10 ms: a run of 1 ms stops at 16, since 8 runs
    // take only 8 ms. Batch returns seconds per run, hence the multiplication. Both sides then use
    // the same count.
    std::size_t runs = 1;
    while (batch(ours, runs) * static_cast<double>(runs) < 0.01) runs *= 2;
    double best_ours = 1e30;
    double best_theirs = 1e30;
    const auto until = clock_type::now() + std::chrono::duration<double>(seconds);
    // The test comes last, so each side gets at least one batch even when seconds is 0. The
    // minimum is kept because interference from other work can only add time.
    do {
        best_ours = std::min(best_ours, batch(ours, runs));
        best_theirs = std::min(best_theirs, batch(theirs, runs));
    } while (clock_type::now() < until);
    return {{best_ours, true}, {best_theirs, true}};
}

// One descriptor converting a whole text per run.
struct text_run {
    // Four output bytes per input byte cover the worst case here, ASCII to UTF-32, and the 16
    // extra leave room for a byte order mark. The text is held by reference and must outlive this
    // object.
    text_run(const char *to, const char *from, const std::string &text)
        : cd(iconv_open(to, from)), in(text), out(text.size() * 4 + 16, '\0') {}
    // A copy would close the same descriptor a second time.
    text_run(const text_run &) = delete;
    text_run &operator=(const text_run &) = delete;
    ~text_run() {
        if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
    bool operator()() {
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        // The previous run shrank out to its result. Growing it back stays within the capacity it
        // already has, so no run after the first pays for an allocation.
        out.resize(in.size() * 4 + 16);
        return convert(cd, in, out);
    }
    iconv_t cd;
    const std::string &in;
    std::string out;
};

// A descriptor opened and closed around every short string.
struct short_run {
    // The open and close are inside the timed call on purpose: for a short string they are part of
    // the cost being compared.
    bool operator()() {
        iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) return false;
        out.assign(in.size() * 4 + 16, '\0');
        const bool ok = convert(cd, in, out);
        iconv_close(cd);
        return ok;
    }
    const char *to;
    const char *from;
    const std::string &in;
    std::string out;
};

// The C library's converter prepares the inputs of the reverse cases, so both peers read identical
// bytes.
std::string encoded(const std::string &gb2312, const char *form) {
    iconv_t cd = iconv_open(form, "EUC-CN");
    std::string out(gb2312.size() * 4 + 16, '\0');
    convert(cd, gb2312, out);
    iconv_close(cd);
    return out;
}

void report(const char *what, std::size_t bytes, figure ours, figure theirs) {
    auto rate = [bytes](figure f) { return static_cast<double>(bytes) / f.per_run_seconds / 1e6; };
    // Must come before any rate is computed: a failed figure, or one returned beside it, holds 0
    // seconds and would be divided by.
    if (!ours.ok || !theirs.ok) {
        std::printf("%-34s %s\n", what, ours.ok ? "EUC-CN failed" : "GB2312-ICV failed");
        return;
    }
    // Theirs over ours, so above 1 means ours is faster: 2 ms against 1 ms prints 2.00x.
    std::printf("%-34s %10.1f %10.1f %8.2fx\n", what, rate(ours), rate(theirs),
                theirs.per_run_seconds / ours.per_run_seconds);
}

void report_short(const char *what, figure ours, figure theirs) {
    if (!ours.ok || !theirs.ok) {
        std::printf("%-34s %s\n", what, ours.ok ? "EUC-CN failed" : "GB2312-ICV failed");
        return;
    }
    std::printf("%-34s %8.3f us %8.3f us %8.2fx\n", what, ours.per_run_seconds * 1e6,
                theirs.per_run_seconds * 1e6, theirs.per_run_seconds / ours.per_run_seconds);
}

}  // namespace

int main(int argc, char **argv) {
    // The final 0 keeps a value the user has set. This has to precede the first iconv_open, which
    // encoded makes below, because the C library reads the path when it first loads its converter
    // configuration.
    setenv("GCONV_PATH", ICV_GCONV_DIR, 0);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    const std::string hanzi = make_text(1 << 20, 5);
    const std::string mixed = make_text(1 << 20, 50);
    const std::string hanzi_utf8 = encoded(hanzi, "UTF-8");
    const std::string mixed_utf8 = encoded(mixed, "UTF-8");
    const std::string hanzi_utf16 = encoded(hanzi, "UTF-16LE");
    const std::string mixed_utf16 = encoded(mixed, "UTF-16LE");
    const std::string hanzi_utf32 = encoded(hanzi, "UTF-32");
    // Five two-byte characters and six ASCII bytes, 16 in all; in UTF-8 the same text takes 21.
    const std::string short_text =
        "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7 hello";  // 你好，世界 hello

    std::printf("GCONV_PATH=%s\n", std::getenv("GCONV_PATH"));
    std::printf("%-34s %10s %10s %9s\n", "case (MB/s of input)", "GB2312-ICV", "EUC-CN", "ratio");
    const struct {
        const char *what;
        const char *to;
        const char *from_ours;
        const char *from_theirs;
        const std::string *in;
    } cases[] = {
        {"hanzi GB2312 -> UTF-8", "UTF-8", "GB2312-ICV", "EUC-CN", &hanzi},
        {"mixed GB2312 -> UTF-8", "UTF-8", "GB2312-ICV", "EUC-CN", &mixed},
        {"hanzi GB2312 -> UTF-16LE", "UTF-16LE", "GB2312-ICV", "EUC-CN", &hanzi},
        {"mixed GB2312 -> UTF-16", "UTF-16", "GB2312-ICV", "EUC-CN", &mixed},
        {"hanzi GB2312 -> UTF-32", "UTF-32", "GB2312-ICV", "EUC-CN", &hanzi},
        {"hanzi UTF-8 -> GB2312", "GB2312-ICV", "UTF-8", "UTF-8", &hanzi_utf8},
        {"mixed UTF-8 -> GB2312", "GB2312-ICV", "UTF-8", "UTF-8", &mixed_utf8},
        {"hanzi UTF-16LE -> GB2312", "GB2312-ICV", "UTF-16LE", "UTF-16LE", &hanzi_utf16},
        {"mixed UTF-16LE -> GB2312", "GB2312-ICV", "UTF-16LE", "UTF-16LE", &mixed_utf16},
        {"hanzi UTF-32 -> GB2312", "GB2312-ICV", "UTF-32", "UTF-32", &hanzi_utf32},
    };
    for (const auto &c : cases) {
        const bool reverse = c.from_ours == c.from_theirs;
        text_run ours(c.to, c.from_ours, *c.in);
        // In a reverse row, to names our converter, so the peer needs its own target name; in the
        // other rows both share the target and differ in the source.
        text_run theirs(reverse ? "EUC-CN" : c.to, c.from_theirs, *c.in);
        const auto [o, t] = measure_pair(seconds, ours, theirs);
        report(c.what, c.in->size(), o, t);
    }
    const std::string short_utf8 = encoded(short_text, "UTF-8");
    {
        short_run ours{"UTF-8", "GB2312-ICV", short_text, {}};
        short_run theirs{"UTF-8", "EUC-CN", short_text, {}};
        const auto [o, t] = measure_pair(seconds, ours, theirs);
        report_short("open-convert-close GB2312 -> UTF-8", o, t);
    }
    {
        short_run ours{"GB2312-ICV", "UTF-8", short_utf8, {}};
        short_run theirs{"EUC-CN", "UTF-8", short_utf8, {}};
        const auto [o, t] = measure_pair(seconds, ours, theirs);
        report_short("open-convert-close UTF-8 -> GB2312", o, t);
    }
    return 0;
}
