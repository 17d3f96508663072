// The one way the project's loaders bring a module file into the process:
// the host library and the bridge both check a candidate here before the
// system's loader maps it, and load the very file they checked.
#ifndef ICV_MODULE_FILE_H
#define ICV_MODULE_FILE_H

#include <cstddef>

namespace icv_module_file {

// Where the words go when a candidate is refused or cannot load: a fixed
// buffer of the caller's, so that even running out of memory can be told.
struct message {
    char *text;
    std::size_t size;
};

// A module file loaded by the loader, and the name it was loaded under.
struct loaded_file {
    void *handle = nullptr;
    int fd = -1;  // open while the loader knows the name /proc/self/fd/<fd>
    char name[32] = {};
};

// Takes fd, a candidate opened without blocking (it may be a FIFO), checks
// that it is a regular file and a whole ELF shared object of this process's
// kind (a truncated one would fault inside the loader), and loads that same
// file with dlopen_flags. The descriptor is closed or kept by the result.
// A null handle, with the reason in `why`, when it is refused.
loaded_file load_open_file(int fd, const char *path, int dlopen_flags, message why);

// The checks alone, loading nothing: whether load_open_file would go on to
// load fd (false, with the reason in `why`, when it refuses it). The
// descriptor stays open.
bool check_open_file(int fd, const char *path, message why);

// Opens the candidate at path, then as above.
loaded_file load_file(const char *path, int dlopen_flags, message why);

// Gives back a loaded file that is not a usable module. Its descriptor is
// closed only once the loader has let go of its name (a file the process
// already held, say, keeps the extra name).
void release(const loaded_file &file);

// Sets the reason as printf would.
__attribute__((format(printf, 2, 3))) void say(message why, const char *format, ...);

}  // namespace icv_module_file

#endif
