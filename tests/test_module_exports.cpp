// Each built module (GB2312%UTF-8.so and UTF-8%GB2312.so) exports exactly
// the same interface: the entry points, the engine routines, the EUC-CN
// converters, the version and the descriptors.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "generic_iconv.h"

namespace {

const std::set<std::string> expected_exports = {
    "_icv_open",      "_icv_open_attr",     "_icv_iconv",          "_icv_close",
    "_icv_iconvstr",  "_icv_iconvctl",      "_generic_iconv_open", "_generic_iconv_close",
    "_generic_iconv", "__mbtowc_euc_euccn", "__wctomb_euc_euccn",  "_lib_version",
    "gb2312_desc",    "utf8_desc"};

template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> defined_dynamic_symbols(const std::vector<char> &file) {
    Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    std::vector<Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), file.data() + eh.e_shoff, eh.e_shnum * sizeof(Shdr));
    std::set<std::string> names;
    for (const Shdr &sh : sections) {
        if (sh.sh_type != SHT_DYNSYM) continue;
        const char *strtab = file.data() + sections[sh.sh_link].sh_offset;
        for (size_t off = 0; off + sizeof(Sym) <= sh.sh_size; off += sizeof(Sym)) {
            Sym sym;
            std::memcpy(&sym, file.data() + sh.sh_offset + off, sizeof sym);
            const bool global = (sym.st_info >> 4) != STB_LOCAL;
            if (sym.st_shndx != SHN_UNDEF && global && sym.st_name != 0) {
                names.insert(strtab + sym.st_name);
            }
        }
    }
    return names;
}

std::set<std::string> module_exports(const char *path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {};
    if (file[EI_CLASS] == ELFCLASS64) {
        return defined_dynamic_symbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file);
    }
    return defined_dynamic_symbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
}

class ModuleExports : public testing::TestWithParam<const char *> {};

TEST_P(ModuleExports, ExactlyTheInterface) {
    std::set<std::string> names = module_exports(GetParam());
    names.erase("");
    EXPECT_EQ(names, expected_exports);
}

TEST_P(ModuleExports, ResolvableByAHostThroughDlopen) {
    void *lib = dlopen(GetParam(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const std::string &name : expected_exports) {
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    }
    EXPECT_EQ(*static_cast<const int *>(dlsym(lib, "_lib_version")), 1);
    dlclose(lib);
}

INSTANTIATE_TEST_SUITE_P(BothModules, ModuleExports,
                         testing::Values(ICV_MODULE_PATH, ICV_REVERSE_MODULE_PATH),
                         [](const testing::TestParamInfo<const char *> &param) {
                             return param.index == 0 ? std::string("Gb2312ToUtf8")
                                                     : std::string("Utf8ToGb2312");
                         });

}  // namespace
