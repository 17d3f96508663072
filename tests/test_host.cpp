// The host layer through its public header: names, module lookup and loading,
// and the handle checks. Nothing here needs a working engine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "icvhost.h"

namespace {

const icvh_t failed = reinterpret_cast<icvh_t>(-1);

// Resolves links and relative parts so that two spellings of one directory compare equal; a path
// that cannot be resolved gives an empty string.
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
    };
    for (const auto &[name, canonical] : cases) {
        ASSERT_NE(icvh_canonical_name(name), nullptr) << name;
        EXPECT_STREQ(icvh_canonical_name(name), canonical) << name;
    }
}

// Names must match in full, so a trailing space, slash or digit is enough to refuse them. Names
// become part of a module's file name, which is why those with path parts or a percent sign are
// tried, both as source and as target.
TEST(HostNames, UnknownNamesAndPathsAreRefused) {
    for (const char *name : {"", "LATIN1", "GB2312 ", "UTF-8/", "../UTF-8", "GB2312%UTF-8",
                             "/tmp/x", "..", "UTF-16", "GB23120"}) {
        EXPECT_EQ(icvh_canonical_name(name), nullptr) << name;
        errno = 0;
        EXPECT_EQ(icvh_open("UTF-8", name), failed) << name;
        EXPECT_EQ(errno, EINVAL) << name;
        errno = 0;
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

// EUC-CN is an alias, so this open also shows that the file is looked up by canonical name,
// GB2312%UTF-8.so.
TEST(HostModules, CallerNamedDirectoryOverridesTheDefault) {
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
    // The string ends where the call left the output pointer, so this checks the count of bytes
    // written as well as their values.
    EXPECT_EQ(std::string(output, out), "\xB0\xA1");
    EXPECT_EQ(icvh_close(cd), 0);
}

TEST(HostModules, UnusableModulesAndMissingPairsFailWithEinval) {
    // Each pair is target first, then source, in the order of the open call, while the file name
    // has the source first: {"GB2312", "UTF-8"} looks for UTF-8%GB2312.so.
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

// Both values are what a caller may hold without a successful open: a null handle, and the -1 of a
// failed one.
TEST(HostHandles, BadHandlesAreRefused) {
    char byte = 'A';
    char *in = &byte;
    size_t left = 1;
    int value = 0;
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
    // A valid pointer to a null buffer, which must be refused just like a null outbuf.
    char *no_output = nullptr;
    size_t in_left = 1;
    size_t out_left = sizeof output;
    struct arguments {
        char **inbuf;
        size_t *inbytesleft;
        char **outbuf;
        size_t *outbytesleft;
    };
    // Each set has one fault with the rest usable, except the last: it has no input, yet names an
    // output buffer without its size.
    for (const arguments &a :
         {arguments{&in, nullptr, &out, &out_left}, arguments{&in, &in_left, nullptr, &out_left},
          arguments{&in, &in_left, &no_output, &out_left}, arguments{&in, &in_left, &out, nullptr},
          arguments{nullptr, nullptr, &out, nullptr}}) {
        errno = 0;
        EXPECT_EQ(icvh_iconv(cd, a.inbuf, a.inbytesleft, a.outbuf, a.outbytesleft),
                  static_cast<size_t>(-1));
        EXPECT_EQ(errno, EINVAL);
    }
    // The refused calls must not have moved the input pointer.
    EXPECT_EQ(in, input);
    // With all arguments null the call is valid: it is iconv's form for resetting the state.
    EXPECT_EQ(icvh_iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(icvh_close(cd), 0);
}

// The callback for icvh_list; ctx must point to the vector of strings that gathers the pairs.
void collect(const char *from, const char *to, void *ctx) {
    static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(from) + ">" + to);
}

TEST(HostList, OffersOnlyPairsOfKnownEncodings) {
    // mkdtemp writes the final name into this array, so it cannot be a string literal.
    char dir_template[] = "/tmp/icvhost-list-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    const std::string dir = dir_template;
    const char *files[] = {"GB2312%UTF-8.so", "UTF-8%GB2312.so",     "EVIL%UTF-8.so",
                           "gb2312%utf-8.so", "GB2312%UTF-8.so.bak", "README"};
    // One byte is no loadable module, so the listing has to go by file names alone. Lower-case
    // names are left out here, although opening accepts them as encoding names.
    for (const char *file : files) std::ofstream(dir + "/" + file).put('x');
    std::vector<std::string> pairs;
    EXPECT_EQ(icvh_list(dir.c_str(), collect, &pairs), 2);
    EXPECT_EQ(pairs, (std::vector<std::string>{"GB2312>UTF-8", "UTF-8>GB2312"}));
    // The files go first because rmdir removes only an empty directory.
    for (const char *file : files) unlink((dir + "/" + file).c_str());
    rmdir(dir.c_str());

    // Listing reports a missing directory as ENOENT, whereas opening a module from one gives
    // EINVAL.
    errno = 0;
    EXPECT_EQ(icvh_list(fake_dir("missing").c_str(), collect, &pairs), -1);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
