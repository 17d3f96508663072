// The output of icv, and the temporary file that stands for a named one until
// the run succeeds: signals that stop the run remove it, and so do the other
// ends of a run.
#include "icv_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace icv {
namespace {

// ---- the temporary output file, removed when a signal stops the run ----

// Changed only while the stopping signals are blocked; the handler reads them.
char temp_path[PATH_MAX + 32];
volatile std::sig_atomic_t temp_exists = 0;
// Every asynchronous signal whose default ends the process (a file-size or
// CPU limit, a timer, a user signal among them). SIGKILL cannot be caught;
// the synchronous ones (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) keep their
// default and the sanitizers' handlers, as they come from a fault of our own.
constexpr int stopping_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGXFSZ, SIGUSR1,
                                    SIGUSR2, SIGALRM, SIGVTALRM, SIGXCPU, SIGPROF};

// Returns the mask to restore.
sigset_t block_stopping_signals() {
    sigset_t stopping;
    sigemptyset(&stopping);
    for (const int sig : stopping_signals) sigaddset(&stopping, sig);
    sigset_t previous;
    sigprocmask(SIG_BLOCK, &stopping, &previous);
    return previous;
}

void restore_signal_mask(const sigset_t &previous) { sigprocmask(SIG_SETMASK, &previous, nullptr); }

void remove_temp() {
    const sigset_t previous = block_stopping_signals();
    if (temp_exists != 0) unlink(temp_path);
    temp_exists = 0;
    restore_signal_mask(previous);
}

extern "C" void on_stopping_signal(int sig) {
    if (temp_exists != 0) unlink(temp_path);
    // The handler was reset on entry: the signal, delivered again once this
    // returns, stops the process as it would have.
    raise(sig);
}

void catch_stopping_signals() {
    struct sigaction action {};
    action.sa_handler = on_stopping_signal;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (const int sig : stopping_signals) {
        struct sigaction previous {};
        // A signal ignored by whoever started us stays ignored.
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(sig, &action, nullptr);
    }
}

// ---- the output file ----

std::string directory_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives the temporary at fd the owner and group of the file it replaces, as
// far as this process may, and returns the mode for it: the file's, less what
// would go to someone else (a set-ID bit of an owner or group not kept, and
// when the group is another, group permissions beyond the others').
mode_t replacing_mode(int fd, const struct stat &existing) {
    struct stat temp {};
    const bool known = fstat(fd, &temp) == 0;
    bool owner_kept = known && temp.st_uid == existing.st_uid;
    bool group_kept = known && temp.st_gid == existing.st_gid;
    if ((!owner_kept || !group_kept) && fchown(fd, existing.st_uid, existing.st_gid) == 0) {
        owner_kept = group_kept = true;
    }
    if (!group_kept) group_kept = fchown(fd, static_cast<uid_t>(-1), existing.st_gid) == 0;
    mode_t mode = existing.st_mode & 07777;
    if (!owner_kept) mode &= ~static_cast<mode_t>(S_ISUID);
    if (!group_kept) {
        mode = (mode & ~static_cast<mode_t>(S_ISGID | S_IRWXG)) | (mode & S_IRWXO) << 3;
    }
    return mode;
}

mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Creates the temporary from pattern (ending in XXXXXX) and opens it at
// out->fd; the error number, or 0.
int make_temp(const std::string &pattern, output_target *out) {
    if (pattern.size() >= sizeof temp_path) return ENAMETOOLONG;
    const sigset_t previous = block_stopping_signals();
    std::memcpy(temp_path, pattern.c_str(), pattern.size() + 1);
    out->fd = mkostemp(temp_path, O_CLOEXEC);
    const int error = out->fd < 0 ? errno : 0;
    if (out->fd >= 0) temp_exists = 1;
    restore_signal_mask(previous);
    return error;
}

// "DIR/.NAME.icv-XXXXXX", with NAME cut short where the whole would pass the
// longest name a directory holds.
std::string pattern_beside(const std::string &target) {
    constexpr std::string_view decoration = "..icv-XXXXXX";
    const std::string base = base_of(target).substr(0, NAME_MAX - decoration.size());
    return directory_of(target) + "/." + base + ".icv-XXXXXX";
}

// A temporary in TMPDIR (or /tmp), to be copied into the file it stands for.
bool create_temp_elsewhere(output_target *out, const std::string &target) {
    const char *tmpdir = std::getenv("TMPDIR");
    const std::string dir = tmpdir != nullptr && *tmpdir == '/' ? tmpdir : "/tmp";
    const int error = make_temp(dir + "/icv-XXXXXX", out);
    if (error != 0) {
        std::fprintf(stderr, "icv: %s: cannot create a temporary file in %s: %s\n",
                     out->name.c_str(), dir.c_str(), std::strerror(error));
        return false;
    }
    out->replaced = target;
    out->copied = true;
    return true;
}

// A temporary "DIR/.NAME.icv-XXXXXX" beside the file it will replace, with the
// owner, group and mode of the file it replaces (see replacing_mode). Where
// the directory lets us create nothing, a file we may write is written
// through a temporary elsewhere instead.
bool create_temp(output_target *out, const std::string &target, const struct stat *existing) {
    const int error =
        base_of(target).size() > NAME_MAX ? ENAMETOOLONG : make_temp(pattern_beside(target), out);
    if (error == ENAMETOOLONG) {
        std::fprintf(stderr, "icv: %s: %s\n", out->name.c_str(), std::strerror(error));
        return false;
    }
    if ((error == EACCES || error == EPERM) && existing != nullptr) {
        return create_temp_elsewhere(out, target);
    }
    if (error != 0) {
        std::fprintf(stderr, "icv: %s: cannot create a temporary file beside it: %s\n",
                     out->name.c_str(), std::strerror(error));
        return false;
    }
    const mode_t mode = existing != nullptr ? replacing_mode(out->fd, *existing) : new_file_mode();
    if (fchmod(out->fd, mode) != 0) {
        std::fprintf(stderr, "icv: %s: %s\n", out->name.c_str(), std::strerror(errno));
        close(out->fd);
        remove_temp();
        return false;
    }
    out->replaced = target;
    return true;
}

// Writes all of from into to; the error number, or 0.
int copy_contents(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(from, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t written = write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (written == 0) return EIO;
            if (written < 0 && errno != EINTR) return errno;
            if (written > 0) done += written;
        }
    }
}

// Copies the finished temporary into the file by its own name, which the
// kernel resolves as for any open (a link's target is created as open(2)
// creates it, the protected-symlink rules of sticky folders apply), so the
// file keeps its identity: its links, owner, group and mode. Not atomic: a
// failure midway leaves the file incomplete, and the temporary is then kept
// and named. Whether the file holds the output.
bool copy_temp_into_file(output_target *out) {
    const sigset_t previous = block_stopping_signals();
    temp_exists = 0;  // from here on a stop must not take the only whole copy
    restore_signal_mask(previous);
    const int from = open(temp_path, O_RDONLY | O_CLOEXEC);
    const int to =
        from < 0 ? -1 : open(out->name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (to < 0) {
        std::fprintf(stderr, "icv: %s: %s\n", from < 0 ? temp_path : out->name.c_str(),
                     std::strerror(errno));
        if (from >= 0) close(from);
        unlink(temp_path);
        return false;
    }
    int error = copy_contents(from, to);
    if (error == 0 && fsync(to) != 0 && errno != EINVAL) error = errno;
    if (close(to) != 0 && error == 0) error = errno;
    close(from);
    if (error != 0) {
        std::fprintf(stderr,
                     "icv: %s: write error: %s; it is incomplete, the whole output is in %s\n",
                     out->name.c_str(), std::strerror(error), temp_path);
        return false;
    }
    unlink(temp_path);
    return true;
}

// A symbolic link to a file that does not exist: the output goes to that
// file, created as open(2) creates it once everything converted; the link
// stays. A link the kernel refuses to follow (a loop, a protected link in a
// sticky folder) is refused now, before any work.
bool open_through_dangling_link(const char *output, output_target *out) {
    const int fd = open(output, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) close(fd);
    if (fd < 0 && errno != ENOENT) {
        std::fprintf(stderr, "icv: %s: %s\n", output, std::strerror(errno));
        return false;
    }
    catch_stopping_signals();
    return create_temp_elsewhere(out, output);
}

}  // namespace

bool same_file(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool open_output(const char *output, output_target *out) {
    if (output == nullptr || std::strcmp(output, "-") == 0) {
        out->has_identity =
            fstat(STDOUT_FILENO, &out->identity) == 0 && S_ISREG(out->identity.st_mode);
        return true;
    }
    out->name = output;
    struct stat existing {};
    struct stat link {};
    const bool found = stat(output, &existing) == 0;
    if (!found && lstat(output, &link) == 0 && S_ISLNK(link.st_mode)) {
        return open_through_dangling_link(output, out);
    }
    if (found && !S_ISREG(existing.st_mode)) {
        out->fd = open(output, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (out->fd < 0) std::fprintf(stderr, "icv: %s: %s\n", output, std::strerror(errno));
        return out->fd >= 0;
    }
    const bool exists = found;
    std::string target = output;
    // A symbolic link keeps pointing at the file it names; that file is replaced.
    char resolved[PATH_MAX];
    if (exists && lstat(output, &link) == 0 && S_ISLNK(link.st_mode) &&
        realpath(output, resolved) != nullptr) {
        target = resolved;
    }
    // Replacing takes only the directory's permission; writing takes the file's.
    if (exists && faccessat(AT_FDCWD, output, W_OK, AT_EACCESS) != 0) {
        std::fprintf(stderr, "icv: %s: %s\n", output, std::strerror(errno));
        return false;
    }
    out->has_identity = exists;
    out->identity = existing;
    catch_stopping_signals();
    // A file of several names keeps them all: it is written, not replaced.
    if (exists && existing.st_nlink > 1) return create_temp_elsewhere(out, target);
    return create_temp(out, target, exists ? &existing : nullptr);
}

bool close_output(output_target *out, bool succeeded) {
    if (out->replaced.empty()) {
        if (out->fd == STDOUT_FILENO || close(out->fd) == 0) return succeeded;
        std::fprintf(stderr, "icv: %s: %s\n", out->name.c_str(), std::strerror(errno));
        return false;
    }
    int error = succeeded && !out->copied && fsync(out->fd) != 0 ? errno : 0;
    if (close(out->fd) != 0 && error == 0) error = errno;
    if (succeeded && error != 0) {
        std::fprintf(stderr, "icv: %s: write error: %s\n", out->name.c_str(), std::strerror(error));
        succeeded = false;
    }
    if (succeeded && out->copied) return copy_temp_into_file(out);
    // The rename and the forgetting of the temporary are one step for the
    // signal handler, which must never remove a name that is FILE's by now.
    const sigset_t previous = block_stopping_signals();
    error = succeeded && rename(temp_path, out->replaced.c_str()) != 0 ? errno : 0;
    if (succeeded && error == 0) temp_exists = 0;
    restore_signal_mask(previous);
    // A file we may write in a directory that does not let us replace it (a
    // sticky one of another's) is written instead.
    if (error == EPERM || error == EACCES) return copy_temp_into_file(out);
    if (error != 0) {
        std::fprintf(stderr, "icv: %s: cannot replace it by the finished temporary file: %s\n",
                     out->name.c_str(), std::strerror(error));
        succeeded = false;
    }
    if (!succeeded) remove_temp();
    return succeeded;
}

// ---- ends of the run ----

namespace {

// Whether whoever started us ignored SIGPIPE: a closed pipe is then an
// ordinary write error, as it is for cat.
bool sigpipe_ignored_at_start = false;

}  // namespace

void watch_for_closed_pipes() {
    sigpipe_ignored_at_start = std::signal(SIGPIPE, SIG_IGN) == SIG_IGN;
}

void end_if_pipe_closed(int error) {
    if (error != EPIPE || sigpipe_ignored_at_start) return;
    remove_temp();
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGPIPE);
}

[[noreturn]] void out_of_memory() {
    remove_temp();
    std::fputs("icv: out of memory\n", stderr);
    std::exit(1);
}

int finish_stdout() {
    errno = 0;
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
    const int error = errno != 0 ? errno : EIO;
    end_if_pipe_closed(error);
    std::fprintf(stderr, "icv: write error: %s\n", std::strerror(error));
    return 1;
}

}  // namespace icv
