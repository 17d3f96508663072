// The bridge and the modules it loads stay loaded for the life of the
// process: a program that exits while other threads convert ends cleanly,
// and the framework unloading and loading the bridge again costs nothing.
#include <filesystem>
#include <fstream>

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
        if (std::string(direction) == "reverse" && ICV_HAVE_REVERSE_MODULE == 0) continue;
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
        if (std::string(direction) == "reverse" && ICV_HAVE_REVERSE_MODULE == 0) continue;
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

std::size_t lines_in(const char *file) {
    std::ifstream in(file);
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
}

// Whether a file whose name ends so is mapped into the process (a module
// loaded through /proc/self/fd/N shows its own name here too).
bool holds_object(const std::string &name_end) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.size() >= name_end.size() &&
            line.compare(line.size() - name_end.size(), name_end.size(), name_end) == 0)
            return true;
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
    open_and_close("UTF-8", "GB2312-ICV");
    open_and_close("ISO-8859-2", "UTF-8");
    if (ICV_HAVE_REVERSE_MODULE != 0) open_and_close("GB2312-ICV", "UTF-8");
    const std::size_t descriptors = entries_in("/proc/self/fd");
    const std::size_t mappings = lines_in("/proc/self/maps");
    for (int round = 0; round < 20000; ++round) {
        open_and_close("UTF-8", "GB2312-ICV");
        for (int other = 0; other < 3; ++other) open_and_close("ISO-8859-2", "UTF-8");
        if (round > 0) continue;
        EXPECT_TRUE(holds_object("/GB2312-ICV.so")) << "the bridge was unloaded";
        EXPECT_TRUE(holds_object("/GB2312%UTF-8.so")) << "its module was unloaded";
        for (int again = 0; again < 3; ++again) open_and_close("UTF-8", "GB2312-ICV");
        ASSERT_FALSE(holds_object("/ISO8859-2.so")) << "the framework unloads no file here";
    }
    EXPECT_EQ(entries_in("/proc/self/fd"), descriptors);
    EXPECT_EQ(lines_in("/proc/self/maps"), mappings);
}

}  // namespace
}  // namespace gconv_test
