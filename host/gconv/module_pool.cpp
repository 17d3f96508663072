// Loading the project's modules beside the bridge, and the pool of their
// conversion handles.
#include "module_pool.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

namespace icv_gconv {
namespace {

// lib/gconv/GB2312-ICV.so finds lib/iconv/FILE, in the build tree and in an
// installed prefix alike: where the bridge itself was loaded from decides.
std::string module_path(const char *file_name) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void *>(&module_path), &self) == 0 || self.dli_fname == nullptr)
        return {};
    std::string path = self.dli_fname;
    const std::size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash + 1);
    return path + "../iconv/" + file_name;
}

template <typename F>
bool find_symbol(void *library, const char *name, F &fn) {
    fn = reinterpret_cast<F>(dlsym(library, name));
    return fn != nullptr;
}

bool load_entry_points(void *library, module_entry_points &entry) {
    return find_symbol(library, "_icv_open", entry.open) &&
           find_symbol(library, "_icv_iconv", entry.iconv) &&
           find_symbol(library, "_icv_close", entry.close) &&
           find_symbol(library, "_icv_iconvctl", entry.iconvctl) &&
           find_symbol(library, "gb2312_desc", entry.gb2312);
}

void *open_handle(const module_entry_points &entry) {
    void *handle = entry.open();
    return handle == reinterpret_cast<void *>(-1) ? nullptr : handle;
}

bool load(module_pool &pool) {
    const std::string path = module_path(pool.file_name);
    if (path.empty()) return false;
    // Pinned, as the bridge itself is: code of the module may be running on
    // another thread whenever the process ends.
    pool.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (pool.library == nullptr) return false;
    void *first = nullptr;
    if (load_entry_points(pool.library, pool.entry)) first = open_handle(pool.entry);
    if (first == nullptr) {
        dlclose(pool.library);
        pool.library = nullptr;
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
