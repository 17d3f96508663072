// Drives a conversion the way a streaming host does: the input in pieces, the
// output in windows of varying room, a cut character handed back after EINVAL
// and presented again with more input, a flush at the end. Every piece and
// every window is a heap block of exactly its size, so that a read or write
// past either shows up under the sanitizers and valgrind. Free of GoogleTest:
// the fuzz targets use it too.
#ifndef TEST_SUPPORT_STREAM_DRIVER_H
#define TEST_SUPPORT_STREAM_DRIVER_H

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "generic_iconv.h"

namespace icv_test {

// A small deterministic generator (splitmix64), so that a failing case can be
// replayed from its seed alone.
class rng {
  public:
    explicit rng(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A value in [0, n); 0 when n is 0.
    size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

  private:
    uint64_t state_;
};

// How a whole conversion ended.
struct outcome {
    std::string out;      // every byte written, the flush's included
    int err = 0;          // 0, or the error that ended the conversion
    size_t consumed = 0;  // input bytes consumed
    bool operator==(const outcome &) const = default;
};

// "41 B0 A1": bytes for a failure message.
inline std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

inline std::string describe(const outcome &r) {
    return "out [" + to_hex(r.out) + "] err " + std::to_string(r.err) + " consumed " +
           std::to_string(r.consumed);
}

// How GoogleTest shows an outcome in a failed comparison.
inline void PrintTo(const outcome &r, std::ostream *os) { *os << describe(r); }

inline std::unique_ptr<char[]> exact_copy(std::string_view bytes) {
    auto block = std::make_unique<char[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// Output room for one call: a heap block of exactly `room` bytes.
class output_window {
  public:
    explicit output_window(size_t room) : block_(std::make_unique<char[]>(room)), room_(room) {
        pos_ = block_.get();
        left_ = room;
    }
    char **pos() { return &pos_; }
    size_t *left() { return &left_; }
    // The pointer and the count moved together and stayed inside the block.
    bool sane() const {
        return pos_ >= block_.get() && left_ <= room_ &&
               static_cast<size_t>(pos_ - block_.get()) == room_ - left_;
    }
    std::string_view written() const {
        return sane() ? std::string_view(block_.get(), static_cast<size_t>(pos_ - block_.get()))
                      : std::string_view();
    }
    size_t room() const { return room_; }

  private:
    std::unique_ptr<char[]> block_;
    size_t room_;
    char *pos_;
    size_t left_;
};

inline constexpr size_t CALL_FAILED = static_cast<size_t>(-1);

// The entry point a conversion is driven through: the host's _icv_iconv (the
// module's own pair takes the binding's road there), or the engine's
// _generic_iconv, which takes the general road through the descriptors.
using entry_point = size_t (*)(void *, char **, size_t *, char **, size_t *);

inline size_t general_road(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                           size_t *outbytesleft) {
    return _generic_iconv(static_cast<conv_state *>(cd), inbuf, inbytesleft, outbuf, outbytesleft);
}
// An error value no conversion reports: the conversion broke a rule of the
// calling convention (a success with input left, output past its window).
inline constexpr int BROKEN_CONTRACT = -1000;

// A flush with output room that grows after every E2BIG.
inline int flush_into(void *cd, std::string &out, rng &gen, size_t max_room,
                      entry_point entry = _icv_iconv) {
    for (size_t stalled = 0; stalled < 64; ++stalled) {
        output_window window(gen.below(max_room + 1) + stalled * 8);
        errno = 0;
        const size_t ret = entry(cd, nullptr, nullptr, window.pos(), window.left());
        const int err = errno;
        if (!window.sane()) return BROKEN_CONTRACT;
        out += window.written();
        if (ret != CALL_FAILED) return 0;
        if (err != E2BIG || !window.written().empty()) return err == 0 ? BROKEN_CONTRACT : err;
    }
    return E2BIG;
}

// One call with ample room, then a flush.
inline outcome convert_whole(void *cd, std::string_view in, entry_point entry = _icv_iconv) {
    outcome r;
    auto input = exact_copy(in);
    char *ip = input.get();
    size_t left = in.size();
    output_window window(in.size() * 24 + 64);
    errno = 0;
    const size_t ret = entry(cd, &ip, &left, window.pos(), window.left());
    r.err = ret == CALL_FAILED ? errno : (left == 0 ? 0 : BROKEN_CONTRACT);
    if (!window.sane()) r.err = BROKEN_CONTRACT;
    r.out = window.written();
    r.consumed = in.size() - left;
    rng gen(0);
    const int flushed = flush_into(cd, r.out, gen, 4096, entry);
    if (r.err == 0) r.err = flushed;
    return r;
}

// The same conversion with the input handed out in pieces of 0 to max_piece
// bytes and output windows of 0 to max_room bytes; a window that is too small
// is retried with more room. With flushes_between, flush calls (with and
// without an output buffer) come between some of the pieces as well.
inline outcome convert_pieces(void *cd, std::string_view in, rng &gen, size_t max_piece,
                              size_t max_room, bool flushes_between = false,
                              entry_point entry = _icv_iconv) {
    outcome r;
    std::string carried;  // a cut character handed back with EINVAL
    size_t given = 0;
    // Far more calls than any conversion of this input needs: a conversion
    // that keeps "progressing" without end has broken the convention.
    size_t calls_left = 64 * in.size() + 1024;
    for (;;) {
        const size_t piece = std::min(in.size() - given, gen.below(max_piece + 1));
        const std::string chunk = carried + std::string(in.substr(given, piece));
        given += piece;
        carried.clear();
        auto input = exact_copy(chunk);
        char *ip = input.get();
        size_t left = chunk.size();
        size_t stalled = 0;
        if (chunk.empty()) {
            // A call without input bytes is no flush: it converts nothing.
            output_window window(gen.below(max_room + 1));
            if (entry(cd, &ip, &left, window.pos(), window.left()) != 0 ||
                !window.written().empty()) {
                r.err = BROKEN_CONTRACT;
                return r;
            }
        }
        while (left > 0) {
            output_window window(gen.below(max_room + 1) + stalled * 4);
            const size_t before = left;
            errno = 0;
            const size_t ret = entry(cd, &ip, &left, window.pos(), window.left());
            const int err = errno;
            if (!window.sane() || left > before || calls_left-- == 0) {
                r.err = BROKEN_CONTRACT;
                return r;
            }
            r.out += window.written();
            r.consumed += before - left;
            if (ret != CALL_FAILED) {
                if (left != 0) r.err = BROKEN_CONTRACT;
                if (left != 0) return r;
                break;
            }
            if (err == E2BIG) {
                const bool progress = before != left || !window.written().empty();
                stalled = progress ? 0 : stalled + 1;
                if (stalled > 64) {
                    r.err = E2BIG;
                    return r;
                }
                continue;
            }
            if (err == EINVAL && given < in.size()) {
                carried.assign(ip, left);
                break;
            }
            r.err = flush_into(cd, r.out, gen, max_room, entry) == 0 ? err : BROKEN_CONTRACT;
            return r;
        }
        if (given == in.size() && carried.empty()) break;
        if (flushes_between && gen.below(4) == 0) {
            if (gen.below(2) == 0) {
                if (entry(cd, nullptr, nullptr, nullptr, nullptr) != 0) {
                    r.err = BROKEN_CONTRACT;
                    return r;
                }
            } else if (flush_into(cd, r.out, gen, max_room, entry) != 0) {
                r.err = BROKEN_CONTRACT;
                return r;
            }
        }
    }
    r.err = flush_into(cd, r.out, gen, max_room, entry);
    return r;
}

}  // namespace icv_test

#endif
