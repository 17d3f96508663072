// The project's converter modules as the bridge uses them: each loaded once
// from lib/iconv/ beside the bridge's own lib/gconv/, with a pool of open
// conversion handles that every descriptor and thread of the process shares.
#ifndef ICV_GCONV_MODULE_POOL_H
#define ICV_GCONV_MODULE_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "icv_module.h"

namespace icv_gconv {

// The entry points of a module built on the engine, as exported.
struct module_entry_points {
    void *(*open)();
    size_t (*iconv)(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                    size_t *outbytesleft);
    void (*close)(void *cd);
    int (*iconvctl)(void *cd, int request, void *arg);
};

// Enough idle handles for every thread that converts at once on this machine
// class; a handle returned to a full pool is closed instead.
inline constexpr std::size_t pool_capacity = 64;

struct module_pool {
    const char *file_name;  // in lib/iconv/, e.g. "GB2312%UTF-8.so"
    std::atomic<bool> loaded{false};
    // The handle a call takes and gives back without the lock: one thread
    // converting at a time never waits on it.
    std::atomic<void *> spare{nullptr};
    std::atomic<int> waiters{0};  // threads waiting for a handle to come back
    std::mutex lock{};
    std::condition_variable handle_returned{};
    void *library = nullptr;
    module_entry_points entry{};
    void *idle[pool_capacity]{};
    std::size_t idle_count = 0;
    // Why the module was last refused, for a debugger: the framework has no
    // way to hand the words on to the program.
    char refusal[512]{};

    // The framework ends a step whenever its last descriptor closes and
    // starts it again at the next open, so the module and its handles stay:
    // an open then costs no load. They stay for the life of the process,
    // with no destructor: one cannot tell exit() (other threads may still
    // be converting) from the framework unloading the bridge, and the bridge
    // is marked never to be unloaded, so the second never happens.
};

// Loads the module that pool.file_name names and finds its entry points
// (pool.library, pool.entry); false, with the reason in pool.refusal, when
// it cannot. module_loader.cpp loads the file beside the bridge; a fuzz
// target links a module in instead.
bool load_module(module_pool &pool);

// The first step to start loads the module and opens one handle, so that a
// single thread never opens one during a conversion. False when the module
// is missing, not to be trusted (see module_loader.cpp), no whole module file,
// or cannot open a conversion.
bool attach(module_pool &pool);

// A handle for one conversion call. Opens another when all are busy; when
// that fails, waits for a busy one to come back.
void *acquire(module_pool &pool);
void release(module_pool &pool, void *handle);

}  // namespace icv_gconv

#endif
