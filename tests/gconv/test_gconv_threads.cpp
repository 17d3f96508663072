// The framework shares one step of the bridge among every descriptor and
// thread: threads opening, converting in pieces and closing at once, in both
// directions, get what one thread alone gets.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "framework.h"
#include "samples.h"

namespace gconv_test {
namespace {

// Checks that conversions give the same bytes when eight threads open, convert and close
// descriptors together as when one thread works alone. The wanted output of each job is made by
// convert_all before the first worker starts; the workers then only read the jobs and rebuild that
// output through in_pieces. It passes slices of 1 to 64 bytes with room for 1 to 48 and moves on
// by the consumed count, so E2BIG and EINVAL are normal there, while another error ends the text
// with a mark.
std::string in_pieces(const descriptor &d, const std::string &in, std::mt19937 &rng) {
    std::string out;
    std::size_t pos = 0;
    while (pos < in.size()) {
        const std::size_t len = std::min(in.size() - pos, 1 + rng() % 64);
        const call_result r = call(through(d), in, pos, len, 1 + rng() % 48);
        out += r.out;
        pos += r.consumed;
        if (r.value == failed && r.error != E2BIG && r.error != EINVAL) return out + "<error>";
    }
    return out;
}

struct job {
    const char *to;
    const char *from;
    std::string in;
    std::string want;
};

TEST(GconvThreads, ManyThreadsOpenConvertAndCloseAtOnce) {
    std::mt19937 rng(99);
    std::vector<job> jobs;
    jobs.push_back({"UTF-8", "GB2312-ICV", random_gb2312(rng, 3000, {false, true, true}), {}});
    jobs.push_back({"UTF-16LE", "GB2312-ICV", random_gb2312(rng, 3000, {false, true, true}), {}});
    const bool reverse = descriptor("GB2312-ICV", "UTF-8").ok();
    // The reverse job runs only where that pair opens; its input is the first job's text converted
    // to UTF-8.
    if (reverse)
        jobs.push_back({"GB2312-ICV",
                        "UTF-8",
                        convert_all(descriptor("UTF-8", "GB2312-ICV"), jobs[0].in).out,
                        {}});
    for (job &j : jobs) {
        const descriptor d(j.to, j.from);
        ASSERT_TRUE(d.ok()) << j.from << " -> " << j.to;
        j.want = convert_all(d, j.in).out;
    }
    constexpr int thread_count = 8;
    std::vector<std::thread> threads;
    // Each worker writes only its own element, and the vector never grows, so no lock is needed;
    // join comes before the reading.
    std::vector<int> mismatches(thread_count, 0);
    for (int t = 0; t < thread_count; ++t) {
        threads.emplace_back([&jobs, &mismatches, t] {
            std::mt19937 own(static_cast<unsigned>(t));
            for (int round = 0; round < 40; ++round) {
                const job &j = jobs[own() % jobs.size()];
                const descriptor d(j.to, j.from);
                if (!d.ok() || in_pieces(d, j.in, own) != j.want) ++mismatches[t];
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (int t = 0; t < thread_count; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace gconv_test
