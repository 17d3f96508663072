// Conversions on different handles at the same time on different threads:
// the module keeps no shared state that changes, so every thread must get
// what a lone thread gets, with its own errno, and opening and closing may
// interleave freely. Meant for the tsan build, and useful in every build.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "call.h"
#include "gb2312_samples.h"
#include "policy_cases.h"
#include "stream_driver.h"

namespace {

constexpr unsigned THREADS = 8;

struct sample {
    std::string in;
    int flags;
    icv_test::outcome expected;
};

std::vector<sample> make_samples() {
    std::vector<sample> samples;
    icv_test::rng gen(2026);
    for (unsigned i = 0; i < 48; ++i) {
        const icv_test::flag_case &policy =
            icv_test::ILLEGAL_INPUT_POLICIES[i % std::size(icv_test::ILLEGAL_INPUT_POLICIES)];
        sample s{icv_test::random_gb2312_stream(gen, 8 + gen.below(64)), policy.flags, {}};
        icv_test::record h(s.flags);
        s.expected = icv_test::convert_whole(h.cd(), s.in);
        samples.push_back(std::move(s));
    }
    return samples;
}

template <typename Work>
void run_threads(Work work) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < THREADS; ++t) threads.emplace_back(work, t);
    for (std::thread &thread : threads) thread.join();
}

TEST(Threads, EachThreadConvertsItsOwnHandlesAsALoneThreadDoes) {
    const std::vector<sample> samples = make_samples();
    std::atomic<unsigned> mismatches{0};
    run_threads([&](unsigned t) {
        icv_test::rng gen(t + 1);
        for (unsigned round = 0; round < 150; ++round) {
            const sample &s = samples[gen.below(samples.size())];
            icv_test::record h(s.flags);
            if (!h.ok() || icv_test::convert_pieces(h.cd(), s.in, gen, 6, 10) != s.expected) {
                ++mismatches;
            }
        }
    });
    EXPECT_EQ(mismatches.load(), 0u);
}

TEST(Threads, WholeStringConversionsRunAtOnce) {
    const std::vector<sample> samples = make_samples();
    std::atomic<unsigned> mismatches{0};
    run_threads([&](unsigned t) {
        icv_test::rng gen(t + 100);
        for (unsigned round = 0; round < 300; ++round) {
            const sample &s = samples[gen.below(samples.size())];
            const icv_test::call_result r = icv_test::convert_string(
                s.in, s.in.size() * 3 + 3, FLAG_SKIP_NUL | FLAG_ILSEQ_SUBST);
            // With substitution every string converts whole.
            if (r.ret != 0 || r.consumed != s.in.size() || r.err != 0) ++mismatches;
        }
    });
    EXPECT_EQ(mismatches.load(), 0u);
}

TEST(Threads, OpeningAndClosingInterleaveWithConversions) {
    std::atomic<unsigned> failures{0};
    run_threads([&](unsigned t) {
        icv_test::rng gen(t + 7);
        std::vector<void *> open;
        for (unsigned round = 0; round < 400; ++round) {
            if (open.size() < 6 && gen.below(3) != 0) {
                void *cd =
                    _icv_open_attr(static_cast<int>(gen.below(2)) * FLAG_ILSEQ_SUBST, nullptr);
                if (cd == reinterpret_cast<void *>(-1))
                    ++failures;
                else
                    open.push_back(cd);
                continue;
            }
            if (open.empty()) continue;
            const size_t pick = gen.below(open.size());
            const icv_test::call_result r = icv_test::convert(open[pick],
                                                              "\xB0\xA1"
                                                              "A");
            if (r.ret != 0 || r.out !=
                                  "\xE5\x95\x8A"
                                  "A")
                ++failures;
            int on = 1;
            _icv_iconvctl(open[pick], CTL_SET_DROP, &on);
            _icv_close(open[pick]);
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(pick));
        }
        for (void *cd : open) _icv_close(cd);
    });
    EXPECT_EQ(failures.load(), 0u);
}

// A handle may move between threads as long as one call uses it at a time:
// an escape that a call on one thread leaves unfinished is completed on another.
TEST(Threads, AHandleMovesBetweenThreadsBetweenCalls) {
    icv_test::record h(FLAG_ILSEQ_UNHEX);
    icv_test::call_result first;
    icv_test::call_result second;
    std::thread([&] { first = icv_test::convert(h.cd(), "IL-"); }).join();
    std::thread([&] { second = icv_test::convert(h.cd(), "-41"); }).join();
    EXPECT_EQ(first.ret, 0u);
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(second.ret, 0u);
    EXPECT_EQ(second.out, "A");
}

}  // namespace
