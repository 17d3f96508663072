// The host layer: maps encoding names onto module files, loads each module once
// per process and forwards POSIX-style calls to the module's entry points.
#include "icvhost.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "icv_module.h"
#include "module_file.h"

// The host's names for bits and requests are the module's own values.
constexpr int same_values[][2] = {
    {ICVH_FLAG_SKIP_NUL, FLAG_SKIP_NUL},
    {ICVH_FLAG_ILSEQ_SUBST, FLAG_ILSEQ_SUBST},
    {ICVH_FLAG_ILSEQ_DROP, FLAG_ILSEQ_DROP},
    {ICVH_FLAG_ILSEQ_HEX, FLAG_ILSEQ_HEX},
    {ICVH_FLAG_ILSEQ_UNHEX, FLAG_ILSEQ_UNHEX},
    {ICVH_FLAG_NONID_DROP, FLAG_NONID_DROP},
    {ICVH_FLAG_NONID_HEX, FLAG_NONID_HEX},
    {ICVH_FLAG_NONID_UNHEX, FLAG_NONID_UNHEX},
    {ICVH_FLAG_NONID_TRANSLIT, FLAG_NONID_TRANSLIT},
    {ICVH_FLAG_NONID_STOP, FLAG_NONID_STOP},
    {ICVH_FLAG_INPUT_ENDS, FLAG_INPUT_ENDS},
    {ICVH_CTL_GET_FLAGS, CTL_GET_FLAGS},
    {ICVH_CTL_GET_DROP, CTL_GET_DROP},
    {ICVH_CTL_GET_TRANSLIT, CTL_GET_TRANSLIT},
    {ICVH_CTL_SET_FLAGS, CTL_SET_FLAGS},
    {ICVH_CTL_SET_DROP, CTL_SET_DROP},
    {ICVH_CTL_SET_TRANSLIT, CTL_SET_TRANSLIT},
    {ICVH_CTL_GET_AUX, CTL_GET_AUX},
};
// Checked while compiling: one pair that differs stops the build. Flags, options and requests are
// handed to the module untranslated by icvh_open_in, icvh_iconvstr and icvh_iconvctl, so a silent
// mismatch would switch on the wrong behaviour.
static_assert([] {
    for (const auto &pair : same_values) {
        if (pair[0] != pair[1]) return false;
    }
    return true;
}());

namespace {

// The canonical spelling is the one that goes into module file names; aliases serve lookup alone.
// Both point at string literals, so icvh_canonical_name and icvh_known_name can hand them out
// without a copy for the caller to free.
struct encoding_names {
    const char *canonical;
    std::vector<const char *> aliases;
};

// Only these names ever reach a file name: a caller's name selects one of them.
const encoding_names known_encodings[] = {
    {"GB2312", {"EUC-CN", "EUCCN", "EUC_CN", "GB_2312-80", "CSGB2312"}},
    {"UTF-8", {"UTF8"}},
    {"GBK", {"CP936"}},
    {"GB18030", {}},
};

// Folds ASCII letters by hand, so the result does not depend on the program's locale. The loop
// ends at the shorter name, and the last comparison holds when both ended together: "gbk" equals
// "GBK", while "GB" against "GBK" leaves NUL against 'K' and fails.
bool same_name(const char *a, const char *b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (lower(*a) != lower(*b)) return false;
    }
    return *a == *b;
}

// Why the calling thread's last open failed, in words. A fixed buffer, so
// that even running out of memory can be told.
thread_local char open_error[512];
// Whether the last module file looked for was not there at all: the pair is
// then one the directory does not offer, which callers tell apart from a
// module that is there and broken.
thread_local bool module_file_missing = false;

// Text beyond 511 characters is cut off, still NUL-terminated. The arguments must not point into
// open_error itself, because vsnprintf may not read from the buffer it writes. The format
// attribute lets the compiler check the arguments against the format.
__attribute__((format(printf, 1, 2))) void set_open_error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(open_error, sizeof open_error, format, args);
    va_end(args);
}

// The entry points of one loaded module; it stays loaded for the process.
struct module_entry {
    // The key that find_module compares: directory, slash and file name as one string.
    std::string path;
    void *handle;
    // The pointer types come from the declarations in icv_module.h, so a signature changed there
    // changes the calls here too.
    decltype(&_icv_open) open;
    decltype(&_icv_open_attr) open_attr;
    decltype(&_icv_iconv) iconv;
    decltype(&_icv_close) close;
    decltype(&_icv_iconvstr) iconvstr;
    decltype(&_icv_iconvctl) iconvctl;
};

// Held across the search and the load, so two threads opening the same pair at once cannot both
// load it. Entries are used after it is released, which works because the unique_ptr keeps each
// entry at its address while the vector grows.
std::mutex registry_mutex;
// Never destroyed: conversions on other threads may outlive static destructors.
auto *const registry = new std::vector<std::unique_ptr<module_entry>>;

// Fn is deduced from the module_entry field that receives the address, which gives the untyped
// result of dlsym its signature.
template <typename Fn>
bool resolve(void *handle, const char *path, const char *symbol, Fn *out) {
    void *address = dlsym(handle, symbol);
    *out = reinterpret_cast<Fn>(address);
    if (address == nullptr) set_open_error("%s: lacks the entry point %s", path, symbol);
    return address != nullptr;
}

// Runs under registry_mutex, called by find_module. A null result leaves the reason in open_error
// and has set module_file_missing, or left it false, for icvh_open_in to read on the same thread.
std::unique_ptr<module_entry> load_module(const std::string &path) {
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a conversion.
    // RTLD_LOCAL keeps the modules' identically named entry points out of each other's symbol
    // lookup.
    const icv_module_file::loaded_file file = icv_module_file::load_file(
        path.c_str(), RTLD_NOW | RTLD_LOCAL, {open_error, sizeof open_error});
    if (file.handle == nullptr) {
        struct stat seen {};
        // lstat looks at the name itself, so a dangling symbolic link counts as present and keeps
        // the loader's own message. errno is read after lstat has failed, when it is meaningful.
        module_file_missing = lstat(path.c_str(), &seen) != 0 && errno == ENOENT;
        return nullptr;
    }
    module_file_missing = false;
    void *handle = file.handle;
    auto module = std::make_unique<module_entry>();
    module->path = path;
    module->handle = handle;
    const char *name = path.c_str();
    const void *version = dlsym(handle, "_lib_version");
    if (version == nullptr) {
        set_open_error("%s: lacks _lib_version", name);
    } else if (*static_cast<const int *>(version) != 1) {
        set_open_error("%s: module interface version %d, this host knows 1", name,
                       *static_cast<const int *>(version));
    }
    // The order matters: the version is settled before an entry point is looked up, and the chain
    // stops at the first missing symbol, so open_error names that one.
    const bool usable = version != nullptr && *static_cast<const int *>(version) == 1 &&
                        resolve(handle, name, "_icv_open", &module->open) &&
                        resolve(handle, name, "_icv_open_attr", &module->open_attr) &&
                        resolve(handle, name, "_icv_iconv", &module->iconv) &&
                        resolve(handle, name, "_icv_close", &module->close) &&
                        resolve(handle, name, "_icv_iconvstr", &module->iconvstr) &&
                        resolve(handle, name, "_icv_iconvctl", &module->iconvctl);
    if (!usable) {
        // Nobody else has seen this module yet, so it can be unloaded. One that passes is not
        // released, and its code stays mapped for the conversions that use it.
        icv_module_file::release(file);
        return nullptr;
    }
    return module;
}

// The returned entry belongs to the registry; callers borrow it and must not free it. A failed
// load is not remembered, so a later open tries the file again and can succeed once a module has
// been installed.
const module_entry *find_module(const std::string &path) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (const auto &module : *registry) {
        // Paths are compared as text, so one directory spelled in two ways gives two entries.
        if (module->path == path) return module.get();
    }
    auto module = load_module(path);
    if (module == nullptr) return nullptr;
    registry->push_back(std::move(module));
    return registry->back().get();
}

// The source encoding comes first, the reverse of the argument order of icvh_open: GB2312 to UTF-8
// gives "GB2312%UTF-8.so". Opening and listing share this function, so they agree on the name.
std::string module_file(const char *fromcode, const char *tocode) {
    return std::string(fromcode) + "%" + tocode + ".so";
}

const char *directory_or_default(const char *module_dir) {
    return module_dir == nullptr || *module_dir == '\0' ? icvh_default_module_dir() : module_dir;
}

bool is_open_handle(icvh_t cd) { return cd != nullptr && cd != reinterpret_cast<icvh_t>(-1); }

}  // namespace

// What an icvh_t points to. The caller owns it until icvh_close; module is borrowed from the
// registry, and cd is the handle the module itself gave out.
struct icvh_conversion {
    const module_entry *module;
    void *cd;
};

extern "C" {

// Walks the table as one flat list in which an encoding takes one place plus one for each alias.
// Index 7: GB2312 with five aliases covers 0 to 5, so 6 is subtracted; the remaining 1 selects the
// first alias of UTF-8, "UTF8".
const char *icvh_known_name(size_t index) {
    for (const auto &encoding : known_encodings) {
        if (index == 0) return encoding.canonical;
        if (index <= encoding.aliases.size()) return encoding.aliases[index - 1];
        index -= encoding.aliases.size() + 1;
    }
    return nullptr;
}

const char *icvh_canonical_name(const char *name) {
    if (name == nullptr) return nullptr;
    for (const auto &encoding : known_encodings) {
        if (same_name(name, encoding.canonical)) return encoding.canonical;
        for (const char *alias : encoding.aliases) {
            if (same_name(name, alias)) return encoding.canonical;
        }
    }
    return nullptr;
}

const char *icvh_translit_library(void) { return ICV_TRANSLIT_LIBRARY; }

// Computed once, into a fixed buffer: no allocation can fail here. The
// library's own directory is resolved, so that messages name it plainly.
const char *icvh_default_module_dir(void) {
    // A resolved path fills at most PATH_MAX bytes with its NUL, and "/iconv" adds six more, so
    // the result fits.
    static char dir[PATH_MAX + 8];
    static std::once_flag computed;
    std::call_once(computed, [] {
        Dl_info info{};
        char own_dir[PATH_MAX];
        const char *slash = nullptr;
        // Asks the dynamic linker which object holds this very function; its file name leads to
        // the directory.
        if (dladdr(reinterpret_cast<void *>(&icvh_default_module_dir), &info) != 0 &&
            info.dli_fname != nullptr) {
            slash = std::strrchr(info.dli_fname, '/');
        }
        // Zero stands for no usable directory: the lookup failed, the name has no slash, or its
        // one slash comes first. Those cases, and a directory too long for own_dir, fall back to
        // the installed directory. "/opt/x/lib/libh.so" gives length 10 and so "/opt/x/lib/iconv".
        const auto length = slash != nullptr ? static_cast<std::size_t>(slash - info.dli_fname) : 0;
        if (length == 0 || length >= sizeof own_dir) {
            std::snprintf(dir, sizeof dir, "%s", ICVH_INSTALLED_MODULE_DIR);
            return;
        }
        std::memcpy(own_dir, info.dli_fname, length);
        own_dir[length] = '\0';
        char resolved[PATH_MAX];
        std::snprintf(dir, sizeof dir, "%s/iconv",
                      realpath(own_dir, resolved) != nullptr ? resolved : own_dir);
    });
    return dir;
}

icvh_t icvh_open(const char *tocode, const char *fromcode) {
    return icvh_open_in(nullptr, tocode, fromcode, 0);
}

// Works in the order names, module, conversion object, module handle, and each failure sets both
// open_error and errno. The function try block turns an allocation failure in the path strings or
// the registry into ENOMEM, so that no bad_alloc reaches a C caller.
icvh_t icvh_open_in(const char *module_dir, const char *tocode, const char *fromcode,
                    int flags) try {
    const auto fail = [](int error) {
        errno = error;
        return reinterpret_cast<icvh_t>(-1);
    };
    const char *from = icvh_canonical_name(fromcode);
    const char *to = icvh_canonical_name(tocode);
    if (from == nullptr || to == nullptr) {
        set_open_error("unknown encoding name");
        return fail(EINVAL);
    }
    const char *dir = directory_or_default(module_dir);
    const module_entry *module = find_module(std::string(dir) + "/" + module_file(from, to));
    if (module == nullptr) {
        // The flag is fresh here: a null module means load_module has just run on this thread. The
        // message replaces the loader's, which would name a file instead of the pair.
        if (module_file_missing) set_open_error("no module for %s to %s in %s", from, to, dir);
        return fail(EINVAL);
    }
    // Allocated before the module opens its handle, so running out of memory here leaves nothing
    // to close in the module.
    auto *conversion = new (std::nothrow) icvh_conversion{module, nullptr};
    if (conversion == nullptr) {
        set_open_error("out of memory");
        return fail(ENOMEM);
    }
    // Cleared so that a value found after a refusal comes from this open and not from an earlier
    // call; zero then means that the module gave no reason.
    errno = 0;
    conversion->cd = flags != 0 ? module->open_attr(flags, nullptr) : module->open();
    if (conversion->cd == reinterpret_cast<void *>(-1)) {
        // Saved first, since freeing and formatting the message may change errno.
        const int open_errno = errno;
        delete conversion;
        if (open_errno == 0) {
            set_open_error("%s: the module refused to open the conversion without a reason",
                           module->path.c_str());
            return fail(EINVAL);
        }
        set_open_error("%s: the module could not open the conversion: %s", module->path.c_str(),
                       std::strerror(open_errno));
        return fail(open_errno);
    }
    return conversion;
} catch (const std::bad_alloc &) {
    set_open_error("out of memory");
    errno = ENOMEM;
    return reinterpret_cast<icvh_t>(-1);
}

const char *icvh_open_error(void) { return open_error; }

size_t icvh_iconv(icvh_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                  size_t *outbytesleft) {
    if (!is_open_handle(cd)) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    // The module treats missing counts or output as a broken contract and
    // stops the process; a caller of the host gets an error instead.
    const bool converting = inbuf != nullptr && *inbuf != nullptr;
    const bool has_output = outbuf != nullptr && *outbuf != nullptr;
    // A flush may leave out the input count, and the output altogether, but an output buffer
    // without its count is refused in either case.
    if ((converting && (inbytesleft == nullptr || !has_output)) ||
        (has_output && outbytesleft == nullptr)) {
        errno = EINVAL;
        return static_cast<size_t>(-1);
    }
    return cd->module->iconv(cd->cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

// cd merely selects the module: its own handle is not passed on, so the open conversion keeps its
// state and flags.
size_t icvh_iconvstr(icvh_t cd, const char *src, size_t *src_len, char *dst, size_t *dst_len,
                     int options) {
    if (!is_open_handle(cd)) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    if (src_len == nullptr || dst_len == nullptr || (src != nullptr && dst == nullptr)) {
        errno = EINVAL;
        return static_cast<size_t>(-1);
    }
    return cd->module->iconvstr(src, src_len, dst, dst_len, options);
}

int icvh_iconvctl(icvh_t cd, int request, void *arg) {
    if (!is_open_handle(cd)) {
        errno = EBADF;
        return -1;
    }
    // Tested before the request is looked at, so an unknown request with a null arg gives EINVAL,
    // not ENOTSUP.
    if (arg == nullptr) {
        errno = EINVAL;
        return -1;
    }
    return cd->module->iconvctl(cd->cd, request, arg);
}

// The module stays loaded and registered for the next open. cd is freed here, so the caller must
// not use it again, not even for a second close.
int icvh_close(icvh_t cd) {
    if (!is_open_handle(cd)) {
        errno = EBADF;
        return -1;
    }
    cd->module->close(cd->cd);
    delete cd;
    return 0;
}

// Tries the 16 ordered pairs of the four encodings, an encoding with itself included. The
// directory is read to the end first and the conversions are opened afterwards, so visits follow
// the table's order, not the directory's.
int icvh_list(const char *module_dir,
              void (*visit)(const char *fromcode, const char *tocode, void *ctx), void *ctx) try {
    std::vector<std::pair<const char *, const char *>> pairs;
    for (const auto &from : known_encodings) {
        for (const auto &to : known_encodings) {
            pairs.emplace_back(from.canonical, to.canonical);
        }
    }
    std::vector<bool> present(pairs.size(), false);
    DIR *dir = opendir(directory_or_default(module_dir));
    if (dir == nullptr) return -1;
    while (const dirent *entry = readdir(dir)) {
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (module_file(pairs[i].first, pairs[i].second) == entry->d_name) present[i] = true;
        }
    }
    closedir(dir);
    // A file of the right name is offered only when the conversion opens.
    int count = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (!present[i]) continue;
        const icvh_t cd = icvh_open_in(module_dir, pairs[i].second, pairs[i].first, 0);
        if (!is_open_handle(cd)) continue;
        // Closed before the visit, and no lock is held by then, so the callback may open
        // conversions itself.
        icvh_close(cd);
        ++count;
        if (visit != nullptr) visit(pairs[i].first, pairs[i].second, ctx);
    }
    // Opens that failed along the way have set errno, though the listing as a whole succeeded.
    errno = 0;
    return count;
} catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
}

}  // extern "C"
