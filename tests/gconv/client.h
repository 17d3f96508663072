// Starting the threaded iconv(3) client (gconv_client.cpp) as a program of
// its own, with its standard output read to the end.
#ifndef TEST_GCONV_CLIENT_H
#define TEST_GCONV_CLIENT_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

namespace gconv_test {

struct run_result {
    int status;
    std::string out;
};

// The environment of this process with the given NAME=VALUE entries in
// place of their names' own.
inline std::vector<std::string> environment_with(const std::vector<std::string> &settings) {
    std::vector<std::string> env(settings);
    for (char **entry = environ; *entry != nullptr; ++entry) {
        const char *equals = std::strchr(*entry, '=');
        const std::size_t name_length =
            equals != nullptr ? static_cast<std::size_t>(equals - *entry) : 0;
        bool replaced = false;
        for (const std::string &s : settings)
            replaced = replaced || (s.size() > name_length &&
                                    s.compare(0, name_length, *entry, name_length) == 0 &&
                                    s[name_length] == '=');
        if (!replaced) env.emplace_back(*entry);
    }
    return env;
}

inline std::vector<char *> pointers_to(std::vector<std::string> &strings) {
    std::vector<char *> pointers;
    for (std::string &s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A ThreadSanitizer build sleeps a second at every exit by default, to let
// late races show; the lifetime tests end the client hundreds of times.
inline std::string tsan_options_without_exit_sleep() {
    const char *options = std::getenv("TSAN_OPTIONS");
    return std::string("TSAN_OPTIONS=") + (options != nullptr ? options : "") +
           (options != nullptr && *options != '\0' ? ":" : "") + "atexit_sleep_ms=0";
}

inline run_result run_client(std::vector<std::string> args,
                             std::vector<std::string> settings = {}) {
    args.insert(args.begin(), ICV_GCONV_CLIENT);
    settings.push_back(tsan_options_without_exit_sleep());
    std::vector<std::string> env = environment_with(settings);
    const std::vector<char *> argv = pointers_to(args);
    const std::vector<char *> envp = pointers_to(env);
    std::array<int, 2> pipe_ends{};
    if (pipe2(pipe_ends.data(), O_CLOEXEC) != 0) return {-1, "pipe failed"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    run_result result{-1, {}};
    char buffer[4096];
    for (ssize_t n; (n = read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) result.out.append(buffer, static_cast<std::size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    close(pipe_ends[0]);
    if (spawned == 0) waitpid(pid, &result.status, 0);
    return result;
}

inline std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}  // namespace gconv_test

#endif
