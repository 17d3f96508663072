// Checking a module file before the system's loader maps it, and loading the
// file that was checked.
#include "module_file.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace icv_module_file {
namespace {

// The ELF header of the object this file is built into, as it is mapped: its
// class, byte order and machine are this process's, which a module must share.
const ElfW(Ehdr) * own_elf_header() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&own_elf_header), &info) == 0) return nullptr;
    const auto *header = static_cast<const ElfW(Ehdr) *>(info.dli_fbase);
    if (header == nullptr || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0) return nullptr;
    return header;
}

constexpr int own_class = sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr int bits_of(int elf_class) { return elf_class == ELFCLASS64 ? 64 : 32; }

bool read_exactly(int fd, void *buffer, std::size_t length, off_t offset) {
    auto *bytes = static_cast<char *>(buffer);
    while (length > 0) {
        const ssize_t n = pread(fd, bytes, length, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// An ELF shared object of this process's class, byte order and machine.
bool check_elf_identity(const ElfW(Ehdr) & header, const char *path, message why) {
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        say(why, "%s: not an ELF shared object", path);
        return false;
    }
    if (header.e_ident[EI_CLASS] != own_class) {
        say(why, "%s: wrong ELF class: not a %d-bit module", path, bits_of(own_class));
        return false;
    }
    const ElfW(Ehdr) *own = own_elf_header();
    if (own != nullptr &&
        (header.e_ident[EI_DATA] != own->e_ident[EI_DATA] || header.e_machine != own->e_machine)) {
        say(why, "%s: built for another machine (ELF machine %u, this process %u)", path,
            static_cast<unsigned>(header.e_machine), static_cast<unsigned>(own->e_machine));
        return false;
    }
    if (header.e_type != ET_DYN || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        header.e_phnum == 0 || header.e_phnum == PN_XNUM) {
        say(why, "%s: not an ELF shared object", path);
        return false;
    }
    return true;
}

// The end of count bytes at offset, or the largest value when that lies
// beyond what 64 bits hold: a header's offset and size are the file's
// claims, and an end that wrapped around would pass for one inside the file.
std::uint64_t end_of(std::uint64_t offset, std::uint64_t count) {
    std::uint64_t end = 0;
    return __builtin_add_overflow(offset, count, &end) ? UINT64_MAX : end;
}

// The program headers say what the loader will map; a file shorter than that
// (a partial install) would fault inside dlopen when the mapping is touched.
bool check_elf_extent(int fd, const ElfW(Ehdr) & header, const char *path, off_t size,
                      message why) {
    const auto file_size = static_cast<std::uint64_t>(size);
    const std::uint64_t table_end =
        end_of(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr)));
    if (table_end > file_size) {
        say(why, "%s: truncated: the file has %lld bytes, its program headers end at byte %llu",
            path, static_cast<long long>(size), static_cast<unsigned long long>(table_end));
        return false;
    }
    // A block of headers a read: a module has about a dozen, so one read
    // takes them all.
    constexpr unsigned block_size = 16;
    ElfW(Phdr) block[block_size];
    for (unsigned first = 0; first < header.e_phnum; first += block_size) {
        const unsigned count = std::min<unsigned>(header.e_phnum - first, block_size);
        const auto at = static_cast<off_t>(header.e_phoff + first * sizeof block[0]);
        if (!read_exactly(fd, block, count * sizeof block[0], at)) {
            say(why, "%s: cannot read its program headers", path);
            return false;
        }
        for (unsigned i = 0; i < count; ++i) {
            const std::uint64_t segment_end = end_of(block[i].p_offset, block[i].p_filesz);
            if (block[i].p_type == PT_LOAD && segment_end > file_size) {
                say(why, "%s: truncated: the file has %lld bytes, its segments need %llu", path,
                    static_cast<long long>(size), static_cast<unsigned long long>(segment_end));
                return false;
            }
        }
    }
    return true;
}

bool check_elf_file(int fd, const char *path, off_t size, message why) {
    ElfW(Ehdr) header{};
    if (size < static_cast<off_t>(sizeof header) || !read_exactly(fd, &header, sizeof header, 0)) {
        say(why, "%s: not an ELF shared object", path);
        return false;
    }
    return check_elf_identity(header, path, why) && check_elf_extent(fd, header, path, size, why);
}

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Loads the very file that was checked: through /proc/self/fd when there is
// one, else by its path once the path is seen to still name that file. The
// loader matches a new name against the names of what it holds before it
// looks at files, so a descriptor stays open as long as its /proc name may
// stand for a loaded module: another file can then never be given that name.
loaded_file load_checked(int fd, const struct stat &checked, const char *path, int dlopen_flags,
                         message why) {
    loaded_file file;
    std::snprintf(file.name, sizeof file.name, "/proc/self/fd/%d", fd);
    struct stat seen {};
    const bool through_fd = stat(file.name, &seen) == 0 && same_file(seen, checked);
    if (!through_fd) {
        std::snprintf(file.name, sizeof file.name, "%s", "");
        if (stat(path, &seen) != 0 || !same_file(seen, checked)) {
            say(why, "%s: replaced while it was being checked", path);
            close(fd);
            return file;
        }
    }
    file.handle = dlopen(through_fd ? file.name : path, dlopen_flags);
    if (file.handle == nullptr) {
        const char *reason = dlerror();
        say(why, "%s: cannot load: %s", path, reason != nullptr ? reason : "unknown reason");
    }
    if (file.handle != nullptr && through_fd) {
        file.fd = fd;
    } else {
        close(fd);
    }
    return file;
}

// The checks of load_open_file, with what fstat says of the file in st.
bool check_candidate(int fd, const char *path, struct stat *st, message why) {
    if (fstat(fd, st) != 0) {
        say(why, "%s: %s", path, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st->st_mode)) {
        say(why, "%s: not a regular file", path);
        return false;
    }
    return check_elf_file(fd, path, st->st_size, why);
}

}  // namespace

void say(message why, const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(why.text, why.size, format, args);
    va_end(args);
}

bool check_open_file(int fd, const char *path, message why) {
    struct stat st {};
    return check_candidate(fd, path, &st, why);
}

loaded_file load_open_file(int fd, const char *path, int dlopen_flags, message why) {
    struct stat st {};
    if (check_candidate(fd, path, &st, why)) return load_checked(fd, st, path, dlopen_flags, why);
    close(fd);
    return {};
}

// Opened once, without blocking (it may be a FIFO), and loaded through that
// same open file.
loaded_file load_file(const char *path, int dlopen_flags, message why) {
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        say(why, "%s: %s", path, std::strerror(errno));
        return {};
    }
    return load_open_file(fd, path, dlopen_flags, why);
}

void release(const loaded_file &file) {
    dlclose(file.handle);
    if (file.fd < 0) return;
    if (void *still = dlopen(file.name, RTLD_NOW | RTLD_NOLOAD)) {
        dlclose(still);
        return;
    }
    close(file.fd);
}

}  // namespace icv_module_file
