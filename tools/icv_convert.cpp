// The conversion of each input of icv.
#include "icv_convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "policy.h"

namespace icv {
namespace {

// Bytes carried from one read into the next: a character cut by the end of
// the read. (An escape cut by it the engine holds itself, and restores alike
// wherever the reads end.)
constexpr std::size_t carry_room = 32;
// The output must hold the longest output of one character (two escaped bytes).
constexpr std::size_t min_output_size = 32;

// Buffers are left unfilled: only what is read or converted is ever touched.
byte_buffer allocate(std::size_t size) {
    byte_buffer buffer(static_cast<char *>(std::malloc(size)));
    if (buffer == nullptr) out_of_memory();
    return buffer;
}

constexpr int replacing_flags = ICVH_FLAG_ILSEQ_DROP | ICVH_FLAG_ILSEQ_SUBST | ICVH_FLAG_ILSEQ_HEX |
                                ICVH_FLAG_NONID_DROP | ICVH_FLAG_NONID_HEX |
                                ICVH_FLAG_NONID_TRANSLIT;
// What the user may choose for a character the target lacks: drop it (-c),
// substitute it (--substitute covers it too), escape it or transliterate it.
constexpr int unconvertible_choices =
    ICVH_FLAG_NONID_DROP | ICVH_FLAG_ILSEQ_SUBST | ICVH_FLAG_NONID_HEX | ICVH_FLAG_NONID_TRANSLIT;

bool start_dropping(converter &conv) {
    if ((conv.flags & ICVH_FLAG_ILSEQ_DROP) == 0 || conv.dropping) return false;
    int flags = conv.flags;
    if (icvh_iconvctl(conv.cd, ICVH_CTL_SET_FLAGS, &flags) != 0) return false;
    conv.dropping = true;
    conv.omitted = true;
    return true;
}

void report(const converter &conv, const char *name, const char *what, std::uint64_t offset) {
    if (conv.silent) return;
    std::fprintf(stderr, "icv: %s: %s at byte offset %llu\n", name, what,
                 static_cast<unsigned long long>(offset));
}

// The engine stops with EILSEQ at illegal input and, under
// ICVH_FLAG_NONID_STOP, at a character the target lacks. A private
// whole-string conversion of what follows tells the two apart: it substitutes
// such a character and goes on, but stops at once where the input is illegal.
bool target_lacks_character(const converter &conv, const char *pos, std::size_t left) {
    char sink[16];
    std::size_t unread = left;
    std::size_t room = sizeof sink;
    const std::size_t r = icvh_iconvstr(conv.cd, pos, &unread, sink, &room, 0);
    return r != static_cast<std::size_t>(-1) || errno != EILSEQ || unread != left;
}

enum class step { done, cut, failed };

// Converts in[0, *left) into the output buffer, draining it as it fills.
// On return *pos and *left name the bytes not consumed.
step convert_chunk(converter &conv, const char *name, std::uint64_t chunk_offset, char **pos,
                   std::size_t *left) {
    char *const start = *pos;
    while (*left > 0) {
        char *o = conv.out_buffer.get() + conv.out_used;
        std::size_t room = conv.out_size - conv.out_used;
        const std::size_t r = icvh_iconv(conv.cd, pos, left, &o, &room);
        const int error = errno;
        const bool wrote = o != conv.out_buffer.get() + conv.out_used;
        conv.out_used = static_cast<std::size_t>(o - conv.out_buffer.get());
        if (r != static_cast<std::size_t>(-1)) return step::done;
        if (error == E2BIG && (wrote || conv.out_used > 0)) {
            if (!drain(conv)) return step::failed;
            continue;
        }
        if (error == EINVAL) return step::cut;
        if (error == EILSEQ && start_dropping(conv)) continue;
        if (!drain(conv)) return step::failed;
        const std::uint64_t offset = chunk_offset + static_cast<std::uint64_t>(*pos - start);
        if (error == EILSEQ) {
            report(conv, name,
                   target_lacks_character(conv, *pos, *left) ? "unconvertible character"
                                                             : "illegal input sequence",
                   offset);
        } else {
            std::fprintf(stderr, "icv: %s: conversion failed at byte offset %llu: %s\n", name,
                         static_cast<unsigned long long>(offset), std::strerror(error));
        }
        return step::failed;
    }
    return step::done;
}

// Marks the calls that follow as converting the end of the text, or not.
bool set_input_ends(const converter &conv, bool ends) {
    int flags = 0;
    if (icvh_iconvctl(conv.cd, ICVH_CTL_GET_FLAGS, &flags) != 0) return false;
    flags = ends ? flags | ICVH_FLAG_INPUT_ENDS : flags & ~ICVH_FLAG_INPUT_ENDS;
    return icvh_iconvctl(conv.cd, ICVH_CTL_SET_FLAGS, &flags) == 0;
}

// A character cut off by the end of the input is illegal input: a last call
// marked as the end of the text hands it to the conversion's own policy for
// illegal input (with -c, dropping from the first thing dropped on).
bool finish_cut_character(converter &conv, const char *name, char *bytes, std::size_t length,
                          std::uint64_t offset) {
    char *pos = bytes;
    std::size_t left = length;
    step last = step::cut;
    do {
        if (!set_input_ends(conv, true)) return false;
        last = convert_chunk(conv, name, offset, &pos, &left);
    } while (last == step::cut && start_dropping(conv));
    if (!set_input_ends(conv, false)) return false;
    if (last == step::cut && drain(conv)) {
        report(conv, name, "incomplete character at end of input", offset);
    }
    return last == step::done;
}

// Writes what the conversion still holds and puts it back in its initial state.
bool flush_conversion(converter &conv) {
    for (;;) {
        char *o = conv.out_buffer.get() + conv.out_used;
        std::size_t room = conv.out_size - conv.out_used;
        const std::size_t r = icvh_iconv(conv.cd, nullptr, nullptr, &o, &room);
        const int error = errno;
        conv.out_used = static_cast<std::size_t>(o - conv.out_buffer.get());
        if (r != static_cast<std::size_t>(-1)) return true;
        if (error != E2BIG || conv.out_used == 0) {
            std::fprintf(stderr, "icv: conversion failed at end of input: %s\n",
                         std::strerror(error));
            return false;
        }
        if (!drain(conv)) return false;
    }
}

// Pipes and terminals get what is converted after each read, so that an
// interactive reader is not kept waiting for a full buffer.
bool is_interactive(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode);
}

file_result convert_stream(converter &conv, int in_fd, const char *name) {
    const bool interactive = is_interactive(in_fd);
    std::size_t carry = 0;
    std::uint64_t chunk_offset = 0;  // offset in the file of in[0]
    char *const in = conv.in.get();
    for (bool at_end = false; !at_end;) {
        const ssize_t n = read(in_fd, in + carry, conv.read_size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            if (!drain(conv)) return file_result::stopped;
            std::fprintf(stderr, "icv: %s: read error: %s\n", name, std::strerror(error));
            // What was read is converted; the conversion starts afresh for the next file.
            return flush_conversion(conv) ? file_result::skipped : file_result::stopped;
        }
        at_end = n == 0;
        const std::size_t length = carry + static_cast<std::size_t>(n);
        char *pos = in;
        std::size_t left = length;
        if (convert_chunk(conv, name, chunk_offset, &pos, &left) == step::failed) {
            return file_result::stopped;
        }
        chunk_offset += static_cast<std::uint64_t>(pos - in);
        carry = left;
        if (carry >= carry_room) {
            if (drain(conv)) report(conv, name, "illegal input sequence", chunk_offset);
            return file_result::stopped;
        }
        std::memmove(in, pos, carry);
        if (interactive && !drain(conv)) return file_result::stopped;
    }
    // What is left at the end of the input is a character cut off by it.
    if (carry > 0 && !finish_cut_character(conv, name, in, carry, chunk_offset)) {
        return file_result::stopped;
    }
    return flush_conversion(conv) ? file_result::converted : file_result::stopped;
}

}  // namespace

int command_flags(int flags) {
    // Whether the library would be asked at all, by the engine's own order of
    // the policies.
    const bool translit_matters = conversion_loop::non_identical_action(flags, true) ==
                                  conversion_loop::policy_action::transliterate;
    if (translit_matters && access(icvh_translit_library(), F_OK) != 0) {
        std::fprintf(stderr, "icv: //TRANSLIT: no transliteration library is installed (%s)\n",
                     icvh_translit_library());
        flags &= ~ICVH_FLAG_NONID_TRANSLIT;
    }
    return (flags & unconvertible_choices) != 0 ? flags : flags | ICVH_FLAG_NONID_STOP;
}

int flags_at_open(int flags) {
    if ((flags & ICVH_FLAG_ILSEQ_DROP) == 0) return flags;
    return (flags & ~replacing_flags) | ICVH_FLAG_NONID_STOP;
}

converter make_converter(icvh_t cd, int flags, bool silent, output_target *out,
                         std::size_t buffer_size) {
    const std::size_t out_size = std::max(buffer_size + carry_room, min_output_size);
    return {cd,
            flags,
            silent,
            out,
            buffer_size,
            allocate(buffer_size + carry_room),
            allocate(out_size),
            out_size};
}

bool drain(converter &conv) {
    const char *p = conv.out_buffer.get();
    std::size_t left = conv.out_used;
    while (left > 0) {
        const ssize_t n = write(conv.out->fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            end_if_pipe_closed(error);
            std::fprintf(stderr, "icv: %s: write error: %s\n", conv.out->name.c_str(),
                         std::strerror(error));
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    conv.out_used = 0;
    return true;
}

file_result convert_file(converter &conv, const char *file) {
    const bool standard_input = std::strcmp(file, "-") == 0;
    const char *name = standard_input ? "(standard input)" : file;
    const int fd = standard_input ? STDIN_FILENO : open(file, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (!drain(conv)) return file_result::stopped;
        std::fprintf(stderr, "icv: %s: %s\n", file, std::strerror(error));
        return file_result::skipped;
    }
    // Writing an input into itself would destroy it or grow it without end.
    struct stat input {};
    file_result result = file_result::skipped;
    if (conv.out->has_identity && fstat(fd, &input) == 0 && same_file(input, conv.out->identity)) {
        if (drain(conv)) std::fprintf(stderr, "icv: %s: input file is output file\n", name);
    } else {
        result = convert_stream(conv, fd, name);
    }
    if (!standard_input) close(fd);
    return result;
}

}  // namespace icv
