// Each built module exports exactly its interface: the entry points, the
// engine routines and the version, and the descriptors of the encodings it
// carries, with the EUC-CN converters wherever GB2312 is one of them.
// GB2312%UTF-8.so and UTF-8%GB2312.so carry both; the GBK and GB18030
// modules their encoding's descriptor and UTF-8's.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "generic_iconv.h"

namespace {

// These sets must stay above modules: objects of one file are initialised in the order they are
// defined, and the table calls exports_of on them at start-up.
const std::set<std::string> engine_exports = {
    "_icv_open",      "_icv_open_attr", "_icv_iconv",          "_icv_close",
    "_icv_iconvstr",  "_icv_iconvctl",  "_generic_iconv_open", "_generic_iconv_close",
    "_generic_iconv", "_lib_version"};
const std::set<std::string> gb2312_exports = {"gb2312_desc", "__mbtowc_euc_euccn",
                                              "__wctomb_euc_euccn"};
const std::set<std::string> utf8_exports = {"utf8_desc"};
const std::set<std::string> gbk_exports = {"gbk_desc"};
const std::set<std::string> gb18030_exports = {"gb18030_desc"};

// Starts from a copy of the engine's names and merges each part into it. The parts come as
// pointers because an initializer_list of sets would copy them.
std::set<std::string> exports_of(std::initializer_list<const std::set<std::string> *> parts) {
    std::set<std::string> names = engine_exports;
    for (const auto *part : parts) names.insert(part->begin(), part->end());
    return names;
}

struct module_case {
    const char *name;
    const char *file;
    std::set<std::string> exports;
};

// GoogleTest finds this by argument-dependent lookup and names a failing parameter by its file
// instead of dumping its bytes.
void PrintTo(const module_case &c, std::ostream *os) { *os << c.file; }

const module_case modules[] = {
    {"Gb2312ToUtf8", "GB2312%UTF-8.so", exports_of({&gb2312_exports, &utf8_exports})},
    {"Utf8ToGb2312", "UTF-8%GB2312.so", exports_of({&gb2312_exports, &utf8_exports})},
    {"Utf8ToUtf8", "UTF-8%UTF-8.so", exports_of({&utf8_exports})},
    {"Gb2312ToGb2312", "GB2312%GB2312.so", exports_of({&gb2312_exports})},
    {"GbkToUtf8", "GBK%UTF-8.so", exports_of({&gbk_exports, &utf8_exports})},
    {"Utf8ToGbk", "UTF-8%GBK.so", exports_of({&gbk_exports, &utf8_exports})},
    {"Gb18030ToUtf8", "GB18030%UTF-8.so", exports_of({&gb18030_exports, &utf8_exports})},
    {"Utf8ToGb18030", "UTF-8%GB18030.so", exports_of({&gb18030_exports, &utf8_exports})},
};

std::string module_path(const module_case &c) { return std::string(ICV_MODULE_DIR "/") + c.file; }

// Reads the ELF header, then the section table it points to, then each dynamic symbol table.
// Everything is copied out with memcpy, since an offset in a byte buffer need not be aligned for
// the struct read there.
template <typename Ehdr, typename Shdr, typename Sym>
std::set<std::string> defined_dynamic_symbols(const std::vector<char> &file) {
    Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    std::vector<Shdr> sections(eh.e_shnum);
    std::memcpy(sections.data(), file.data() + eh.e_shoff, eh.e_shnum * sizeof(Shdr));
    std::set<std::string> names;
    for (const Shdr &sh : sections) {
        if (sh.sh_type != SHT_DYNSYM) continue;
        // In a symbol table's section header, sh_link is the index of the string section that
        // holds its names.
        const char *strtab = file.data() + sections[sh.sh_link].sh_offset;
        // Steps by whole entries: with 24-byte symbols and sh_size 72 it reads offsets 0, 24 and
        // 48. An incomplete tail is not read.
        for (size_t off = 0; off + sizeof(Sym) <= sh.sh_size; off += sizeof(Sym)) {
            Sym sym;
            std::memcpy(&sym, file.data() + sh.sh_offset + off, sizeof sym);
            // The upper four bits of st_info are the binding: 0x12 gives 1, STB_GLOBAL. Weak
            // symbols count as exports too, as only local ones are left out.
            const bool global = (sym.st_info >> 4) != STB_LOCAL;
            // An undefined symbol is one the module imports, such as a libc function, so it is not
            // part of the interface.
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
    // A file that cannot be opened leaves the buffer empty, and the size check then keeps memcmp
    // from reading it. The empty result fails the comparison in the test.
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return {};
    if (file[EI_CLASS] == ELFCLASS64) {
        return defined_dynamic_symbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(file);
    }
    return defined_dynamic_symbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(file);
}

class ModuleExports : public testing::TestWithParam<module_case> {};

TEST_P(ModuleExports, ExactlyTheInterface) {
    std::set<std::string> names = module_exports(module_path(GetParam()).c_str());
    names.erase("");
    // Comparing whole sets catches a symbol too many as well as one missing.
    EXPECT_EQ(names, GetParam().exports);
}

TEST_P(ModuleExports, ResolvableByAHostThroughDlopen) {
    // RTLD_NOW resolves the module's references at load, so an unresolved function fails here and
    // not at its first call.
    void *lib = dlopen(module_path(GetParam()).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const std::string &name : GetParam().exports) {
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    }
    EXPECT_EQ(*static_cast<const int *>(dlsym(lib, "_lib_version")), 1);
    dlclose(lib);
}

INSTANTIATE_TEST_SUITE_P(EveryModule, ModuleExports, testing::ValuesIn(modules),
                         [](const testing::TestParamInfo<module_case> &param) {
                             // Test names may hold only letters, digits and underscores, so the
                             // file name with its '%' and '.' would not do.
                             return std::string(param.param.name);
                         });

}  // namespace
