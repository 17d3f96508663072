// The pool of the modules' conversion handles.
#include "module_pool.h"

#include <cstdio>

namespace icv_gconv {
namespace {

// Every handle stops at a character its target lacks rather than write the
// substitution, so that the bridge can report or skip it as the framework's
// own converters do (only the reverse module ever meets one).
void *open_handle(const module_entry_points &entry) {
    void *handle = entry.open();
    if (handle == reinterpret_cast<void *>(-1)) return nullptr;
    int flags = FLAG_NONID_STOP;
    entry.iconvctl(handle, CTL_SET_FLAGS, &flags);
    return handle;
}

bool load(module_pool &pool) {
    if (!load_module(pool)) return false;
    void *first = open_handle(pool.entry);
    if (first == nullptr) {
        std::snprintf(pool.refusal, sizeof pool.refusal, "%s: cannot open a conversion",
                      pool.file_name);
        return false;
    }
    pool.spare.store(first, std::memory_order_release);
    pool.loaded.store(true, std::memory_order_release);
    return true;
}

// With the lock held: the spare handle or an idle one.
void *take_idle(module_pool &pool) {
    if (void *spare = pool.spare.exchange(nullptr)) return spare;
    return pool.idle_count > 0 ? pool.idle[--pool.idle_count] : nullptr;
}

}  // namespace

bool attach(module_pool &pool) {
    if (pool.loaded.load(std::memory_order_acquire)) return true;
    const std::lock_guard<std::mutex> guard(pool.lock);
    return pool.library != nullptr || load(pool);
}

void *acquire(module_pool &pool) {
    if (void *spare = pool.spare.exchange(nullptr, std::memory_order_acquire)) return spare;
    {
        const std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.idle_count > 0) return pool.idle[--pool.idle_count];
    }
    if (void *fresh = open_handle(pool.entry)) return fresh;
    std::unique_lock<std::mutex> guard(pool.lock);
    ++pool.waiters;
    void *handle = nullptr;
    pool.handle_returned.wait(guard,
                              [&pool, &handle] { return (handle = take_idle(pool)) != nullptr; });
    --pool.waiters;
    return handle;
}

void release(module_pool &pool, void *handle) {
    void *empty = nullptr;
    if (pool.spare.compare_exchange_strong(empty, handle)) {
        // Seen together with the waiter's count (both sequentially
        // consistent), so a thread about to wait finds the spare itself.
        if (pool.waiters.load() > 0) {
            const std::lock_guard<std::mutex> guard(pool.lock);
            pool.handle_returned.notify_all();
        }
        return;
    }
    {
        const std::lock_guard<std::mutex> guard(pool.lock);
        if (pool.idle_count < pool_capacity) {
            pool.idle[pool.idle_count++] = handle;
            pool.handle_returned.notify_one();
            return;
        }
    }
    pool.entry.close(handle);
}

}  // namespace icv_gconv
