// The icv command run as a process: files and pipes, every option, messages and
// exit codes, characters cut at every buffer boundary, write errors, and output
// equal to the engine's for the same input; and the command under hostile use:
// output files that must survive every failure and signal, inputs that are the
// output, broken modules, allocation failures, closed pipes.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "case_name.h"
#include "host_cells.h"
#include "icvhost.h"

namespace {

constexpr unsigned unprivileged_id = 65534;  // the user and group "nobody"
const std::string examples = std::string(ICV_SOURCE_DIR) + "/examples";

// Whether the test runs under valgrind (tests/memcheck traces every process).
bool under_valgrind() {
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

// Under valgrind the allocator, the address space and the resident memory are
// valgrind's.
bool allocator_is_not_the_c_library() { return ICV_SANITIZER_OWNS_ALLOCATOR || under_valgrind(); }

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

struct run_result {
    int status;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    long max_resident_kib = 0;
};

class IcvCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir_template[] = "/tmp/icv-command-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir = dir_template;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + dir + "' " + reachable_tree;
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    // The command as another user can run it. The build tree may lie in a
    // folder only its owner may enter (made by mktemp -d, or root's home), so
    // that user runs a copy of the command, the host library and the modules,
    // laid out as in the build tree, in a folder everyone may enter.
    std::string reachable_command() const {
        if (!reachable_tree.empty()) return reachable_tree + "/bin/icv";
        char tree[] = "/tmp/icv-reachable-XXXXXX";
        if (mkdtemp(tree) == nullptr) return ICV_COMMAND;
        reachable_tree = tree;
        std::string built = ICV_COMMAND;  // DIR/bin/icv: the library is in DIR/lib
        built = built.substr(0, built.rfind('/', built.rfind('/') - 1)) + "/lib";
        const std::string copy =
            "chmod 755 " + reachable_tree + " && cd " + reachable_tree +
            " && mkdir -p bin lib/iconv && cp '" ICV_COMMAND "' bin/icv && cp -L '" + built +
            "/libicvhost.so.1' lib/ && cp '" + built + "'/iconv/*.so lib/iconv/ && chmod -R a+rX .";
        EXPECT_EQ(std::system(copy.c_str()), 0) << copy;
        return reachable_tree + "/bin/icv";
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Runs icv with args and input on standard input; standard output goes to
    // stdout_fd when one is given, else to a file that the result reads. With
    // user_groups (the caller being root), icv runs as the user 65534 of group
    // 65534 and of those groups.
    run_result run(std::vector<std::string> args, const std::string &input = "", int stdout_fd = -1,
                   const std::vector<gid_t> *user_groups = nullptr) const {
        write_file(path("stdin"), input);
        write_file(path("stdout"), "");
        args.insert(args.begin(), user_groups != nullptr ? reachable_command() : ICV_COMMAND);
        std::vector<char *> argv;
        argv.reserve(args.size() + 1);
        for (auto &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open(path("stdin").c_str(), O_RDONLY);
            const int out =
                stdout_fd >= 0 ? stdout_fd : open(path("stdout").c_str(), O_WRONLY | O_TRUNC);
            const int err = open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            if (user_groups != nullptr &&
                (setgroups(user_groups->size(), user_groups->data()) != 0 ||
                 setgid(unprivileged_id) != 0 || setuid(unprivileged_id) != 0)) {
                _exit(126);
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        return finish(pid);
    }

    // Runs a shell pipeline in which $ICV names the command.
    run_result shell(const std::string &pipeline) const {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("ICV", ICV_COMMAND, 1);
            const int out = open(path("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0) _exit(126);
            dup2(out, 1);
            dup2(err, 2);
            execl("/bin/sh", "sh", "-c", pipeline.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        return finish(pid);
    }

    // Waits for the process, killing it after a minute: a command that hangs
    // fails its test instead of stopping the suite.
    run_result finish(pid_t pid) const {
        int status = 0;
        rusage usage{};
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (wait4(pid, &status, WNOHANG, &usage) == 0) {
            if (std::chrono::steady_clock::now() > deadline) kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return {code, read_file(path("stdout")), read_file(path("stderr")), usage.ru_maxrss};
    }

    // The names in the test's directory, but for the files run() uses.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        DIR *d = opendir(dir.c_str());
        while (const dirent *entry = d != nullptr ? readdir(d) : nullptr) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name != "stdin" && name != "stdout" &&
                name != "stderr") {
                names.push_back(name);
            }
        }
        if (d != nullptr) closedir(d);
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dir;
    mutable std::string reachable_tree;

    // Each case converted with `direction` and its options, at the largest and
    // the smallest buffer size.
    template <typename Case, size_t N>
    void expect_cases(const std::vector<std::string> &direction, const Case (&cases)[N]) const {
        for (const auto &c : cases) {
            write_file(path("in"), c.input);
            std::vector<std::string> args = direction;
            args.insert(args.end(), c.options.begin(), c.options.end());
            args.push_back(path("in"));
            for (const char *size : {"65536", "1"}) {
                std::vector<std::string> sized = args;
                sized.insert(sized.end(), {"--buffer-size", size});
                const run_result r = run(sized);
                EXPECT_EQ(r.status, c.status) << c.name << ", buffer " << size;
                EXPECT_EQ(r.out, c.out) << c.name << ", buffer " << size;
                EXPECT_EQ(r.err, c.err.empty() ? "" : "icv: " + path("in") + ": " + c.err + "\n")
                    << c.name << ", buffer " << size;
            }
        }
    }
};

const std::vector<std::string> gb_to_utf8 = {"-f", "GB2312", "-t", "UTF-8"};

std::vector<std::string> with(std::initializer_list<std::string> extra) {
    std::vector<std::string> args = gb_to_utf8;
    args.insert(args.end(), extra);
    return args;
}

// The engine's own output for input with the given behaviour bits: a single
// call, then the flush.
// 3000 of the pieces in a fixed pseudo-random order, and a newline.
std::string mix_of(const std::vector<std::string> &pieces) {
    std::string input;
    unsigned seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        input += pieces[(seed >> 16) % pieces.size()];
    }
    return input + "\n";
}

// The result of the call is the count of unconvertible input bytes, which
// only UTF-8 to GB2312 has.
std::string engine_output(const std::string &input, int flags = 0, const char *from = "GB2312",
                          const char *to = "UTF-8") {
    const icvh_t cd = icvh_open_in(nullptr, to, from, flags);
    EXPECT_NE(cd, reinterpret_cast<icvh_t>(-1));
    std::string out(input.size() * 24 + 16, '\0');
    char *in = const_cast<char *>(input.data());
    size_t in_left = input.size();
    char *o = out.data();
    size_t out_left = out.size();
    const size_t converted = icvh_iconv(cd, &in, &in_left, &o, &out_left);
    // Only the pieces of UTF-8 hold characters a target lacks (GB2312's and
    // GBK's; GB18030 has them all), which a policy replaces and counts.
    const bool target_lacks_some =
        std::string_view(from) == "UTF-8" &&
        (std::string_view(to) == "GB2312" || std::string_view(to) == "GBK");
    EXPECT_EQ(converted != 0, target_lacks_some && converted != size_t(-1));
    EXPECT_EQ(in_left, 0u);
    EXPECT_EQ(icvh_iconv(cd, nullptr, nullptr, &o, &out_left), 0u);
    out.resize(out.size() - out_left);
    icvh_close(cd);
    return out;
}

// Every character of the engine's table, with ASCII between, so that a lead
// byte falls on both sides of every buffer boundary.
std::string every_character() {
    const std::vector<std::string> cells = icv_test::assigned_gb2312_cells(nullptr);
    std::string text;
    auto cell = cells.begin();
    for (int lead = 0xA1; lead <= 0xF7; ++lead) {
        for (; cell != cells.end() && static_cast<unsigned char>((*cell)[0]) == lead; ++cell) {
            text += *cell;
        }
        text += "line " + std::to_string(lead) + "\n";
    }
    return text;
}

TEST_F(IcvCommand, ConvertsTheBundledExample) {
    const run_result r = run(with({examples + "/hello.gb2312.txt"}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, read_file(examples + "/hello.utf8.txt"));
    EXPECT_EQ(r.err, "");
}

TEST_F(IcvCommand, ReadsPipesAndStandardInputAndWritesToOutputFile) {
    const std::string expected = read_file(examples + "/hello.utf8.txt");
    run_result r =
        shell("cat '" + examples + "/hello.gb2312.txt' | \"$ICV\" -f euc-cn -t utf8 | cat");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, expected);
    r = run({"--from-code=GB_2312-80", "--to-code=UTF8", "--output=" + path("long"),
             examples + "/hello.gb2312.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("long")), expected);

    // "-" is standard input, between named files; the pieces are converted in order.
    write_file(path("a"), "\xB0\xA1");
    r = run(with({path("a"), "-", path("a"), "-o", path("out")}), "x\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(path("out")), "\xE5\x95\x8Ax\n\xE5\x95\x8A");

    r = run(gb_to_utf8, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(IcvCommand, OutputEqualsTheEngineAtEveryBufferSize) {
    const std::string input = every_character();
    const std::string expected = engine_output(input);
    ASSERT_GT(expected.size(), 20000u);
    write_file(path("all"), input);
    for (const char *size : {"1", "2", "3", "5", "64", "4097", "65536"}) {
        const run_result r = run(with({"--buffer-size", size, path("all")}));
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_TRUE(r.out == expected) << "buffer size " << size;
        EXPECT_EQ(r.err, "") << size;
    }
}

const std::vector<std::string> utf8_to_gb = {"-f", "UTF-8", "-t", "GB2312"};

// Every GB2312 character through icv to UTF-8 and back through icv, at every
// buffer size of the way back, comes back byte for byte.
TEST_F(IcvCommand, ReverseRoundTripAtEveryBufferSize) {
    const std::string input = every_character();
    write_file(path("all"), input);
    const run_result forward = run(with({"-o", path("all.utf8"), path("all")}));
    ASSERT_EQ(forward.status, 0);
    for (const char *size : {"1", "2", "3", "5", "64", "4097", "65536"}) {
        const run_result r =
            run({"-f", "UTF8", "-t", "EUC-CN", "--buffer-size", size, path("all.utf8")});
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_TRUE(r.out == input) << "buffer size " << size;
        EXPECT_EQ(r.err, "") << size;
    }
    const run_result piped = shell("\"$ICV\" -f GB2312 -t UTF-8 '" + path("all") +
                                   "' | \"$ICV\" -f UTF-8 -t GB2312 --buffer-size 7");
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out == input);
}

// What GB2312 lacks, escaped on the way in, comes back on the way out: the
// escapes spell the UTF-8 bytes, which --unescape writes as they were.
TEST_F(IcvCommand, EscapedCharactersComeBackThroughUnescape) {
    const std::string text = "\xE5\x95\x8A \xC3\x80 \xF0\x9F\x98\x80 A\n";
    write_file(path("text"), text);
    const run_result r = shell("\"$ICV\" -f UTF-8 -t GB2312 --escape '" + path("text") +
                               "' | \"$ICV\" -f GB2312 -t UTF-8 --unescape --buffer-size 5");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, text);
}

// A pair the command converts, with the pieces of input its policies meet:
// for GB2312, good characters, bad bytes, unassigned cells, a lead byte
// before ASCII and escapes whole and broken; for UTF-8, characters with and
// without a GB2312 code, bad bytes, broken and over-long forms.
struct command_pair {
    const char *name;
    const char *from;
    const char *to;
    std::vector<std::string> pieces;
};

void PrintTo(const command_pair &c, std::ostream *os) { *os << c.name; }

const std::vector<std::string> gb2312_pieces = {"\xB0\xA1", "\xD6\xD0", "A",        "\n",
                                                "\x80",     "\xFF",     "\xAA\xA1", "\xB0\x41",
                                                "IL--",     "IL--4",    "IL--41",   "NI--B0"};
const std::vector<std::string> utf8_pieces = {
    "\xE5\x95\x8A", "\xE4\xB8\xAD",     "A",     "\n",   "\xC3\x80",
    "\xE3\x83\xBB", "\xF0\x9F\x98\x80", "\x80",  "\xFF", "\xE5\x95",
    "\xC2",         "\xE0\x80\xAF",     "NI--C3"};

// GBK: its euro byte, a character outside GB2312, a well-formed code
// without a character, a lead byte before a digit; GB18030: four-byte codes
// of the BMP, of a supplementary plane, one that decodes one way, one
// without a character, and one broken by an ASCII byte.
const std::vector<std::string> gbk_pieces = {
    "\xB0\xA1", "\x80",     "\x81\x40", "A",    "\n",     "\xFF",  "\xA1\x40",
    "\x81\x30", "\xA2\xE3", "\xB0\x41", "IL--", "IL--41", "NI--B0"};
const std::vector<std::string> gb18030_pieces = {"\xB0\xA1",
                                                 "\x81\x30\x81\x30",
                                                 "\x90\x30\x81\x30",
                                                 "\x84\x31\x82\x36",
                                                 "\x84\x31\xA5\x30",
                                                 "\x81\x30\x41",
                                                 "A",
                                                 "\n",
                                                 "\x80",
                                                 "\xFF",
                                                 "IL--",
                                                 "IL--41",
                                                 "NI--B0"};

const command_pair COMMAND_PAIRS[] = {
    {"GB2312_to_UTF_8", "GB2312", "UTF-8", gb2312_pieces},
    {"UTF_8_to_GB2312", "UTF-8", "GB2312", utf8_pieces},
    {"UTF_8_to_UTF_8", "UTF-8", "UTF-8", utf8_pieces},
    {"GB2312_to_GB2312", "GB2312", "GB2312", gb2312_pieces},
    {"GBK_to_UTF_8", "GBK", "UTF-8", gbk_pieces},
    {"UTF_8_to_GBK", "UTF-8", "GBK", utf8_pieces},
    {"GB18030_to_UTF_8", "GB18030", "UTF-8", gb18030_pieces},
    {"UTF_8_to_GB18030", "UTF-8", "GB18030", utf8_pieces},
};

class IcvCommandPairs : public IcvCommand, public testing::WithParamInterface<command_pair> {};

// Each policy, with and without --unescape, gives the engine's output for
// the same flags at every buffer size, for the pieces in a fixed
// pseudo-random order.
TEST_P(IcvCommandPairs, PoliciesEqualTheEngineAtEveryBufferSize) {
    const command_pair &pair = GetParam();
    const std::string input = mix_of(pair.pieces);
    write_file(path("mixed"), input);
    const std::pair<const char *, int> policies[] = {
        {"-c", ICVH_FLAG_ILSEQ_DROP | ICVH_FLAG_NONID_DROP},
        {"--substitute", ICVH_FLAG_ILSEQ_SUBST},
        {"--escape", ICVH_FLAG_ILSEQ_HEX | ICVH_FLAG_NONID_HEX},
    };
    for (const auto &[option, flags] : policies) {
        for (const bool unescape : {false, true}) {
            const int all = flags | (unescape ? ICVH_FLAG_ILSEQ_UNHEX | ICVH_FLAG_NONID_UNHEX : 0);
            const std::string expected = engine_output(input, all, pair.from, pair.to);
            for (const char *size : {"1", "2", "3", "7", "64"}) {
                std::vector<std::string> args = {"-f",   pair.from,       "-t", pair.to,
                                                 option, "--buffer-size", size, path("mixed")};
                if (unescape) args.emplace_back("--unescape");
                const run_result r = run(args);
                // -c reports that it dropped something, as iconv(1) does.
                EXPECT_EQ(r.status, flags & ICVH_FLAG_ILSEQ_DROP ? 1 : 0)
                    << option << unescape << size;
                EXPECT_TRUE(r.out == expected)
                    << option << " unescape " << unescape << " size " << size;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, IcvCommandPairs, testing::ValuesIn(COMMAND_PAIRS),
                         icv_test::case_name<command_pair>);

struct bad_input_case {
    const char *name;
    std::vector<std::string> options;
    std::string input;
    std::string out;
    int status;
    std::string err;  // after "icv: FILE: "
};

TEST_F(IcvCommand, BadInputAndPolicies) {
    const std::string illegal = "illegal input sequence at byte offset ";
    const std::string cut = "incomplete character at end of input at byte offset ";
    const std::string fffd = "\xEF\xBF\xBD";
    const bad_input_case cases[] = {
        {"bad byte",
         {},
         "ab\x80"
         "cd",
         "ab",
         1,
         illegal + "2"},
        {"unassigned cell", {}, "\xB0\xA1\xAA\xA1z", "\xE5\x95\x8A", 1, illegal + "2"},
        {"lead byte before ASCII", {}, "a\xB0\x41", "a", 1, illegal + "1"},
        {"cut at the end", {}, "ab\xB0", "ab", 1, cut + "2"},
        {"silent", {"-s"}, "ab\x80", "ab", 1, ""},
        {"silent cut", {"-s"}, "ab\xB0", "ab", 1, ""},
        {"drop",
         {"-c"},
         "a\x80"
         "b\xAA\xA1"
         "c\xB0",
         "abc",
         1,
         ""},
        {"drop with nothing to drop", {"-c"}, "abc", "abc", 0, ""},
        {"substitute",
         {"--substitute"},
         "a\x80"
         "b\xB0",
         "a" + fffd + "b" + fffd,
         0,
         ""},
        {"escape",
         {"--escape"},
         "a\x80\xB0\x41"
         "b\xB0",
         "aIL--80IL--B0AbIL--B0",
         0,
         ""},
        {"drop wins", {"--escape", "--substitute", "-c"}, "a\x80", "a", 1, ""},
        {"substitute wins over escape", {"--escape", "--substitute"}, "\xFE", fffd, 0, ""},
        {"unescape", {"--unescape"}, "IL--41NI--42IL-", "ABIL-", 0, ""},
        {"unescape leaves bad input alone", {"--unescape"}, "A\x80", "A", 1, illegal + "1"},
    };
    expect_cases(gb_to_utf8, cases);
}

TEST_F(IcvCommand, ReverseBadInputAndPolicies) {
    const std::string illegal = "illegal input sequence at byte offset ";
    const std::string unconvertible = "unconvertible character at byte offset ";
    const std::string cut = "incomplete character at end of input at byte offset ";
    const bad_input_case cases[] = {
        {"unconvertible stops", {}, "a\xC3\x80\xE5\x95\x8A", "a", 1, unconvertible + "1"},
        {"unconvertible after hanzi and ASCII stops there",
         {},
         "\xE5\x95\x8A"
         "ab\xF0\x9F\x98\x80",
         "\xB0\xA1"
         "ab",
         1,
         unconvertible + "5"},
        {"silent unconvertible", {"-s"}, "a\xC3\x80", "a", 1, ""},
        {"substitute covers unconvertible",
         {"--substitute"},
         "a\xC3\x80\xE5\x95\x8A",
         "a?\xB0\xA1",
         0,
         ""},
        {"ignore drops unconvertible",
         {"-t", "GB2312//IGNORE"},
         "a\xC3\x80"
         "b",
         "ab",
         1,
         ""},
        {"bad byte",
         {},
         "ab\x80"
         "cd",
         "ab",
         1,
         illegal + "2"},
        {"over-long slash", {}, "a\xE0\x80\xAF", "a", 1, illegal + "1"},
        {"cut at the end", {}, "ab\xE5\x95", "ab", 1, cut + "2"},
        {"drop unconvertible",
         {"-c"},
         "a\xC3\x80"
         "b",
         "ab",
         1,
         ""},
        {"drop unconvertible then illegal",
         {"-c"},
         "a\xC3\x80"
         "b\xC2\n",
         "ab\n",
         1,
         ""},
        {"drop illegal then unconvertible",
         {"-c"},
         "\xFF"
         "a\xC3\x80"
         "b",
         "ab",
         1,
         ""},
        {"drop with nothing to drop", {"-c"}, "a\xE5\x95\x8A", "a\xB0\xA1", 0, ""},
        {"drop cut at the end", {"-c"}, "ab\xE5\x95", "ab", 1, ""},
        {"substitute",
         {"--substitute"},
         "a\x80"
         "b\xE5\x95",
         "a?b?",
         0,
         ""},
        {"escape both kinds",
         {"--escape"},
         "a\x80\xC3\x80"
         "b",
         "aIL--80NI--C3NI--80b",
         0,
         ""},
        {"escape cut at the end", {"--escape"}, "a\xE5\x95", "aIL--E5IL--95", 0, ""},
        {"drop cut at the end after dropping",
         {"-c"},
         "\xFF"
         "a\xE5\x95",
         "a",
         1,
         ""},
        {"broken form keeps the next character",
         {"--escape"},
         "\xE5\x95"
         "A",
         "IL--E5IL--95A",
         0,
         ""},
        {"unescape",
         {"--unescape"},
         "NI--B0NI--A1"
         "a",
         "\xB0\xA1"
         "a",
         0,
         ""},
    };
    expect_cases(utf8_to_gb, cases);
}

// -c reports that it dropped a character GB2312 lacks whatever the reads
// are, a read that ends inside the next character included.
TEST_F(IcvCommand, DroppingUnconvertibleIsReportedAtEveryBufferSize) {
    write_file(path("euro"), "\xE2\x82\xAC\xE5\x95\x8A");
    for (const char *size : {"1", "2", "3", "4", "5", "6", "64"}) {
        const run_result r =
            run({"-f", "UTF-8", "-t", "GB2312", "-c", "--buffer-size", size, path("euro")});
        EXPECT_EQ(r.status, 1) << size;
        EXPECT_EQ(r.out, "\xB0\xA1") << size;
        EXPECT_EQ(r.err, "") << size;
    }
}

// //TRANSLIT without the transliteration library says so once and converts as
// if it had not been asked: a character GB2312 lacks stops the run.
TEST_F(IcvCommand, TranslitWithoutTheLibrarySaysSoOnce) {
    if (access(icvh_translit_library(), F_OK) == 0) {
        GTEST_SKIP() << icvh_translit_library() << " is installed here";
    }
    write_file(path("mix"),
               "a\xC3\x80"
               "b\xC3\x80");
    const std::string notice = std::string(
                                   "icv: //TRANSLIT: no transliteration library is "
                                   "installed (") +
                               icvh_translit_library() + ")\n";
    const run_result r = run({"-f", "UTF-8", "-t", "GB2312//TRANSLIT", path("mix")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a");
    EXPECT_EQ(r.err,
              notice + "icv: " + path("mix") + ": unconvertible character at byte offset 1\n");
    const run_result substituted =
        run({"-f", "UTF-8", "-t", "GB2312//TRANSLIT", "--substitute", path("mix")});
    EXPECT_EQ(substituted.status, 0);
    EXPECT_EQ(substituted.out, "a?b?");
    EXPECT_EQ(substituted.err, notice);
    // Dropping wins over transliterating: the library would not be asked.
    const run_result dropped = run({"-f", "UTF-8", "-t", "GB2312//TRANSLIT//IGNORE", path("mix")});
    EXPECT_EQ(dropped.out, "ab");
    EXPECT_EQ(dropped.err, "");
}

TEST_F(IcvCommand, BadInputOffsetCountsFromTheStartOfItsOwnFile) {
    std::string big(200000, 'a');
    big += "\xB0\xA1\x80";
    write_file(path("big"), big);
    write_file(path("ok"), "\xB0\xA1");
    const run_result r = run(with({"--buffer-size", "4096", path("ok"), path("big")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.out == "\xE5\x95\x8A" + std::string(200000, 'a') + "\xE5\x95\x8A");
    EXPECT_EQ(r.err, "icv: " + path("big") + ": illegal input sequence at byte offset 200002\n");

    const run_result from_stdin = run(gb_to_utf8, "ok\xB0");
    EXPECT_EQ(from_stdin.err,
              "icv: (standard input): incomplete character at end of input at byte offset 2\n");
}

TEST_F(IcvCommand, ReadErrorsAndUsageErrors) {
    struct usage_case {
        std::vector<std::string> args;
        int status;
        std::string err_start;
    };
    const std::string missing = path("missing");
    const usage_case cases[] = {
        {with({missing}), 1, "icv: " + missing + ": No such file or directory\n"},
        {with({dir}), 1, "icv: " + dir + ": read error: Is a directory\n"},
        {{"-f", "LATIN1", "-t", "UTF-8"}, 1, "icv: unknown encoding 'LATIN1' "},
        {{"-f", "UTF-8", "-t", "../GB2312"}, 1, "icv: unknown encoding '../GB2312' "},
        {{"-f", "big5", "-t", "UTF-8"},
         1,
         "icv: unknown encoding 'big5' (known: GB2312 (or EUC-CN, EUCCN, EUC_CN, GB_2312-80, "
         "CSGB2312), UTF-8 (or UTF8), GBK (or CP936), GB18030)\n"},
        {with({"--module-dir", dir}), 1,
         "icv: conversion from GB2312 to UTF-8 is not supported by the modules in " + dir + "\n"},
        {{"-t", "UTF-8"}, 2, "icv: missing -f FROM (the encoding of the input)\n"},
        {{"-f", "GB2312"}, 2, "icv: missing -t TO (the encoding of the output)\n"},
        {with({"--buffer-size", "0"}), 2, "icv: invalid buffer size: 0\n"},
        {with({"--no-such-option"}), 2,
         "icv: unrecognized or ambiguous option '--no-such-option'\n"
         "Try 'icv --help' for more information.\n"},
    };
    for (const auto &c : cases) {
        const run_result r = run(c.args, "A");
        EXPECT_EQ(r.status, c.status) << c.err_start;
        EXPECT_EQ(r.out, "") << c.err_start;
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
    }
}

// A pair no module converts is named, without the file looked for: a copy of
// the command, its library and the modules but the same-encoding ones, laid
// out as in the build tree.
TEST_F(IcvCommand, APairNoModuleConvertsIsNamed) {
    std::string built = ICV_COMMAND;  // DIR/bin/icv: the library is in DIR/lib
    built = built.substr(0, built.rfind('/', built.rfind('/') - 1)) + "/lib";
    const std::string tree = path("tree");
    const std::string copy = "mkdir -p '" + tree + "/bin' '" + tree + "/lib/iconv' && cp '" +
                             ICV_COMMAND + "' '" + tree + "/bin/icv' && cp -L '" + built +
                             "/libicvhost.so.1' '" + tree + "/lib/' && cp '" + built +
                             "/iconv/GB2312%UTF-8.so' '" + built + "/iconv/UTF-8%GB2312.so' '" +
                             tree + "/lib/iconv/' && chmod -R go-w '" + tree + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0) << copy;
    const std::pair<const char *, std::string> cases[] = {
        {"-f UTF-8 -t UTF-8",
         "icv: conversion from UTF-8 to UTF-8 is not supported (icv -l lists those that are)\n"},
        {"-f GB2312 -t EUC-CN", "icv: conversion from GB2312 to GB2312 is not supported"},
    };
    for (const auto &[args, err_start] : cases) {
        const run_result r = shell("printf A | '" + tree + "/bin/icv' " + args);
        EXPECT_EQ(r.status, 1) << err_start;
        EXPECT_EQ(r.out, "") << err_start;
        EXPECT_EQ(r.err.substr(0, err_start.size()), err_start);
    }
}

TEST_F(IcvCommand, WriteErrorsAreReported) {
    const std::string example = examples + "/hello.gb2312.txt";
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    run_result r = run(with({example}), "", full);
    close(full);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icv: (standard output): write error: No space left on device\n");

    r = run(with({example, "-o", "/dev/full"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icv: /dev/full: write error: No space left on device\n");

    // Messages of their own go to a full disk as badly as conversions.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, {"--version"}, {"-l"}, {"--usage"}}) {
        const int disk = open("/dev/full", O_WRONLY);
        r = run(args, "", disk);
        close(disk);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, "icv: write error: No space left on device\n") << args[0];
    }
}

// A reader that has gone away (icv ... | head): icv ends as cat does, by
// SIGPIPE and without a message, which a shell takes for a quiet end; and when
// whoever started it ignores SIGPIPE, as cat does then too, with a write error.
TEST_F(IcvCommand, ClosedPipeEndsQuietlyAsCatDoes) {
    write_file(path("big"), std::string(1 << 20, 'a'));
    for (const bool ignored : {false, true}) {
        for (const std::string &command : {std::string("/bin/cat"), std::string(ICV_COMMAND)}) {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]);
            const pid_t pid = fork();
            if (pid == 0) {
                dup2(ends[1], 1);
                const int err = open(path("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(err, 2);
                std::signal(SIGPIPE, ignored ? SIG_IGN : SIG_DFL);
                if (command == "/bin/cat") {
                    execl(command.c_str(), "cat", path("big").c_str(),
                          static_cast<char *>(nullptr));
                }
                execl(command.c_str(), "icv", "-f", "GB2312", "-t", "UTF-8", path("big").c_str(),
                      static_cast<char *>(nullptr));
                _exit(127);
            }
            close(ends[1]);
            const run_result r = finish(pid);
            EXPECT_EQ(r.status, ignored ? 1 : 128 + SIGPIPE) << command << ignored;
            if (command != "/bin/cat") {
                EXPECT_EQ(r.err,
                          ignored ? "icv: (standard output): write error: Broken pipe\n" : "")
                    << command;
            }
        }
    }
}

TEST_F(IcvCommand, RefusesToOverwriteItsInput) {
    write_file(path("in"), "\xB0\xA1");
    const run_result r = run(with({path("in"), "-o", path("in")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icv: " + path("in") + ": input file is output file\n");
    EXPECT_EQ(read_file(path("in")), "\xB0\xA1");
}

// The same-encoding pairs as people use the C library's iconv command: -c
// strips what is not UTF-8 from UTF-8, and GB2312 to GB2312 validates. Both
// commands agree on the output of a mixed sample with bad bytes, and without
// -c on the exit status (with -c, the C library's command's status differs
// between its versions; icv's is 1, as older ones have it): a stray continuation byte, an over-long
// form, a surrogate, a form cut before ASCII; a byte that starts nothing, a lead byte before ASCII,
// a lead byte before a byte that is no trail byte.
TEST_F(IcvCommand, SameEncodingPairsAgreeWithTheCLibrary) {
    const std::string utf8_sample =
        "ok \xE4\xBD\xA0 \x80 \xC0\x80 \xED\xA0\x80 \xE4\xBD"
        "A \xF0\x9F\x98\x80 end\n";
    const std::string gb2312_sample =
        "ok \xC4\xE3\xBA\xC3 \x80 \xB0"
        "A \xB0\x20 \xFF \xD7\xF9 end\n";
    struct row {
        const char *sample_name;
        const std::string &sample;
        std::vector<std::string> icv_args;
        const char *libc_args;
    };
    const row rows[] = {
        {"utf8", utf8_sample, {"-c", "-f", "UTF-8", "-t", "UTF-8"}, "-c -f UTF-8 -t UTF-8"},
        {"utf8", utf8_sample, {"-f", "UTF-8", "-t", "UTF-8"}, "-f UTF-8 -t UTF-8"},
        {"gb2312", gb2312_sample, {"-f", "GB2312", "-t", "GB2312"}, "-f EUC-CN -t EUC-CN"},
        {"gb2312", gb2312_sample, {"-c", "-f", "GB2312", "-t", "GB2312"}, "-c -f EUC-CN -t EUC-CN"},
    };
    for (const row &r : rows) {
        const std::string file = path(r.sample_name);
        write_file(file, r.sample);
        const run_result libc = shell(std::string("iconv ") + r.libc_args + " '" + file + "'");
        std::vector<std::string> args = r.icv_args;
        args.push_back(file);
        const run_result ours = run(args);
        EXPECT_EQ(ours.out, libc.out) << r.libc_args;
        EXPECT_EQ(ours.status, 1) << r.libc_args << ": " << ours.err;
        if (r.icv_args[0] != "-c") {
            EXPECT_EQ(libc.status, 1) << r.libc_args << ": " << libc.err;
        }
        EXPECT_NE(ours.out, r.sample) << r.libc_args;
    }
    // Valid text passes unchanged.
    for (const char *code : {"UTF-8", "GB2312"}) {
        const std::string text =
            examples + (std::string(code) == "UTF-8" ? "/hello.utf8.txt" : "/hello.gb2312.txt");
        const run_result r = run({"-f", code, "-t", code, text});
        EXPECT_EQ(r.status, 0) << code << ": " << r.err;
        EXPECT_EQ(r.out, read_file(text)) << code;
    }
}

TEST_F(IcvCommand, ListHelpAndVersion) {
    run_result r = run({"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "GB2312 -> GB2312\nGB2312 -> UTF-8\nUTF-8 -> GB2312\nUTF-8 -> UTF-8\n"
              "UTF-8 -> GBK\nUTF-8 -> GB18030\nGBK -> UTF-8\nGB18030 -> UTF-8\n");
    // A directory that offers nothing says so, and why.
    r = run({"-l", "--module-dir", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "icv: " + dir + ": no usable conversion modules found: it holds no module files\n");
    write_file(path("UTF-8%GB2312.so"), "");
    r = run({"-l", "--module-dir", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icv: " + dir + ": no usable conversion modules found: " +
                         path("UTF-8%GB2312.so") + ": not an ELF shared object\n");
    r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: icv -f FROM -t TO", 0), 0u);
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "icv " ICV_VERSION "\n");
}

// ---- the output file survives every failure ----

const std::string precious = "precious\n";

mode_t mode_of(const std::string &file) {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(IcvCommand, OutputFileIsReplacedOnlyWhenEveryInputConverted) {
    write_file(path("good"), "\xB0\xA1");
    write_file(path("illegal"), "\x80ok");
    write_file(path("cut"), "ok\xB0");
    ASSERT_EQ(mkdir(path("dir").c_str(), 0700), 0);
    const std::vector<std::string> failing[] = {
        {path("missing")},
        {path("dir")},
        {path("illegal")},
        {path("good"), path("cut")},
        {path("good"), path("missing"), path("good")},
    };
    for (const auto &inputs : failing) {
        write_file(path("out.txt"), precious);
        ASSERT_EQ(chmod(path("out.txt").c_str(), 0640), 0);
        std::vector<std::string> args = with({"-o", path("out.txt")});
        args.insert(args.end(), inputs.begin(), inputs.end());
        const run_result r = run(args);
        EXPECT_EQ(r.status, 1) << inputs.back();
        EXPECT_EQ(read_file(path("out.txt")), precious) << inputs.back();
        EXPECT_EQ(mode_of(path("out.txt")), 0640u) << inputs.back();
        EXPECT_EQ(listing(), (std::vector<std::string>{"cut", "dir", "good", "illegal", "out.txt"}))
            << inputs.back();
    }
    // The system iconv, too, leaves the file alone when it cannot start.
    write_file(path("out.txt"), precious);
    const run_result libc =
        shell("iconv -f EUC-CN -t UTF-8 -o '" + path("out.txt") + "' '" + path("missing") + "'");
    EXPECT_EQ(libc.status, 1);
    EXPECT_EQ(read_file(path("out.txt")), precious);
    // Success replaces the file and keeps its mode; a new file gets the umask's.
    run_result r = run(with({"-o", path("out.txt"), path("good")}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("out.txt")), "\xE5\x95\x8A");
    EXPECT_EQ(mode_of(path("out.txt")), 0640u);
    const mode_t mask = umask(0);
    umask(mask);
    r = run(with({"-o", path("new.txt"), path("good")}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(mode_of(path("new.txt")), 0666u & ~mask);
    // -c drops what it must and still writes the file (the exit status says it dropped).
    r = run(with({"-c", "-o", path("new.txt"), path("illegal")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("new.txt")), "ok");
    // A symbolic link stays a link; the file it names is replaced.
    ASSERT_EQ(symlink(path("out.txt").c_str(), path("link").c_str()), 0);
    r = run(with({"-o", path("link"), path("good"), path("good")}));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(path("out.txt")), "\xE5\x95\x8A\xE5\x95\x8A");
    struct stat link {};
    ASSERT_EQ(lstat(path("link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
}

// A run stopped by a signal midway leaves the output file as it was: SIGINT
// and SIGTERM remove the temporary, SIGKILL leaves only it, under a name that
// tells what it is.
TEST_F(IcvCommand, SignalsMidwayLeaveTheOutputFileUntouched) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                          SIGXCPU, SIGPROF, SIGKILL}) {
        write_file(path("out.txt"), precious);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            const rlimit no_core{0, 0};  // some of them would dump one
            setrlimit(RLIMIT_CORE, &no_core);
            dup2(ends[0], 0);
            close(ends[1]);
            execl(ICV_COMMAND, "icv", "-f", "GB2312", "-t", "UTF-8", "-o", path("out.txt").c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        close(ends[0]);
        const std::string chunk(100000, 'a');
        ASSERT_EQ(write(ends[1], chunk.data(), chunk.size()), static_cast<ssize_t>(chunk.size()));
        // Midway: the temporary holds converted text.
        std::string temp;
        for (int i = 0; i < 5000 && temp.empty(); ++i) {
            for (const std::string &name : listing()) {
                struct stat st {};
                if (name.rfind(".out.txt.icv-", 0) == 0 && stat(path(name).c_str(), &st) == 0 &&
                    st.st_size > 0) {
                    temp = name;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(temp.empty()) << sig;
        kill(pid, sig);
        const run_result r = finish(pid);
        close(ends[1]);
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(read_file(path("out.txt")), precious) << sig;
        const std::vector<std::string> expected = sig == SIGKILL
                                                      ? std::vector<std::string>{temp, "out.txt"}
                                                      : std::vector<std::string>{"out.txt"};
        EXPECT_EQ(listing(), expected) << sig;
        if (sig == SIGKILL) unlink(path(temp).c_str());
    }
}

std::string octal(mode_t mode) {
    std::ostringstream out;
    out << std::oct << mode;
    return out.str();
}

// Replacing a file of another owner or group (as a user the file lets write)
// gives the new file that owner and group where the user may, and never
// permissions that the old file gave nobody: a set-ID bit of an owner or
// group that is not kept, the group's bits for another group.
TEST_F(IcvCommand, ReplacedFileGrantsNoMoreThanItDid) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other owners";
    if (under_valgrind()) GTEST_SKIP() << "valgrind's log is not the user's to write";
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);  // the user may replace files here
    write_file(path("good"), "\xB0\xA1");
    write_file(path("empty"), "");  // no write after the mode is set
    const gid_t shared_group = 54321;
    struct ownership_case {
        const char *input;
        mode_t before;
        std::vector<gid_t> user_groups;  // besides its own
        gid_t group_after;
        mode_t after;
    };
    const ownership_case cases[] = {
        // A member of the file's group keeps the group and its set-group-ID bit.
        {"empty", 06660, {shared_group}, shared_group, 02660},
        {"good", 02660, {shared_group}, shared_group, 02660},
        // Anyone else gets the others' bits for the group.
        {"empty", 06662, {}, unprivileged_id, 0622},
        {"good", 0662, {}, unprivileged_id, 0622},
    };
    for (const auto &c : cases) {
        const std::string name = std::string(c.input) + " " + octal(c.before);
        write_file(path("out.txt"), precious);
        ASSERT_EQ(chown(path("out.txt").c_str(), 0, shared_group), 0);
        ASSERT_EQ(chmod(path("out.txt").c_str(), c.before), 0);
        const run_result r =
            run(with({"-o", path("out.txt"), path(c.input)}), "", -1, &c.user_groups);
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_EQ(read_file(path("out.txt")), engine_output(read_file(path(c.input)))) << name;
        struct stat st {};
        ASSERT_EQ(stat(path("out.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, unprivileged_id) << name;
        EXPECT_EQ(st.st_gid, c.group_after) << name;
        EXPECT_EQ(octal(st.st_mode & 07777), octal(c.after)) << name;
    }
}

// TMPDIR, for the commands the test runs, is a folder of its own while the
// test runs.
struct temporaries_in {
    explicit temporaries_in(const std::string &folder) {
        mkdir(folder.c_str(), 0700);
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~temporaries_in() { unsetenv("TMPDIR"); }
    temporaries_in(const temporaries_in &) = delete;
    temporaries_in &operator=(const temporaries_in &) = delete;
};

// A file that may be written but not replaced (in a sticky directory of
// another's, or in one that lets its user create nothing): the converted text
// is copied into it once everything converted, and it stays the same file.
TEST_F(IcvCommand, AFileThatMayNotBeReplacedIsWrittenInto) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of other owners";
    if (under_valgrind()) GTEST_SKIP() << "valgrind's log is not the user's to write";
    write_file(path("good"), "\xB0\xA1");
    write_file(path("illegal"), "\x80");
    const std::vector<gid_t> no_groups;
    for (const mode_t dir_mode : {01777, 0555}) {
        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        write_file(path("out.txt"), precious);
        ASSERT_EQ(chmod(path("out.txt").c_str(), 0666), 0);
        struct stat before {};
        ASSERT_EQ(stat(path("out.txt").c_str(), &before), 0);
        ASSERT_EQ(chmod(dir.c_str(), dir_mode), 0);
        // A failure leaves it as it was.
        run_result r = run(with({"-o", path("out.txt"), path("illegal")}), "", -1, &no_groups);
        EXPECT_EQ(r.status, 1) << octal(dir_mode);
        EXPECT_EQ(read_file(path("out.txt")), precious) << octal(dir_mode);
        r = run(with({"-o", path("out.txt"), path("good")}), "", -1, &no_groups);
        EXPECT_EQ(r.status, 0) << octal(dir_mode) << ": " << r.err;
        EXPECT_EQ(r.err, "") << octal(dir_mode);
        EXPECT_EQ(read_file(path("out.txt")), "\xE5\x95\x8A") << octal(dir_mode);
        struct stat after {};
        ASSERT_EQ(stat(path("out.txt").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << octal(dir_mode);
        EXPECT_EQ(after.st_uid, 0u) << octal(dir_mode);
        EXPECT_EQ(listing(), (std::vector<std::string>{"good", "illegal", "out.txt"}))
            << octal(dir_mode);
    }
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
}

// Names up to the longest a directory holds: the temporary's name is cut
// short where it would be longer; a longer name fails before any work.
TEST_F(IcvCommand, OutputNamesUpToTheLongestADirectoryHolds) {
    write_file(path("good"), "\xB0\xA1");
    for (const std::size_t length : {243u, 244u, 250u, 255u}) {
        const std::string name(length, 'n');
        const run_result r = run(with({"-o", path(name), path("good")}));
        EXPECT_EQ(r.status, 0) << length << ": " << r.err;
        EXPECT_EQ(read_file(path(name)), "\xE5\x95\x8A") << length;
        EXPECT_EQ(listing(), (std::vector<std::string>{"good", name})) << length;
        unlink(path(name).c_str());
    }
    const std::string too_long(256, 'n');
    const run_result r = run(with({"-o", path(too_long), path("good")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icv: " + path(too_long) + ": File name too long\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"good"}));
}

// A file-size limit stops the run by SIGXFSZ midway: the temporary goes and
// the file stays as it was.
TEST_F(IcvCommand, AFileSizeLimitLeavesTheOutputFileUntouched) {
    write_file(path("out.txt"), precious);
    write_file(path("big"), std::string(100000, 'a'));
    const run_result r = shell("ulimit -f 8 && exec \"$ICV\" -f GB2312 -t UTF-8 -o '" +
                               path("out.txt") + "' '" + path("big") + "'");
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << r.err;
    EXPECT_EQ(read_file(path("out.txt")), precious);
    EXPECT_EQ(listing(), (std::vector<std::string>{"big", "out.txt"}));
}

// The output onto a symbolic link: the link stays, and a missing target is
// created as open(2) creates it, only once everything converted; a link the
// kernel will not follow is refused before any work.
TEST_F(IcvCommand, ALinkToAMissingFileGetsItsTargetCreated) {
    const temporaries_in temps(path("tmp"));
    write_file(path("good"), "\xB0\xA1");
    write_file(path("illegal"), "\x80");
    ASSERT_EQ(symlink("target", path("link").c_str()), 0);
    run_result r = run(with({"-o", path("link"), path("illegal")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(listing(), (std::vector<std::string>{"good", "illegal", "link", "tmp"}));
    r = run(with({"-o", path("link"), path("good")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("target")), "\xE5\x95\x8A");
    struct stat link {};
    ASSERT_EQ(lstat(path("link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    ASSERT_EQ(symlink("loop", path("loop").c_str()), 0);
    r = run(with({"-o", path("loop"), path("good")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icv: " + path("loop") + ": Too many levels of symbolic links\n");
    ASSERT_EQ(lstat(path("loop").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    // Last: a command run under valgrind needs TMPDIR for its own files.
    EXPECT_EQ(rmdir(path("tmp").c_str()), 0) << "a temporary is left in TMPDIR";
}

// The kernel's rule for links in sticky folders holds for the output: a link
// of another's there is not followed, so its target is not created.
TEST_F(IcvCommand, AProtectedLinkIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make links of other owners";
    if (read_file("/proc/sys/fs/protected_symlinks") != "1\n") {
        GTEST_SKIP() << "the kernel does not protect links here (fs.protected_symlinks is not 1)";
    }
    write_file(path("good"), "\xB0\xA1");
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
    ASSERT_EQ(symlink("target", path("link").c_str()), 0);
    ASSERT_EQ(lchown(path("link").c_str(), unprivileged_id, unprivileged_id), 0);
    const run_result r = run(with({"-o", path("link"), path("good")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icv: " + path("link") + ": Permission denied\n");
    EXPECT_EQ(listing(), (std::vector<std::string>{"good", "link"}));
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
}

// A file of several names is written into, so that every name shows the new
// text; a failure leaves it as it was.
TEST_F(IcvCommand, AFileOfSeveralNamesKeepsThemAll) {
    const temporaries_in temps(path("tmp"));
    write_file(path("good"), "\xB0\xA1");
    write_file(path("illegal"), "\x80");
    write_file(path("out.txt"), precious);
    ASSERT_EQ(link(path("out.txt").c_str(), path("other.txt").c_str()), 0);
    run_result r = run(with({"-o", path("out.txt"), path("illegal")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(path("other.txt")), precious);
    r = run(with({"-o", path("out.txt"), path("good")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(path("other.txt")), "\xE5\x95\x8A");
    struct stat st {};
    ASSERT_EQ(stat(path("out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u);
    EXPECT_EQ(rmdir(path("tmp").c_str()), 0) << "a temporary is left in TMPDIR";
}

// ---- inputs that are the output ----

TEST_F(IcvCommand, StandardInputAndOutputAreCheckedAgainstEveryInput) {
    write_file(path("f"), "\xB0\xA1");
    const std::string f = path("f");
    const std::string stdin_clash = "icv: (standard input): input file is output file\n";
    const std::string file_clash = "icv: " + f + ": input file is output file\n";
    struct clash_case {
        std::string pipeline;
        std::string err;
    };
    const clash_case cases[] = {
        {"\"$ICV\" -f GB2312 -t UTF-8 -o '" + f + "' < '" + f + "'", stdin_clash},
        {"\"$ICV\" -f GB2312 -t UTF-8 -o '" + f + "' - < '" + f + "'", stdin_clash},
        {"\"$ICV\" -f GB2312 -t UTF-8 '" + f + "' >> '" + f + "'", file_clash},
        {"\"$ICV\" -f GB2312 -t UTF-8 < '" + f + "' >> '" + f + "'", stdin_clash},
    };
    for (const auto &c : cases) {
        const run_result r = shell(c.pipeline);
        EXPECT_EQ(r.status, 1) << c.pipeline;
        EXPECT_EQ(r.err, c.err) << c.pipeline;
        EXPECT_EQ(read_file(f), "\xB0\xA1") << c.pipeline;
    }
    // cat refuses the same, with the same status.
    const run_result cat = shell("cat '" + f + "' >> '" + f + "'");
    EXPECT_EQ(cat.status, 1);
    EXPECT_NE(cat.err.find("input file is output file"), std::string::npos);
    EXPECT_EQ(read_file(f), "\xB0\xA1");
}

// A standard descriptor closed by whoever started icv stays closed: the first
// file icv opens (the module, the temporary) must not take its place and be
// read as the input or written as the output.
TEST_F(IcvCommand, ClosedStandardDescriptorsStayClosed) {
    write_file(path("a"), "\xB0\xA1");
    const std::string a = path("a");
    const std::string out = path("out.txt");
    const std::string no_input = "icv: (standard input): read error: Bad file descriptor\n";
    const std::string no_output = "icv: (standard output): write error: Bad file descriptor\n";
    std::vector<std::pair<std::string, std::string>> cases = {
        {"\"$ICV\" -f GB2312 -t UTF-8 <&-", no_input},
        {"\"$ICV\" -f GB2312 -t UTF-8 -o '" + out + "' - <&-", no_input},
    };
    // valgrind puts a descriptor of its own in a closed standard output.
    if (!under_valgrind())
        cases.emplace_back("\"$ICV\" -f GB2312 -t UTF-8 '" + a + "' >&-", no_output);
    for (const auto &[pipeline, err] : cases) {
        write_file(out, precious);
        const run_result r = shell(pipeline);
        EXPECT_EQ(r.status, 1) << pipeline;
        EXPECT_EQ(r.out, "") << pipeline;
        EXPECT_EQ(r.err, err) << pipeline;
        EXPECT_EQ(read_file(out), precious) << pipeline;
        EXPECT_EQ(listing(), (std::vector<std::string>{"a", "out.txt"})) << pipeline;
    }
}

// ---- per-file continuation ----

TEST_F(IcvCommand, GoesOnAfterAnInputThatCannotBeOpenedOrRead) {
    write_file(path("a"), "\xB0\xA1");
    write_file(path("b"), "b\n");
    const run_result r = run(with({path("a"), path("missing"), path("b"), dir, path("a")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "\xE5\x95\x8A"
              "b\n\xE5\x95\x8A");
    EXPECT_EQ(r.err, "icv: " + path("missing") + ": No such file or directory\nicv: " + dir +
                         ": read error: Is a directory\n");
    // Illegal input stops the run, after everything before it.
    write_file(path("bad"), "x\x80y");
    const run_result stopped = run(with({path("a"), path("bad"), path("b")}));
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.out, "\xE5\x95\x8Ax");
}

// -c after a file that ended in a cut character still drops in the next file.
TEST_F(IcvCommand, DroppingGoesOnAfterACutCharacter) {
    write_file(path("cut.gb"), "ok\xB0");
    write_file(path("ill.gb"),
               "a\x80"
               "b\n");
    const run_result r = run(with({"-c", path("cut.gb"), path("ill.gb")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "okab\n");
    EXPECT_EQ(r.err, "");
}

// ---- memory ----

TEST_F(IcvCommand, BufferSizeIsCappedAndParsedStrictly) {
    const std::pair<const char *, const char *> cases[] = {
        {" 5", "icv: invalid buffer size:  5\n"},
        {"+5", "icv: invalid buffer size: +5\n"},
        {"5 ", "icv: invalid buffer size: 5 \n"},
        {"0x10", "icv: invalid buffer size: 0x10\n"},
        {"-1", "icv: invalid buffer size: -1\n"},
        {"67108865", "icv: buffer size too large: 67108865 (at most 67108864)\n"},
        {"1073741824", "icv: buffer size too large: 1073741824 (at most 67108864)\n"},
        {"99999999999999999999999",
         "icv: buffer size too large: 99999999999999999999999 (at "
         "most 67108864)\n"},
    };
    for (const auto &[size, message] : cases) {
        const run_result r = run(with({"--buffer-size", size}), "A");
        EXPECT_EQ(r.status, 2) << size;
        EXPECT_EQ(r.err, std::string(message) + "Try 'icv --help' for more information.\n");
    }
    EXPECT_EQ(run(with({"--buffer-size", "0064"}), "A").out, "A");
}

// Buffers are not filled before use: the largest buffers cost nothing on an
// empty input.
TEST_F(IcvCommand, LargeBuffersAreNotTouchedBeforeUse) {
    if (allocator_is_not_the_c_library()) GTEST_SKIP() << "the allocator is not the C library's";
    const run_result r = run(with({"--buffer-size", "67108864"}), "");
    EXPECT_EQ(r.status, 0);
    EXPECT_LT(r.max_resident_kib, 48 * 1024);
}

TEST_F(IcvCommand, OutOfMemoryIsAMessageAndStatusOne) {
    if (allocator_is_not_the_c_library()) GTEST_SKIP() << "the address space is not all icv's";
    const run_result r = shell(
        "ulimit -v 100000; exec \"$ICV\" -f GB2312 -t UTF-8 --buffer-size=67108864 </dev/null");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icv: out of memory\n");
}

// Each allocation of a run in turn fails: every one gives a message and exit
// status 1 (or is survived), never an abort, and the output file stays.
TEST_F(IcvCommand, EveryAllocationFailureIsSurvivedOrReported) {
    if (allocator_is_not_the_c_library()) GTEST_SKIP() << "the allocator is not the C library's";
    write_file(path("in"), read_file(examples + "/hello.gb2312.txt"));
    int reached = 0;
    int out_of_memory = 0;
    for (int n = 1; n < 2000; ++n) {
        write_file(path("out.txt"), precious);
        const run_result r = shell(
            "LD_PRELOAD='" ICV_FAIL_ALLOC "' ICV_FAIL_ALLOC_AT=" + std::to_string(n) +
            " exec \"$ICV\" -f GB2312 -t UTF-8 -o '" + path("out.txt") + "' '" + path("in") + "'");
        const auto marker = r.err.find("[fail_alloc: an allocation failed]\n");
        if (marker == std::string::npos) {
            EXPECT_EQ(r.status, 0);
            break;
        }
        ++reached;
        const std::string err = r.err.substr(0, marker) + r.err.substr(marker + 35);
        EXPECT_TRUE(r.status == 0 || r.status == 1) << "allocation " << n << ": " << r.status;
        if (r.status == 1) {
            EXPECT_EQ(err.rfind("icv: ", 0), 0u) << "allocation " << n << ": " << err;
            EXPECT_EQ(read_file(path("out.txt")), precious) << "allocation " << n;
            out_of_memory += err.find("out of memory") != std::string::npos ||
                             err.find("Cannot allocate memory") != std::string::npos;
        } else {
            EXPECT_EQ(read_file(path("out.txt")), read_file(examples + "/hello.utf8.txt"));
        }
        EXPECT_EQ(listing(), (std::vector<std::string>{"in", "out.txt"})) << "allocation " << n;
    }
    EXPECT_GT(reached, 3);
    EXPECT_GT(out_of_memory, 0);
}

// ---- broken modules ----

TEST_F(IcvCommand, BrokenModulesAreRefusedWithTheirReason) {
    const std::string module = read_file(ICV_MODULE_PATH);
    const std::string file = path("GB2312%UTF-8.so");
    const std::string not_supported = "icv: conversion from GB2312 to UTF-8 is not supported: ";
    struct broken_case {
        std::string content;
        std::string reason;
    };
    const broken_case cases[] = {
        {module.substr(0, module.size() / 8), ": truncated: "},
        {module.substr(0, 64), ": truncated: "},
        {"", ": not an ELF shared object"},
        {"GB2312 -> UTF-8\n", ": not an ELF shared object"},
    };
    int n = 0;
    for (const auto &c : cases) {
        const std::string sub = path(std::to_string(++n));
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        write_file(sub + "/GB2312%UTF-8.so", c.content);
        const run_result r = run(with({"--module-dir", sub}), "A");
        EXPECT_EQ(r.status, 1) << c.reason;
        EXPECT_EQ(r.err.rfind(not_supported + sub + "/GB2312%UTF-8.so" + c.reason, 0), 0u) << r.err;
        EXPECT_EQ(run({"-l", "--module-dir", sub}).out, "");
    }
    // A FIFO never blocks (finish() would kill a hung command after a minute).
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    run_result r = run(with({"--module-dir", dir}), "A");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, not_supported + file + ": not a regular file\n");
    r = run({"-l", "--module-dir", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // A module whose open fails without errno: no "Success".
    const std::string refusing = std::string(ICV_FAKE_MODULES_DIR) + "/open_fails";
    r = run(with({"--module-dir", refusing}), "A");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, not_supported + refusing +
                         "/GB2312%UTF-8.so: the module refused to open the conversion without a "
                         "reason\n");
    // The wrong interface version: not listed, and named when used.
    const std::string version2 = std::string(ICV_FAKE_MODULES_DIR) + "/version2";
    EXPECT_EQ(run({"-l", "--module-dir", version2}).out, "");
    EXPECT_EQ(run(with({"--module-dir", version2}), "A").err,
              not_supported + version2 +
                  "/GB2312%UTF-8.so: module interface version 2, this host "
                  "knows 1\n");
}

// ---- escape restoration at every buffer size ----

TEST_F(IcvCommand, UnescapingDoesNotDependOnWhereReadsEnd) {
    const int unescape = ICVH_FLAG_ILSEQ_UNHEX | ICVH_FLAG_NONID_UNHEX;
    const auto repeat = [](const std::string &piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const std::string runs = repeat("I", 100) + "IL--41" + repeat("NI", 40) + "L--42" +
                             repeat("IL--4", 30) + "1" + repeat("IL-", 20) + "IL--43" +
                             repeat("N", 50) + "NI--44" + repeat("NIL--4", 9) + "5\n";
    write_file(path("runs"), runs);
    const std::string expected = engine_output(runs, unescape);
    for (int size = 1; size <= 40; ++size) {
        const run_result r =
            run(with({"--unescape", "--buffer-size", std::to_string(size), path("runs")}));
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_TRUE(r.out == expected) << "buffer size " << size;
    }
    // A run longer than any buffer: 65,537 I's, then an escape.
    const std::string long_run = std::string(65537, 'I') + "IL--41";
    write_file(path("long"), long_run);
    const std::string long_expected = std::string(65537, 'I') + "A";
    ASSERT_EQ(engine_output(long_run, unescape), long_expected);
    for (const char *size : {"1", "7", "4096", "65536", "65537", "1048576"}) {
        const run_result r = run(with({"--unescape", "--buffer-size", size, path("long")}));
        EXPECT_EQ(r.status, 0) << size;
        EXPECT_TRUE(r.out == long_expected) << "buffer size " << size;
    }
}

// ---- pipes and terminals ----

// What is converted reaches a reader after each read, not after 64 KiB
// (with --unescape too, for a line that cannot be the start of an escape).
TEST_F(IcvCommand, InteractiveInputIsWrittenAfterEachRead) {
    for (const char *option : {"--silent", "--unescape"}) {
        int in[2];
        int out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(ICV_COMMAND, "icv", "-f", "GB2312", "-t", "UTF-8", option,
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        ASSERT_EQ(write(in[1], "\xB0\xA1\n", 3), 3);
        pollfd reader{out[0], POLLIN, 0};
        ASSERT_EQ(poll(&reader, 1, 30000), 1) << option << ": no output while the input is open";
        char line[16];
        EXPECT_EQ(read(out[0], line, sizeof line), 4) << option;
        EXPECT_EQ(std::string(line, 4), "\xE5\x95\x8A\n") << option;
        close(in[1]);
        close(out[0]);
        EXPECT_EQ(finish(pid).status, 0) << option;
    }
}

// ---- the habits of iconv(1) ----

TEST_F(IcvCommand, IgnoreAndTranslitSuffixes) {
    write_file(path("ill"),
               "a\x80"
               "b\n");
    const std::vector<std::string> accepted[] = {
        {"-f", "GB2312", "-t", "UTF-8//IGNORE"},
        {"-f", "gb2312//ignore", "-t", "utf8"},
        {"-f", "GB2312", "-t", "UTF-8//TRANSLIT//IGNORE"},
        {"-f", "GB2312", "-t", "UTF-8//translit,Ignore"},
    };
    for (std::vector<std::string> args : accepted) {
        args.push_back(path("ill"));
        const run_result r = run(args);
        EXPECT_EQ(r.status, 1) << args[3];  // something was dropped
        EXPECT_EQ(r.out, "ab\n") << args[3];
        EXPECT_EQ(r.err, "") << args[3];
    }
    run_result r = run({"-f", "GB2312//TRANSLIT", "-t", "UTF-8//", path("ill")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "a");  // no dropping asked: illegal input stops
    r = run({"-f", "GB2312", "-t", "UTF-8//IGNORE//FOO", path("ill")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(
        r.err,
        "icv: unknown suffix '//FOO' in 'UTF-8//IGNORE//FOO' (known: //IGNORE, //TRANSLIT)\n");
}

TEST_F(IcvCommand, OptionMessagesNameTheProgram) {
    const std::string tail = "Try 'icv --help' for more information.\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"-x"}, "icv: invalid option -- 'x'\n"},
        {{"--frob"}, "icv: unrecognized or ambiguous option '--frob'\n"},
        {{"-f"}, "icv: option requires an argument -- 'f'\n"},
        {{"--to-code"}, "icv: option '--to-code' requires an argument\n"},
        {{"--help=x"}, "icv: option '--help' doesn't allow an argument\n"},
        {{"--sil=2"}, "icv: option '--silent' doesn't allow an argument\n"},
        {{"--substitute="}, "icv: option '--substitute' doesn't allow an argument\n"},
        {{"--output=x", "-zo"}, "icv: invalid option -- 'z'\n"},
        {{}, "icv: missing -f FROM and -t TO (the encodings of input and output)\n"},
        {{"-l", "file"}, "icv: -l takes no FILE operands\n"},
        {{"-f", "GB2312", "-t", "UTF-8", "-o", ""}, "icv: -o needs a file name\n"},
    };
    for (const auto &[args, message] : cases) {
        const run_result r = run(args);
        EXPECT_EQ(r.status, 2) << message;
        EXPECT_EQ(r.err, message + tail);
        EXPECT_EQ(r.out, "");
    }
    for (const char *version : {"-V", "--version"}) {
        const run_result r = run({version});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "icv " ICV_VERSION "\n");
    }
    // "-?" asks for help wherever it stands in a group of short options, and
    // whatever came before the group.
    for (const std::vector<std::string> &help :
         {std::vector<std::string>{"-?"}, {"--help"}, {"-c?"}, {"--escape", "-?c"}}) {
        const run_result r = run(help);
        EXPECT_EQ(r.status, 0) << help.back();
        EXPECT_EQ(r.out.rfind("Usage: icv -f FROM -t TO", 0), 0u) << help.back() << r.err;
        EXPECT_NE(r.out.find("--buffer-size"), std::string::npos);
    }
    const run_result usage = run({"--usage"});
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.out,
              "Usage: icv -f FROM -t TO [OPTION...] [FILE...]\n       icv -l [--module-dir=DIR]\n");
    // Names from the command line are shown with control characters escaped.
    const run_result r = run({"-f", "LAT\x1b[2JIN\n", "-t", "UTF-8"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.substr(0, r.err.find(" (known: ")),
              "icv: unknown encoding 'LAT\\x1B[2JIN\\x0A'");
}

}  // namespace
