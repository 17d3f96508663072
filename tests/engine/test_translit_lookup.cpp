// Every open looks for the optional transliteration library at its fixed
// path, so that a library installed later is found by the next open; a path
// that names nothing costs no dlopen. This program stands in front of the C
// library's faccessat and dlopen for that one path, so the library can be
// absent, present or unreadable without touching the machine.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "generic_iconv.h"

namespace {

constexpr char LIBRARY_PATH[] = "/usr/lib/iconv/cjkv_translit.so.1";

struct lookup_script {
    bool active = false;
    int access_error = ENOENT;  // 0: the path exists
    void *found = nullptr;      // what dlopen gives for the path
    int looks = 0;
    int dlopens = 0;
    int dlopen_mode = 0;
};
lookup_script script;

bool scripted(const char *path) {
    return script.active && path != nullptr && std::strcmp(path, LIBRARY_PATH) == 0;
}

template <class Fn>
Fn next_definition(const char *name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// Opens the conversion and returns its record, errno set to `before` first.
conv_state *open_with_errno(int before) {
    errno = before;
    void *cd = _icv_open();
    EXPECT_NE(cd, reinterpret_cast<void *>(-1));
    return static_cast<conv_state *>(cd);
}

class TranslitLookup : public ::testing::Test {
  protected:
    void SetUp() override { script = lookup_script{.active = true}; }
    void TearDown() override { script = lookup_script{}; }
};

TEST_F(TranslitLookup, AnAbsentLibraryCostsNoDlopenAndKeepsErrno) {
    conv_state *st = open_with_errno(EDOM);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(script.looks, 1);
    EXPECT_EQ(script.dlopens, 0);
    EXPECT_EQ(st->translit_lib, nullptr);
    EXPECT_EQ(st->translit_fn, nullptr);
    _icv_close(st);
}

TEST_F(TranslitLookup, ALibraryInstalledLaterIsFoundByTheNextOpen) {
    conv_state *before = open_with_errno(0);
    EXPECT_EQ(before->translit_lib, nullptr);
    // Any loadable library stands in for it; it has no "transliterate".
    script.access_error = 0;
    script.found = dlopen(ICV_MODULE_PATH, RTLD_NOW);
    ASSERT_NE(script.found, nullptr);
    conv_state *after = open_with_errno(EDOM);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(script.looks, 2);
    EXPECT_EQ(script.dlopens, 1);
    EXPECT_EQ(script.dlopen_mode, RTLD_LAZY);
    EXPECT_EQ(after->translit_lib, script.found);
    EXPECT_EQ(after->translit_fn, nullptr);
    _icv_close(after);
    _icv_close(before);
    dlclose(script.found);
}

// Only a path that surely names nothing is passed over: on any other answer
// dlopen decides, as it always did.
TEST_F(TranslitLookup, AnyOtherAnswerOfTheLookLeavesItToDlopen) {
    for (const int error : {EACCES, ELOOP, ENAMETOOLONG, EOVERFLOW, ENOSYS}) {
        script.access_error = error;
        script.dlopens = 0;
        conv_state *st = open_with_errno(EDOM);
        EXPECT_EQ(errno, EDOM) << error;
        EXPECT_EQ(script.dlopens, 1) << error;
        EXPECT_EQ(st->translit_lib, nullptr) << error;
        _icv_close(st);
    }
    script.access_error = ENOTDIR;
    script.dlopens = 0;
    _icv_close(open_with_errno(0));
    EXPECT_EQ(script.dlopens, 0);
}

}  // namespace

extern "C" int faccessat(int dirfd, const char *path, int mode, int flags) {
    if (scripted(path)) {
        ++script.looks;
        if (script.access_error == 0) return 0;
        errno = script.access_error;
        return -1;
    }
    using fn = int (*)(int, const char *, int, int);
    static const fn next = next_definition<fn>("faccessat");
    return next(dirfd, path, mode, flags);
}

extern "C" void *dlopen(const char *path, int mode) {
    using fn = void *(*)(const char *, int);
    static const fn next = next_definition<fn>("dlopen");
    if (!scripted(path)) return next(path, mode);
    ++script.dlopens;
    script.dlopen_mode = mode;
    if (script.found == nullptr) return nullptr;
    return next(ICV_MODULE_PATH, RTLD_NOW);  // one more reference, closed with the record
}
