// The bridge's pool of module handles and its step from several threads at
// once: each thread follows a script from the fuzz input, taking handles
// (more than the pool keeps idle, now and then), converting with them,
// giving them back, starting the shared step again as a first descriptor's
// open does, and converting through the step as a descriptor does. No handle
// is ever held by two takers at once, and every conversion is right.
#include <mutex>
#include <set>
#include <thread>

#include "gconv_step_driver.h"
#include "module_pool.h"

namespace {

const std::string sample = "GB2312 \xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\n";
const std::string sample_utf8 =
    "GB2312 \xE4\xBD\xA0\xE5\xA5\xBD\xEF\xBC\x8C\xE4\xB8\x96\xE7\x95\x8C\n";

icv_gconv::module_pool pool{"GB2312%UTF-8.so"};
std::mutex held_lock;
std::set<void *> held;  // handles taken and not yet given back

void *take() {
    void *handle = icv_gconv::acquire(pool);
    const std::lock_guard<std::mutex> guard(held_lock);
    FUZZ_CHECK(handle != nullptr && held.insert(handle).second, "a handle held twice");
    return handle;
}

void give_back(void *handle) {
    {
        const std::lock_guard<std::mutex> guard(held_lock);
        held.erase(handle);
    }
    icv_gconv::release(pool, handle);
}

void convert_with(void *handle) {
    std::string in = sample;
    char out[64];
    char *in_cursor = in.data();
    char *out_cursor = out;
    std::size_t in_left = in.size();
    std::size_t out_left = sizeof out;
    const std::size_t value =
        pool.entry.iconv(handle, &in_cursor, &in_left, &out_cursor, &out_left);
    FUZZ_CHECK(value == 0 && std::string(out, sizeof out - out_left) == sample_utf8,
               "a pooled handle converted wrongly");
}

// The framework starts a step under a lock of its own.
std::mutex framework_lock;

void run_script(std::string_view script, icv_fuzz::step_driver &step, uint64_t seed) {
    std::vector<void *> mine;
    icv_test::rng gen(seed);
    for (const char op : script) {
        switch (static_cast<uint8_t>(op) % 5) {
            case 0:
                mine.push_back(take());
                break;
            case 1:
                if (!mine.empty()) {
                    give_back(mine.back());
                    mine.pop_back();
                }
                break;
            case 2:
                if (!mine.empty()) convert_with(mine[gen.below(mine.size())]);
                break;
            case 3: {
                const std::lock_guard<std::mutex> guard(framework_lock);
                FUZZ_CHECK(step.restart(), "the step did not start again");
                break;
            }
            default: {
                const icv_fuzz::step_choices c{false, true, false, &gen, 5, 9};
                FUZZ_CHECK(step.run(sample, c).out == sample_utf8, "a step converted wrongly");
                break;
            }
        }
    }
    for (void *handle : mine) give_back(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static icv_fuzz::step_driver step("GB2312-ICV//", "ISO-10646/UTF8/");
    if (!step.ok() || !icv_gconv::attach(pool)) std::abort();
    icv_fuzz::input in(data, size);
    const unsigned thread_count = 2 + in.byte() % 3;
    const uint64_t seed = in.word();
    const std::string_view rest = in.rest();
    std::vector<std::thread> threads;
    const std::size_t share = rest.size() / thread_count;
    for (unsigned t = 0; t < thread_count; ++t)
        threads.emplace_back(run_script, rest.substr(t * share, share), std::ref(step), seed + t);
    for (std::thread &t : threads) t.join();
    return 0;
}
