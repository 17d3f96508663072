// The icv command run as a process: files and pipes, every option, messages and
// exit codes, characters cut at every buffer boundary, write errors, and output
// equal to the engine's for the same input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host_cells.h"
#include "icvhost.h"

namespace {

const std::string examples = std::string(ICV_SOURCE_DIR) + "/examples";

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
};

class IcvCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        char dir_template[] = "/tmp/icv-command-XXXXXX";
        ASSERT_NE(mkdtemp(dir_template), nullptr);
        dir = dir_template;
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + dir + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // Runs icv with args and input on standard input; standard output goes to
    // stdout_fd when one is given, else to a file that the result reads.
    run_result run(std::vector<std::string> args, const std::string &input = "",
                   int stdout_fd = -1) const {
        write_file(path("stdin"), input);
        write_file(path("stdout"), "");
        args.insert(args.begin(), ICV_COMMAND);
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

    run_result finish(pid_t pid) const {
        int status = 0;
        waitpid(pid, &status, 0);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return {code, read_file(path("stdout")), read_file(path("stderr"))};
    }

    std::string dir;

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
template <size_t N>
std::string mix_of(const std::string (&pieces)[N]) {
    std::string input;
    unsigned seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        input += pieces[(seed >> 16) % N];
    }
    return input + "\n";
}

// The result of the call is the count of unconvertible input bytes, which
// only the reverse direction has.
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
    EXPECT_EQ(converted != 0, std::string_view(from) != "GB2312" && converted != size_t(-1));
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

TEST_F(IcvCommand, PoliciesEqualTheEngineAtEveryBufferSize) {
    // Good characters, bad bytes, unassigned cells, a lead byte before ASCII
    // and escapes whole and broken, in a fixed pseudo-random order.
    const std::string pieces[] = {"\xB0\xA1", "\xD6\xD0", "A",    "\n",    "\x80",   "\xFF",
                                  "\xAA\xA1", "\xB0\x41", "IL--", "IL--4", "IL--41", "NI--B0"};
    const std::string input = mix_of(pieces);
    write_file(path("mixed"), input);
    const std::pair<const char *, int> policies[] = {
        {"-c", ICVH_FLAG_ILSEQ_DROP},
        {"--substitute", ICVH_FLAG_ILSEQ_SUBST},
        {"--escape", ICVH_FLAG_ILSEQ_HEX},
    };
    for (const auto &[option, flags] : policies) {
        for (const bool unescape : {false, true}) {
            const int all = flags | (unescape ? ICVH_FLAG_ILSEQ_UNHEX | ICVH_FLAG_NONID_UNHEX : 0);
            const std::string expected = engine_output(input, all);
            for (const char *size : {"1", "2", "3", "7", "64"}) {
                std::vector<std::string> args =
                    with({option, "--buffer-size", size, path("mixed")});
                if (unescape) args.emplace_back("--unescape");
                const run_result r = run(args);
                // -c reports that it dropped something, as iconv(1) does.
                EXPECT_EQ(r.status, flags == ICVH_FLAG_ILSEQ_DROP ? 1 : 0)
                    << option << unescape << size;
                EXPECT_TRUE(r.out == expected)
                    << option << " unescape " << unescape << " size " << size;
            }
        }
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

TEST_F(IcvCommand, ReversePoliciesEqualTheEngineAtEveryBufferSize) {
    // Characters with and without a GB2312 code, bad bytes, broken and
    // over-long forms, in a fixed pseudo-random order.
    const std::string pieces[] = {"\xE5\x95\x8A", "\xE4\xB8\xAD",     "A",     "\n",   "\xC3\x80",
                                  "\xE3\x83\xBB", "\xF0\x9F\x98\x80", "\x80",  "\xFF", "\xE5\x95",
                                  "\xC2",         "\xE0\x80\xAF",     "NI--C3"};
    const std::string input = mix_of(pieces);
    write_file(path("mixed"), input);
    const std::pair<const char *, int> policies[] = {
        {"-c", ICVH_FLAG_ILSEQ_DROP | ICVH_FLAG_NONID_DROP},
        {"--substitute", ICVH_FLAG_ILSEQ_SUBST},
        {"--escape", ICVH_FLAG_ILSEQ_HEX | ICVH_FLAG_NONID_HEX},
    };
    for (const auto &[option, flags] : policies) {
        const std::string expected = engine_output(input, flags, "UTF-8", "GB2312");
        for (const char *size : {"1", "2", "3", "7", "64"}) {
            const run_result r =
                run({"-f", "UTF-8", "-t", "GB2312", option, "--buffer-size", size, path("mixed")});
            EXPECT_EQ(r.status, flags & ICVH_FLAG_ILSEQ_DROP ? 1 : 0) << option << size;
            EXPECT_TRUE(r.out == expected) << option << " size " << size;
        }
    }
}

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
         "aIL--80IL--B0IL--41bIL--B0",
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
    const std::string cut = "incomplete character at end of input at byte offset ";
    const bad_input_case cases[] = {
        {"unconvertible substituted", {}, "a\xC3\x80\xE5\x95\x8A", "a?\xB0\xA1", 0, ""},
        {"translit without library substitutes", {"--translit"}, "a\xC3\x80", "a?", 0, ""},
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
        {{"-f", "LATIN1", "-t", "UTF-8"}, 1, "icv: unknown encoding 'LATIN1'\n"},
        {{"-f", "UTF-8", "-t", "../GB2312"}, 1, "icv: unknown encoding '../GB2312'\n"},
        {{"-f", "GB2312", "-t", "EUC-CN"},
         1,
         "icv: conversion from GB2312 to GB2312 is not supported"},
        {with({"--module-dir", dir}), 1, "icv: conversion from GB2312 to UTF-8 is not supported"},
        {{"-t", "UTF-8"}, 2, "icv: both -f FROM and -t TO are required\n"},
        {with({"--buffer-size", "0"}), 2, "icv: invalid buffer size: 0\n"},
        {with({"--no-such-option"}), 2, ""},
    };
    for (const auto &c : cases) {
        const run_result r = run(c.args, "A");
        EXPECT_EQ(r.status, c.status) << c.err_start;
        EXPECT_EQ(r.out, "") << c.err_start;
        EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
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

    // A reader that has gone away: the write fails with EPIPE, not with a signal.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    r = run(with({example}), "", ends[1]);
    close(ends[1]);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icv: (standard output): write error: Broken pipe\n");
}

TEST_F(IcvCommand, RefusesToOverwriteItsInput) {
    write_file(path("in"), "\xB0\xA1");
    const run_result r = run(with({path("in"), "-o", path("in")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "icv: " + path("in") + ": the output file is also an input file\n");
    EXPECT_EQ(read_file(path("in")), "\xB0\xA1");
}

TEST_F(IcvCommand, ListHelpAndVersion) {
    run_result r = run({"-l"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "GB2312 -> UTF-8\nUTF-8 -> GB2312\n");
    r = run({"-l", "--module-dir", dir});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: icv -f FROM -t TO", 0), 0u);
    r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "icv " ICV_VERSION "\n");
}

}  // namespace
