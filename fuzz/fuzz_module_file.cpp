// The host's checks of a candidate module file, over arbitrary bytes: the
// input is the whole file. The checks refuse it with a reason, or pass it;
// a file they pass must be an ELF shared object of this process's kind whose
// program headers and loaded segments lie within the file, which is held
// against a reading of the ELF header here. Nothing is ever loaded: a file
// the checks pass would run its constructors inside the loader.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "module_file.h"

namespace {

constexpr const char *CANDIDATE = "candidate";

// The ELF header of this program's own file, which a module must match in
// class, byte order and machine.
const ElfW(Ehdr) & own_header() {
    static const ElfW(Ehdr) header = [] {
        ElfW(Ehdr) h{};
        const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) std::abort();
        close(fd);
        return h;
    }();
    return header;
}

// Whether count bytes at offset lie within a file of size bytes.
bool within(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    return offset <= size && count <= size - offset;
}

// What the checks must find of a file they pass, read here on its own.
std::string why_not_loadable(std::string_view file) {
    ElfW(Ehdr) header{};
    if (file.size() < sizeof header) return "shorter than an ELF header";
    std::memcpy(&header, file.data(), sizeof header);
    const ElfW(Ehdr) &own = own_header();
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "no ELF magic";
    if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS]) return "another ELF class";
    if (header.e_ident[EI_DATA] != own.e_ident[EI_DATA]) return "another byte order";
    if (header.e_machine != own.e_machine) return "another machine";
    if (header.e_type != ET_DYN) return "not a shared object";
    if (header.e_phentsize != sizeof(ElfW(Phdr))) return "program headers of another size";
    if (header.e_phnum == 0 || header.e_phnum == PN_XNUM) return "no program header count";
    const std::uint64_t table = std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
    if (!within(header.e_phoff, table, file.size())) return "program headers beyond the file";
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        std::memcpy(&segment, file.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD && !within(segment.p_offset, segment.p_filesz, file.size())) {
            return "segment " + std::to_string(i) + " beyond the file";
        }
    }
    return {};
}

// One file the whole run long, its contents replaced by each input.
int candidate_fd() {
    static const int fd = memfd_create(CANDIDATE, MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return fd;
}

void hold(int fd, std::string_view bytes) {
    if (ftruncate(fd, 0) != 0) std::abort();
    if (!bytes.empty() &&
        pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view file(reinterpret_cast<const char *>(data), size);
    const int fd = candidate_fd();
    hold(fd, file);
    char reason[256] = {};
    const bool passed = icv_module_file::check_open_file(fd, CANDIDATE, {reason, sizeof reason});
    const std::string detail = "file [" + icv_test::to_hex(file.substr(0, 256)) + "] of " +
                               std::to_string(size) + " bytes, reason \"" + reason + "\"";
    if (passed) {
        const std::string not_loadable = why_not_loadable(file);
        FUZZ_CHECK(not_loadable.empty(), "passed, yet " + not_loadable + ": " + detail);
        return 0;
    }
    const std::string prefix = std::string(CANDIDATE) + ": ";
    FUZZ_CHECK(std::string_view(reason).substr(0, prefix.size()) == prefix &&
                   std::strlen(reason) > prefix.size(),
               "refused without a reason: " + detail);
    FUZZ_CHECK(!why_not_loadable(file).empty(), "refused a loadable file: " + detail);
    // A file the checks refuse, the loader refuses the same way, loading
    // nothing and closing the descriptor it was given.
    char load_reason[256] = {};
    const icv_module_file::loaded_file loaded = icv_module_file::load_open_file(
        dup(fd), CANDIDATE, RTLD_NOW | RTLD_LOCAL, {load_reason, sizeof load_reason});
    FUZZ_CHECK(loaded.handle == nullptr && loaded.fd < 0, "loaded a refused file: " + detail);
    FUZZ_CHECK(std::strcmp(reason, load_reason) == 0,
               "loading says \"" + std::string(load_reason) + "\": " + detail);
    return 0;
}
