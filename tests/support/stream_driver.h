// Drives a conversion the way a streaming host does: the input in pieces, the
// output in windows of varying room, a cut character handed back after EINVAL
// and presented again with more input, a flush at the end. Every call goes
// through the one call helper (support/call.h), so every piece and window is
// a heap block of exactly its size.
#ifndef TEST_SUPPORT_STREAM_DRIVER_H
#define TEST_SUPPORT_STREAM_DRIVER_H

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "bytes.h"
#include "call.h"
#include "rng.h"
#include "road.h"

namespace icv_test {

// How a whole conversion ended.
struct outcome {
    std::string out;      // every byte written, the flush's included
    int err = 0;          // 0, or the error that ended the conversion
    size_t consumed = 0;  // input bytes consumed
    bool operator==(const outcome &) const = default;
};

inline std::string describe(const outcome &r) {
    return "out [" + to_hex(r.out) + "] err " + std::to_string(r.err) + " consumed " +
           std::to_string(r.consumed);
}

// How GoogleTest shows an outcome in a failed comparison.
inline void PrintTo(const outcome &r, std::ostream *os) { *os << describe(r); }

// A whole-string conversion as an outcome.
inline outcome ended(const call_result &c) { return {c.out, c.err, c.consumed}; }

// A flush with output room that grows after every E2BIG.
inline int flush_into(void *cd, std::string &out, rng &gen, size_t max_room,
                      entry_point entry = chosen_road()) {
    for (size_t stalled = 0; stalled < 64; ++stalled) {
        const call_result c = call(entry, cd, std::nullopt, gen.below(max_room + 1) + stalled * 8);
        if (c.err == BROKEN_CONTRACT) return BROKEN_CONTRACT;
        out += c.out;
        if (c.ret != FAILED) return 0;
        if (c.err != E2BIG || !c.out.empty()) return c.err == 0 ? BROKEN_CONTRACT : c.err;
    }
    return E2BIG;
}

// One call with ample room, then a flush.
inline outcome convert_whole(void *cd, std::string_view in, entry_point entry = chosen_road()) {
    const call_result c = call(entry, cd, in, in.size() * 24 + 64);
    outcome r{c.out, 0, c.consumed};
    if (c.err == BROKEN_CONTRACT)
        r.err = BROKEN_CONTRACT;
    else if (c.ret == FAILED)
        r.err = c.err;
    else if (c.consumed != in.size())
        r.err = BROKEN_CONTRACT;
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
                              entry_point entry = chosen_road()) {
    outcome r;
    const auto broken = [&r] {
        r.err = BROKEN_CONTRACT;
        return r;
    };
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
        std::string_view rest = chunk;
        size_t stalled = 0;
        if (chunk.empty()) {
            // A call without input bytes is no flush: it converts nothing.
            const call_result c = call(entry, cd, rest, gen.below(max_room + 1));
            if (c.ret != 0 || !c.out.empty()) return broken();
        }
        while (!rest.empty()) {
            const call_result c = call(entry, cd, rest, gen.below(max_room + 1) + stalled * 4);
            if (c.err == BROKEN_CONTRACT || calls_left-- == 0) return broken();
            r.out += c.out;
            r.consumed += c.consumed;
            rest.remove_prefix(c.consumed);
            if (c.ret != FAILED) {
                if (!rest.empty()) return broken();
                break;
            }
            if (c.err == E2BIG) {
                const bool progress = c.consumed != 0 || !c.out.empty();
                stalled = progress ? 0 : stalled + 1;
                if (stalled > 64) {
                    r.err = E2BIG;
                    return r;
                }
                continue;
            }
            if (c.err == EINVAL && given < in.size()) {
                carried = rest;
                break;
            }
            r.err = flush_into(cd, r.out, gen, max_room, entry) == 0 ? c.err : BROKEN_CONTRACT;
            return r;
        }
        if (given == in.size() && carried.empty()) break;
        if (flushes_between && gen.below(4) == 0) {
            if (gen.below(2) == 0) {
                if (entry(cd, nullptr, nullptr, nullptr, nullptr) != 0) return broken();
            } else if (flush_into(cd, r.out, gen, max_room, entry) != 0) {
                return broken();
            }
        }
    }
    r.err = flush_into(cd, r.out, gen, max_room, entry);
    return r;
}

}  // namespace icv_test

#endif
