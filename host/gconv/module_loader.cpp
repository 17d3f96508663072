// Loading the project's modules from iconv/ beside the bridge's folder.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "module_file.h"
#include "module_pool.h"

namespace icv_gconv {
namespace {

// Why a module file is trusted. The framework opens only files in the
// folders that GCONV_PATH names, and a user names only the bridge's own
// folder there. The modules lie in iconv/ beside that folder (lib/gconv/
// finds lib/iconv/, in the build tree and in an installed prefix alike, so
// the tree may be moved), a place nobody named: if another user could write
// there, that user's code would run in every program that converts, root's
// included. So a module is loaded only when the prefix folder (the parent
// of the bridge's folder), its iconv/ folder and the module file are each
// owned by root or by the owner of the bridge file and writable by nobody
// else, and none of the last two is a symbolic link. They are opened one
// inside the other and checked through the open descriptors, and the loader
// is handed the very file that was checked. The folders above the prefix
// are the user's choice as much as the bridge's folder is, so a tree under
// a private folder in a shared temporary one still loads.
bool trusted(const struct stat &st, uid_t bridge_owner, const std::string &path,
             icv_module_file::message why) {
    if (st.st_uid != 0 && st.st_uid != bridge_owner) {
        icv_module_file::say(why, "%s: owned by uid %u, neither root nor the bridge's owner",
                             path.c_str(), static_cast<unsigned>(st.st_uid));
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        icv_module_file::say(why, "%s: writable by others", path.c_str());
        return false;
    }
    return true;
}

// Opens name in the folder `at` and keeps it only when it may be trusted.
// Closes `at`.
int open_trusted(int at, const char *name, int flags, uid_t bridge_owner, const std::string &path,
                 icv_module_file::message why) {
    const int fd = openat(at, name, flags | O_CLOEXEC);
    close(at);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) {
        icv_module_file::say(why, "%s: %s", path.c_str(), std::strerror(errno));
    } else if (trusted(st, bridge_owner, path, why)) {
        return fd;
    }
    if (fd >= 0) close(fd);
    return -1;
}

// The module file, open, when the way to it may be trusted; -1 otherwise.
int open_module(const char *file_name, std::string &path, icv_module_file::message why) {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void *>(&open_module), &self) == 0 || self.dli_fname == nullptr)
        return -1;
    const std::string bridge = self.dli_fname;
    const std::size_t slash = bridge.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : bridge.substr(0, slash);
    struct stat bridge_st {};
    if (stat(bridge.c_str(), &bridge_st) != 0) return -1;
    const int own = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return -1;
    path = folder + "/..";
    const int prefix = open_trusted(own, "..", O_RDONLY | O_DIRECTORY, bridge_st.st_uid, path, why);
    if (prefix < 0) return -1;
    path += "/iconv";
    const int modules = open_trusted(prefix, "iconv", O_RDONLY | O_DIRECTORY | O_NOFOLLOW,
                                     bridge_st.st_uid, path, why);
    if (modules < 0) return -1;
    path = path + "/" + file_name;
    return open_trusted(modules, file_name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY,
                        bridge_st.st_uid, path, why);
}

template <typename F>
bool find_symbol(void *library, const char *name, F &fn) {
    fn = reinterpret_cast<F>(dlsym(library, name));
    return fn != nullptr;
}

bool find_entry_points(void *library, module_entry_points &entry) {
    return find_symbol(library, "_icv_open", entry.open) &&
           find_symbol(library, "_icv_iconv", entry.iconv) &&
           find_symbol(library, "_icv_close", entry.close) &&
           find_symbol(library, "_icv_iconvctl", entry.iconvctl);
}

}  // namespace

// Through the checks every loader of the project applies before the system's
// loader maps a file (module_file.h). Pinned, as the bridge itself is: code
// of the module may be running on another thread whenever the process ends.
bool load_module(module_pool &pool) {
    const icv_module_file::message why{pool.refusal, sizeof pool.refusal};
    std::string path;
    const int fd = open_module(pool.file_name, path, why);
    if (fd < 0) return false;
    const icv_module_file::loaded_file file = icv_module_file::load_open_file(
        fd, path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE, why);
    if (file.handle == nullptr) return false;
    if (!find_entry_points(file.handle, pool.entry)) {
        icv_module_file::say(why, "%s: not a module the bridge can use", path.c_str());
        icv_module_file::release(file);
        return false;
    }
    pool.library = file.handle;
    return true;
}

}  // namespace icv_gconv
