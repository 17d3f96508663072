// The converters outside the module that tests hold it against: the C
// library's iconv(3) (its own converters, or the bridge's charset when
// GCONV_PATH names the bridge's folder), and commands run as processes.
#ifndef TEST_SUPPORT_OUTSIDE_CONVERTERS_H
#define TEST_SUPPORT_OUTSIDE_CONVERTERS_H

#include <fcntl.h>
#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "call.h"
#include "iconv_handle.h"
#include "stream_driver.h"

namespace icv_test {

// A scratch folder for the input and output files of the processes a test
// runs.
class scratch {
  public:
    scratch() {
        const char *tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/icv-test-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    }
    scratch(const scratch &) = delete;
    scratch &operator=(const scratch &) = delete;
    ~scratch() {
        for (const char *name : {"in", "out", "err"}) unlink(path(name).c_str());
        rmdir(dir_.c_str());
    }
    bool ok() const { return !dir_.empty(); }
    std::string path(const char *name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

struct process_result {
    int status;  // exit status; 127 when the program could not be started
    std::string out;
    std::string err;
};

inline std::string read_file(const std::string &path) {
    std::string content;
    const int fd = open(path.c_str(), O_RDONLY);
    char buf[65536];
    for (ssize_t n = 0; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;)
        content.append(buf, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
    return content;
}

inline bool write_file(const std::string &path, const std::string &content) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool written =
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return close(fd) == 0 && written;
}

// Runs the program (found on PATH) with `input` on standard input, in the C
// locale so that messages are the untranslated ones.
inline process_result run(const scratch &files, std::vector<std::string> args,
                          const std::string &input) {
    if (!write_file(files.path("in"), input)) return {126, "", "cannot write the input"};
    std::vector<char *> argv;
    for (std::string &arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(files.path("in").c_str(), O_RDONLY);
        const int out = open(files.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(files.path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("LC_ALL", "C", 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return {126, "", "cannot run"};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            read_file(files.path("out")), read_file(files.path("err"))};
}

// What one call of iconv(3) did.
struct iconv3_call {
    std::string out;
    size_t consumed;
    int err;  // 0, or errno after the call
};

// The C library's iconv(3): its own converters, or the bridge.
class iconv3 : public iconv_handle {
  public:
    using iconv_handle::iconv_handle;

    // One call with ample room, from the initial state.
    iconv3_call call(std::string_view in) {
        iconv(cd(), nullptr, nullptr, nullptr, nullptr);
        std::string input(in);
        std::string out(in.size() * 4 + 16, '\0');
        char *ip = input.data();
        size_t left = input.size();
        char *op = out.data();
        size_t room = out.size();
        errno = 0;
        const size_t ret = iconv(cd(), &ip, &left, &op, &room);
        const int err = ret == FAILED ? errno : 0;
        if (err == 0) iconv(cd(), nullptr, nullptr, &op, &room);
        out.resize(out.size() - room);
        return {out, input.size() - left, err};
    }

    // The same as an outcome. A call that skipped input (//IGNORE) and went
    // to the end fails with EILSEQ: it converted everything.
    outcome convert(std::string_view in) {
        const iconv3_call c = call(in);
        const bool skipped = c.err == EILSEQ && c.consumed == in.size();
        return {c.out, skipped ? 0 : c.err, c.consumed};
    }
};

}  // namespace icv_test

#endif
