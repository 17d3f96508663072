// The host layer through its public header: names, module lookup and loading,
// and the handle checks. Nothing here needs a working engine.
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "icvhost.h"

namespace {

const icvh_t failed = reinterpret_cast<icvh_t>(-1);

// Resolves links and dot parts, so that two spellings of one directory compare equal.
std::string real_path(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? resolved : "";
}

std::string fake_dir(const char *variant) {
    return std::string(ICV_FAKE_MODULES_DIR) + "/" + variant;
}

TEST(HostNames, AliasesAreCaseInsensitive) {
    const std::pair<const char *, const char *> cases[] = {
        {"GB2312", "GB2312"}, {"gb2312", "GB2312"},     {"EUC-CN", "GB2312"},
        {"euccn", "GB2312"},  {"GB_2312-80", "GB2312"}, {"Euc_Cn", "GB2312"},
        {"UTF-8", "UTF-8"},   {"utf-8", "UTF-8"},       {"UTF8", "UTF-8"},
        {"GBK", "GBK"},       {"gbk", "GBK"},           {"CP936", "GBK"},
        {"cp936", "GBK"},     {"GB18030", "GB18030"},   {"gb18030", "GB18030"},
    };
    for (const auto &[name, canonical] : cases) {
        ASSERT_NE(icvh_canonical_name(name), nullptr) << name;
        EXPECT_STREQ(icvh_canonical_name(name), canonical) << name;
    }
}

// Every known name, each canonical name first and then its aliases.
TEST(HostNames, KnownNamesAreListedInOrder) {
    std::vector<std::string> names;
    for (std::size_t i = 0; icvh_known_name(i) != nullptr; ++i)
        names.emplace_back(icvh_known_name(i));
    EXPECT_EQ(names,
              (std::vector<std::string>{"GB2312", "EUC-CN", "EUCCN", "EUC_CN", "GB_2312-80",
                                        "CSGB2312", "UTF-8", "UTF8", "GBK", "CP936", "GB18030"}));
    // The largest index must count as past the end and not wrap round to an entry.
    EXPECT_EQ(icvh_known_name(static_cast<std::size_t>(-1)), nullptr);
}

TEST(HostNames, UnknownNamesAndPathsAreRefused) {
    // Near misses, such as a trailing space or one digit too many, stand beside names that would
    // change the path or the pair if they were put into a file name: slashes, dots and the % that
    // separates source from target.
    for (const char *name : {"", "LATIN1", "GB2312 ", "UTF-8/", "../UTF-8", "GB2312%UTF-8",
                             "/tmp/x", "..", "UTF-16", "GB23120"}) {
        EXPECT_EQ(icvh_canonical_name(name), nullptr) << name;
        errno = 0;
        EXPECT_EQ(icvh_open("UTF-8", name), failed) << name;
        EXPECT_EQ(errno, EINVAL) << name;
        errno = 0;
        // The same name as the target this time, so both arguments are shown to be checked.
        EXPECT_EQ(icvh_open_in(fake_dir("good").c_str(), name, "GB2312", 0), failed) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    EXPECT_EQ(icvh_canonical_name(nullptr), nullptr);
}

TEST(HostModules, DefaultDirectoryIsTheBuiltModulesDirectory) {
    const std::string module_path = ICV_MODULE_PATH;
    const std::string module_dir = module_path.substr(0, module_path.rfind('/'));
    EXPECT_EQ(real_path(icvh_default_module_dir()), real_path(module_dir));
}

TEST(HostModules, CallerNamedDirectoryOverridesTheDefault) {
    // EUC-CN is an alias, so the file looked up is GB2312%UTF-8.so.
    const icvh_t cd = icvh_open_in(fake_dir("good").c_str(), "UTF-8", "EUC-CN", 0);
    ASSERT_NE(cd, failed);
    // The stand-in copies bytes, which the real module would not do for B0 A1.
    char input[] = "\xB0\xA1";
    char output[8] = {};
    char *in = input;
    char *out = output;
    size_t in_left = 2;
    size_t out_left = sizeof output;
    EXPECT_EQ(icvh_iconv(cd, &in, &in_left, &out, &out_left), 0u);
    // The call moves out past what it wrote, so the range from output to out is the result, here
    // two bytes.
    EXPECT_EQ(std::string(output, out), "\xB0\xA1");
    EXPECT_EQ(icvh_close(cd), 0);
}

TEST(HostModules, UnusableModulesAndMissingPairsFailWithEinval) {
    // Each inner pair is target, then source: GB2312 with UTF-8 asks for UTF-8%GB2312.so.
    const std::pair<std::string, std::pair<const char *, const char *>> cases[] = {
        {fake_dir("version2"), {"UTF-8", "GB2312"}}, {fake_dir("no_ctl"), {"UTF-8", "GB2312"}},
        {fake_dir("good"), {"GB2312", "UTF-8"}},  // no UTF-8%GB2312.so there
        {fake_dir("good"), {"UTF-8", "UTF-8"}},      {fake_dir("missing"), {"UTF-8", "GB2312"}},
    };
    for (const auto &[dir, pair] : cases) {
        errno = 0;
        EXPECT_EQ(icvh_open_in(dir.c_str(), pair.first, pair.second, 0), failed) << dir;
        EXPECT_EQ(errno, EINVAL) << dir;
    }
}

TEST(HostHandles, BadHandlesAreRefused) {
    char byte = 'A';
    char *in = &byte;
    size_t left = 1;
    int value = 0;
    // The second value is what a caller holds after a failed open. The other arguments are all
    // non-null, so EBADF can come only from the handle check.
    for (const icvh_t cd : {static_cast<icvh_t>(nullptr), failed}) {
        errno = 0;
        EXPECT_EQ(icvh_close(cd), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(icvh_iconv(cd, &in, &left, &in, &left), static_cast<size_t>(-1));
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(icvh_iconvctl(cd, ICVH_CTL_GET_FLAGS, &value), -1);
        EXPECT_EQ(errno, EBADF);
        errno = 0;
        EXPECT_EQ(icvh_iconvstr(cd, &byte, &left, &byte, &left, 0), static_cast<size_t>(-1));
        EXPECT_EQ(errno, EBADF);
    }
}

TEST(HostHandles, NullArgumentsAreRefusedBeforeTheModuleSeesThem) {
    const icvh_t cd = icvh_open_in(fake_dir("good").c_str(), "UTF-8", "GB2312", 0);
    ASSERT_NE(cd, failed);
    errno = 0;
    EXPECT_EQ(icvh_iconvctl(cd, ICVH_CTL_GET_FLAGS, nullptr), -1);
    EXPECT_EQ(errno, EINVAL);

    char input[] = "A";
    char output[4];
    char *in = input;
    char *out = output;
    char *no_output = nullptr;
    size_t in_left = 1;
    size_t out_left = sizeof output;
    struct arguments {
        char **inbuf;
        size_t *inbytesleft;
        char **outbuf;
        size_t *outbytesleft;
    };
    // In order, the rows lack the input count, the output pointer, the output area and the output
    // count; the last is a flush that names an output buffer but no count for it.
    for (const arguments &a :
         {arguments{&in, nullptr, &out, &out_left}, arguments{&in, &in_left, nullptr, &out_left},
          arguments{&in, &in_left, &no_output, &out_left}, arguments{&in, &in_left, &out, nullptr},
          arguments{nullptr, nullptr, &out, nullptr}}) {
        errno = 0;
        EXPECT_EQ(icvh_iconv(cd, a.inbuf, a.inbytesleft, a.outbuf, a.outbytesleft),
                  static_cast<size_t>(-1));
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(in, input);
    // With everything null the call is a plain flush, which is valid and returns 0.
    EXPECT_EQ(icvh_iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(icvh_close(cd), 0);
}

// ctx must point to a vector of strings; the source comes first, giving entries such as
// GB2312>UTF-8.
void collect(const char *from, const char *to, void *ctx) {
    static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(from) + ">" + to);
}

// A scratch directory, removed with what it holds.
struct scratch_dir {
    std::string path;
    // mkdtemp fills in the X characters in place, so the template must be a writable array. On
    // failure path stays empty, which a test can assert on.
    scratch_dir() {
        char dir_template[] = "/tmp/icvhost-XXXXXX";
        if (mkdtemp(dir_template) != nullptr) path = dir_template;
    }
    // Removal is recursive because tests leave files, directories and FIFOs behind. A copy of this
    // struct would remove the directory a second time, so keep one owner.
    ~scratch_dir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the content is written out before
// the host looks at the file.
void write_file(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

const std::string fake_good_module = fake_dir("good") + "/GB2312%UTF-8.so";

TEST(HostList, OffersOnlyPairsOfKnownEncodings) {
    const scratch_dir dir;
    ASSERT_FALSE(dir.path.empty());
    const std::string module = read_file(fake_good_module);
    // All five files hold the same loadable module, so the name alone decides: an unknown
    // encoding, lower-case names and a further suffix are left out, and two pairs remain.
    for (const char *file : {"GB2312%UTF-8.so", "UTF-8%GB2312.so", "EVIL%UTF-8.so",
                             "gb2312%utf-8.so", "GB2312%UTF-8.so.bak"}) {
        write_file(dir.file(file), module);
    }
    write_file(dir.file("README"), "x");
    std::vector<std::string> pairs;
    EXPECT_EQ(icvh_list(dir.path.c_str(), collect, &pairs), 2);
    EXPECT_EQ(pairs, (std::vector<std::string>{"GB2312>UTF-8", "UTF-8>GB2312"}));

    errno = 0;
    // A directory that cannot be found gives -1, unlike one without usable modules, which gives 0.
    EXPECT_EQ(icvh_list(fake_dir("missing").c_str(), collect, &pairs), -1);
    EXPECT_EQ(errno, ENOENT);
}

// A file of a module's name that does not open is not offered: the listing
// promises only conversions that open.
TEST(HostList, OffersOnlyWhatOpens) {
    for (const char *variant : {"version2", "no_ctl", "open_fails"}) {
        std::vector<std::string> pairs;
        EXPECT_EQ(icvh_list(fake_dir(variant).c_str(), collect, &pairs), 0) << variant;
        EXPECT_TRUE(pairs.empty()) << variant;
    }
    const scratch_dir dir;
    write_file(dir.file("GB2312%UTF-8.so"), "not a module\n");
    write_file(dir.file("UTF-8%GB2312.so"), "");
    // This name and the next are built from known encodings, so only the kind of file can rule
    // them out.
    ASSERT_EQ(mkdir(dir.file("UTF-8%UTF-8.so").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.file("GB2312%GB2312.so").c_str(), 0600), 0);
    std::vector<std::string> pairs;
    alarm(30);  // a FIFO must never block the listing
    EXPECT_EQ(icvh_list(dir.path.c_str(), collect, &pairs), 0);
    // Cancels the timer; left running, its signal would end the process during a later test.
    alarm(0);
    EXPECT_TRUE(pairs.empty());
}

// One damaged module file; reason is only the start of the expected text, since byte counts may
// follow it.
struct refused_case {
    const char *name;
    std::string content;  // what GB2312%UTF-8.so holds
    const char *reason;   // in icvh_open_error, after the file's path
};

// The real module, cut or patched in its ELF header.
std::string module_bytes() { return read_file(ICV_MODULE_PATH); }

// Takes the bytes by value, so the caller's copy stays whole for the next case.
std::string patched(std::string bytes, std::size_t at, char value) {
    bytes[at] = value;
    return bytes;
}

// Overwrites eight bytes in the machine's own byte order, the width of the offset and size fields
// in a 64-bit ELF file.
std::string patched_word(std::string bytes, std::size_t at, std::uint64_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
    return bytes;
}

std::vector<refused_case> refused_cases() {
    const std::string module = module_bytes();
    // Each early case spoils one thing. In a 64-bit file, 64 bytes are exactly the ELF header, so
    // the program headers are missing. Byte 4 is the class, 1 for 32-bit and 2 for 64-bit, and is
    // set to the other one. Bytes 18 and 19 are the machine: 0x7f in both gives 0x7f7f, 32639, in
    // either byte order.
    std::vector<refused_case> cases = {
        {"empty file", "", ": not an ELF shared object"},
        {"text file", "#!/bin/sh\necho hello\n", ": not an ELF shared object"},
        {"header only", module.substr(0, 64),
         ": truncated: the file has 64 bytes, its program headers end at byte "},
        {"wrong class", patched(module, 4, sizeof(void *) == 8 ? 1 : 2),
         ": wrong ELF class: not a "},
        {"wrong machine", patched(patched(module, 18, 0x7f), 19, 0x7f),
         ": built for another machine (ELF machine 32639"},
    };
    // A partial install: cut at many points short of the end of what the
    // loader maps, each refused before loading.
    std::size_t mapped_end = 0;
    ElfW(Ehdr) header;
    // Copied out rather than cast, because the string's bytes need not be aligned for the struct.
    std::memcpy(&header, module.data(), sizeof header);
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment;
        std::memcpy(&segment, module.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        // Only PT_LOAD segments are mapped, so the furthest of their ends is the least length a
        // loadable file can have.
        if (segment.p_type == PT_LOAD) {
            mapped_end = std::max<std::size_t>(mapped_end, segment.p_offset + segment.p_filesz);
        }
    }
    // With mapped_end at 23000 the step is 1000 and the cuts fall at 1000, 2000 and so on to
    // 22000. An end too small for a step above zero is also below the first cut, so the loop
    // cannot hang.
    for (std::size_t cut = 1000; cut < mapped_end; cut += mapped_end / 23) {
        cases.push_back({"truncated", module.substr(0, cut), ": truncated: "});
    }
    // Offsets and sizes whose sum wraps around 64 bits to a small end.
    if constexpr (sizeof(void *) == 8) {
        // This is 2^64 - 8. Adding one 56-byte program header wraps to 48, which a check of the
        // plain sum would take for an end inside the file.
        const std::uint64_t near_top = ~std::uint64_t{0} - 7;
        cases.push_back({"program headers past the top",
                         patched_word(module, offsetof(ElfW(Ehdr), e_phoff), near_top),
                         ": truncated: "});
        for (unsigned i = 0; i < header.e_phnum; ++i) {
            const std::size_t at = header.e_phoff + i * sizeof(ElfW(Phdr));
            ElfW(Phdr) segment;
            std::memcpy(&segment, module.data() + at, sizeof segment);
            // A segment at offset 0 cannot show the wrap, as its patched size would be 0. For
            // offset 0x1000 the size becomes 2^64 - 0x1000, and the sum is exactly 0.
            if (segment.p_type != PT_LOAD || segment.p_offset == 0) continue;
            cases.push_back({"segment past the top",
                             patched_word(module, at + offsetof(ElfW(Phdr), p_filesz),
                                          std::uint64_t{0} - segment.p_offset),
                             ": truncated: "});
            break;
        }
    }
    return cases;
}

TEST(HostModules, RefusesFilesThatAreNotLoadableModulesAndSaysWhy) {
    const scratch_dir scratch;
    int n = 0;
    for (const refused_case &c : refused_cases()) {
        // A directory of its own each time: the host loads a path only once.
        const std::string dir = scratch.file(std::to_string(++n));
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        const std::string file = dir + "/GB2312%UTF-8.so";
        write_file(file, c.content);
        errno = 0;
        EXPECT_EQ(icvh_open_in(dir.c_str(), "UTF-8", "GB2312", 0), failed) << c.name;
        EXPECT_EQ(errno, EINVAL) << c.name;
        const std::string reason = icvh_open_error();
        // rfind from position 0 tests for a prefix, so the text must begin with this file's path
        // and the reason.
        EXPECT_EQ(reason.rfind(file + c.reason, 0), 0u)
            << c.name << " (" << c.content.size() << " bytes): " << reason;
    }
}

TEST(HostModules, NeitherFifoNorDirectoryIsOpenedAsAModule) {
    const scratch_dir dir;
    const std::string file = dir.file("GB2312%UTF-8.so");
    for (const bool fifo : {true, false}) {
        // Both rounds use the same path, so the entry must be removed at the end of the first.
        ASSERT_EQ(fifo ? mkfifo(file.c_str(), 0600) : mkdir(file.c_str(), 0700), 0);
        alarm(30);  // opening a FIFO for reading blocks until a writer comes
        errno = 0;
        EXPECT_EQ(icvh_open_in(dir.path.c_str(), "UTF-8", "GB2312", 0), failed);
        alarm(0);
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(std::string(icvh_open_error()), file + ": not a regular file");
        ASSERT_EQ(fifo ? unlink(file.c_str()) : rmdir(file.c_str()), 0);
    }
}

TEST(HostModules, EveryFailedOpenSaysWhy) {
    const std::string module = "/GB2312%UTF-8.so";
    const std::pair<std::string, std::string> cases[] = {
        {fake_dir("missing"), "no module for GB2312 to UTF-8 in " + fake_dir("missing")},
        {fake_dir("version2"),
         fake_dir("version2") + module + ": module interface version 2, this host knows 1"},
        {fake_dir("no_ctl"), fake_dir("no_ctl") + module + ": lacks the entry point _icv_iconvctl"},
        // The module failed and left errno 0: no "Success" for a failure.
        {fake_dir("open_fails"),
         fake_dir("open_fails") + module +
             ": the module refused to open the conversion without a reason"},
    };
    for (const auto &[dir, reason] : cases) {
        errno = 0;
        EXPECT_EQ(icvh_open_in(dir.c_str(), "UTF-8", "GB2312", 0), failed) << dir;
        // The open_fails module leaves errno at 0, yet the caller must still see EINVAL.
        EXPECT_EQ(errno, EINVAL) << dir;
        EXPECT_EQ(std::string(icvh_open_error()), reason);
    }
    // The bad name is refused with a null directory too, and its reason replaces the one left by
    // the loop.
    EXPECT_EQ(icvh_open_in(nullptr, "UTF-8", "LATIN1", 0), failed);
    EXPECT_EQ(std::string(icvh_open_error()), "unknown encoding name");
}

// Converts in a single call with 16 bytes of room and returns what was written; the call's result
// is not looked at, so keep inputs short.
std::string convert_once(icvh_t cd, std::string input) {
    char output[16];
    char *in = input.data();
    char *out = output;
    size_t in_left = input.size();
    size_t out_left = sizeof output;
    icvh_iconv(cd, &in, &in_left, &out, &out_left);
    return std::string(output, out);
}

// Modules are loaded through the descriptor that was checked; two different
// modules loaded one after the other are two modules, not the first twice.
TEST(HostModules, EachModuleFileLoadsItsOwnCode) {
    const icvh_t fake = icvh_open_in(fake_dir("good").c_str(), "UTF-8", "GB2312", 0);
    ASSERT_NE(fake, failed);
    const std::string module_path = ICV_MODULE_PATH;
    const std::string real_dir = module_path.substr(0, module_path.rfind('/'));
    // The same pair is asked of another directory while the first handle is still open, so the two
    // results below differ only if each handle runs its own module.
    const icvh_t real = icvh_open_in(real_dir.c_str(), "UTF-8", "GB2312", 0);
    ASSERT_NE(real, failed) << icvh_open_error();
    EXPECT_EQ(convert_once(fake, "\xB0\xA1"), "\xB0\xA1");  // the stand-in copies
    EXPECT_EQ(convert_once(real, "\xB0\xA1"), "\xE5\x95\x8A");
    EXPECT_EQ(icvh_close(fake), 0);
    EXPECT_EQ(icvh_close(real), 0);
}

// Each thread reads the reason of its own last failure, whatever the others do.
TEST(HostModules, OpenFailureTextIsPerThread) {
    // Two directories that fail for different reasons, so a text shared between threads would show
    // the other one's path.
    const std::string dirs[] = {fake_dir("version2"), fake_dir("no_ctl")};
    std::vector<std::thread> threads;
    std::vector<int> mismatches(2, 0);
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = dirs[t];
            for (int i = 0; i < 2000; ++i) {
                icvh_open_in(own.c_str(), "UTF-8", "GB2312", 0);
                // The reason begins with the path of the refused file, so it must start with this
                // thread's directory and a slash.
                if (std::string(icvh_open_error()).rfind(own + "/", 0) != 0) ++mismatches[t];
            }
        });
    }
    for (auto &thread : threads) thread.join();
    EXPECT_EQ(mismatches, (std::vector<int>{0, 0}));
}

}  // namespace
