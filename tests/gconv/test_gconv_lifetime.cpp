// The bridge and the modules it loads stay loaded for the life of the
// process: a program that exits while other threads convert ends cleanly,
// and the framework unloading and loading the bridge again costs nothing.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client.h"
#include "framework.h"

namespace gconv_test {
namespace {

// A main thread that calls exit() while six workers open, convert and close
// through the bridge: every run ends with status 0 and all of its output.
TEST(GconvLifetime, ExitWhileOtherThreadsConvertEndsCleanly) {
    constexpr int lines = 2000;
    std::string want;
    for (int line = 0; line < lines; ++line)
        want += "line " + std::to_string(line) + " of the standard output\n";
    want += "end\n";
    for (const char *direction : {"forward", "reverse"}) {
        int bad = 0;
        for (int run = 0; run < 100 && bad < 3; ++run) {
            const run_result r = run_client({"exit", direction, std::to_string(lines)});
            const bool clean = WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0 && r.out == want;
            if (!clean) ++bad;
            EXPECT_TRUE(clean) << direction << ", run " << run << ": " << describe(r.status) << ", "
                               << r.out.size() << " of " << want.size() << " bytes of output";
        }
    }
}

TEST(GconvLifetime, ThreadsThatJoinConvertAlike) {
    for (const char *direction : {"forward", "reverse"}) {
        const run_result r = run_client({"join", direction, "20"});
        EXPECT_EQ(describe(r.status), "exit status 0") << direction;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 7) << direction << ": " << r.out;
    }
}

std::size_t entries_in(const char *folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// The files mapped into the process, one entry per mapping.
std::vector<std::string> mapped_files() {
    std::ifstream maps("/proc/self/maps");
    std::vector<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos) files.push_back(line.substr(slash));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Whether the file at path is mapped into the process, under whatever name
// the loader took it (the program may hold the same file by another).
bool holds_file(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device;
        unsigned long long inode = 0;
        fields >> range >> permissions >> offset >> device >> inode;
        if (inode == st.st_ino) return true;
    }
    return false;
}

void open_and_close(const char *to, const char *from) {
    const iconv_t cd = iconv_open(to, from);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << from << " -> " << to;
    iconv_close(cd);
}

// The framework unloads a step's file a few releases of other files after
// its last descriptor closed (the system's ISO-8859-2 is such a file here)
// and loads it again at the next open. The bridge and its module stay.
TEST(GconvLifetime, UnloadingAndLoadingTheBridgeAgainKeepsEverythingOnce) {
    const std::string module = ICV_GCONV_DIR "/../iconv/GB2312%UTF-8.so";
    open_and_close("UTF-8", "GB2312-ICV");
    open_and_close("ISO-8859-2", "UTF-8");
    std::string iso_8859_2;
    for (const std::string &file : mapped_files())
        if (file.ends_with("/ISO8859-2.so")) iso_8859_2 = file;
    ASSERT_FALSE(iso_8859_2.empty()) << "the system's ISO-8859-2 is loaded by no file";
    open_and_close("GB2312-ICV", "UTF-8");
    const std::size_t descriptors = entries_in("/proc/self/fd");
    const std::vector<std::string> mappings = mapped_files();
    for (int round = 0; round < 20000; ++round) {
        open_and_close("UTF-8", "GB2312-ICV");
        for (int other = 0; other < 3; ++other) open_and_close("ISO-8859-2", "UTF-8");
        if (round > 0) continue;
        EXPECT_TRUE(holds_file(ICV_GCONV_BRIDGE)) << "the bridge was unloaded";
        EXPECT_TRUE(holds_file(module)) << "its module was unloaded";
        for (int again = 0; again < 3; ++again) open_and_close("UTF-8", "GB2312-ICV");
        ASSERT_FALSE(holds_file(iso_8859_2)) << "the framework unloads no file here";
    }
    EXPECT_EQ(entries_in("/proc/self/fd"), descriptors);
    EXPECT_EQ(mapped_files(), mappings);
}

}  // namespace
}  // namespace gconv_test
