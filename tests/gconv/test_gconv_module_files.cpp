// Which module files the bridge runs: a copy of the bridge in a tree of its
// own loads a module from iconv/ beside its folder only when the prefix, the
// modules' folder and the file are owned by root or the bridge's owner and
// writable by nobody else, and a broken file (truncated, a FIFO) makes
// iconv_open fail, never the program.
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "client.h"
#include "framework.h"

namespace gconv_test {
namespace {

namespace fs = std::filesystem;

// prefix/gconv/ (the bridge and its gconv-modules) and prefix/iconv/, in a
// private temporary folder of the test's own.
struct tree {
    fs::path root;
    fs::path prefix;
    fs::path modules;
    fs::path module;

    tree() {
        std::string pattern = (fs::temp_directory_path() / "icv-bridge-XXXXXX").string();
        root = mkdtemp(pattern.data()) != nullptr ? fs::path(pattern) : fs::path();
        prefix = root / "prefix";
        modules = prefix / "iconv";
        module = modules / "GB2312%UTF-8.so";
        for (const fs::path &folder : {prefix, prefix / "gconv", modules}) {
            fs::create_directory(folder);
            chmod(folder.c_str(), 0755);
        }
        const fs::path bridge = ICV_GCONV_BRIDGE;
        fs::copy_file(bridge, prefix / "gconv" / bridge.filename());
        fs::copy_file(fs::path(ICV_GCONV_DIR) / "gconv-modules",
                      prefix / "gconv" / "gconv-modules");
    }
    tree(const tree &) = delete;
    tree &operator=(const tree &) = delete;
    ~tree() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    void put_module(const fs::path &from) const {
        fs::copy_file(from, module);
        chmod(module.c_str(), 0755);
    }

    // The client converting through the copy; it ends with 3 when
    // iconv_open fails.
    run_result convert() const {
        return run_client({"join", "forward", "1"},
                          {"GCONV_PATH=" + (prefix / "gconv").string(),
                           "ICV_PLANTED_MARK=" + (root / "mark").string()});
    }
    bool planted_module_ran() const { return fs::exists(root / "mark"); }
};

struct layout_case {
    const char *name;
    bool needs_root;  // to give a file to another user
    std::function<void(const tree &)> arrange;
};

void set_mode(const fs::path &path, mode_t mode) { ASSERT_EQ(chmod(path.c_str(), mode), 0); }

const layout_case refused_layouts[] = {
    {"a prefix folder everybody may write", false, [](const tree &t) { set_mode(t.prefix, 0777); }},
    {"a sticky prefix folder everybody may write", false,
     [](const tree &t) { set_mode(t.prefix, 01777); }},
    {"a prefix folder its group may write", false, [](const tree &t) { set_mode(t.prefix, 0775); }},
    {"a modules' folder everybody may write", false,
     [](const tree &t) { set_mode(t.modules, 0777); }},
    {"a module file its group may write", false, [](const tree &t) { set_mode(t.module, 0775); }},
    {"a module file of another user", true,
     [](const tree &t) { ASSERT_EQ(chown(t.module.c_str(), 65534, 65534), 0); }},
    {"a modules' folder of another user", true,
     [](const tree &t) { ASSERT_EQ(chown(t.modules.c_str(), 65534, 65534), 0); }},
    {"a modules' folder that is a link to one elsewhere", false,
     [](const tree &t) {
         fs::rename(t.modules, t.root / "elsewhere");
         fs::create_directory_symlink(t.root / "elsewhere", t.modules);
     }},
};

// The planted file runs when its way is trusted (so the mark shows it), and
// never when any part of the way may be written by others.
TEST(GconvModuleFiles, APlantedModuleRunsOnlyFromAFolderNobodyElseMayWrite) {
    {
        const tree t;
        t.put_module(ICV_PLANTED_MODULE);
        EXPECT_EQ(describe(t.convert().status), "exit status 3") << "no entry points";
        ASSERT_TRUE(t.planted_module_ran()) << "the copied tree does not load its modules";
    }
    for (const layout_case &c : refused_layouts) {
        if (c.needs_root && geteuid() != 0) {
            std::cout << "not checked without root, which can give a file away: " << c.name << '\n';
            continue;
        }
        const tree t;
        t.put_module(ICV_PLANTED_MODULE);
        c.arrange(t);
        EXPECT_EQ(describe(t.convert().status), "exit status 3") << c.name;
        EXPECT_FALSE(t.planted_module_ran()) << c.name;
    }
}

// The same checks leave a moved tree whose way is sound converting.
TEST(GconvModuleFiles, ACopiedTreeConvertsWithTheModuleBesideIt) {
    const tree t;
    t.put_module(fs::path(ICV_GCONV_DIR) / ".." / "iconv" / "GB2312%UTF-8.so");
    const run_result r = t.convert();
    EXPECT_EQ(describe(r.status), "exit status 0") << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - 4), "end\n");
}

// Where the segments that the loader maps end in the file: a file cut short
// of that is one the loader would fault on.
std::size_t mapped_end(const fs::path &module) {
    std::ifstream in(module, std::ios::binary);
    ElfW(Ehdr) header{};
    in.read(reinterpret_cast<char *>(&header), sizeof header);
    std::size_t end = 0;
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        ElfW(Phdr) segment{};
        in.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
        in.read(reinterpret_cast<char *>(&segment), sizeof segment);
        if (segment.p_type == PT_LOAD)
            end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
    }
    return end;
}

TEST(GconvModuleFiles, ATruncatedModuleOrAFifoMakesIconvOpenFail) {
    const fs::path whole = fs::path(ICV_GCONV_DIR) / ".." / "iconv" / "GB2312%UTF-8.so";
    const std::size_t end = mapped_end(whole);
    ASSERT_GT(end, 8192u);
    for (const std::size_t kept :
         {end - 1, end / 2, std::size_t{4096}, std::size_t{64}, std::size_t{0}}) {
        const tree t;
        t.put_module(whole);
        fs::resize_file(t.module, kept);
        EXPECT_EQ(describe(t.convert().status), "exit status 3")
            << kept << " bytes, the mapped segments end at " << end;
    }
    const tree t;
    ASSERT_EQ(mkfifo(t.module.c_str(), 0644), 0);
    EXPECT_EQ(describe(t.convert().status), "exit status 3") << "a FIFO";
}

}  // namespace
}  // namespace gconv_test
