// Driving the bridge's step function as the C library's framework does: a
// step of ours, either last or followed by a built-in step, fed input in
// pieces with some room at a time. The following step here takes a random
// number of whole UTF-8 characters of what it is given and stops there, as a
// step whose own output is full does.
#ifndef FUZZ_GCONV_STEP_DRIVER_H
#define FUZZ_GCONV_STEP_DRIVER_H

#include <gconv.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

extern "C" int gconv_init(__gconv_step *step);
extern "C" int gconv(__gconv_step *step, __gconv_step_data *data, const unsigned char **inptrp,
                     const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible,
                     int do_flush, int consume_incomplete);

namespace icv_fuzz {

struct step_run {
    std::string out;  // what the last step wrote, or the next step took
    std::size_t consumed = 0;
    int status = __GCONV_OK;
    int held = 0;  // bytes of a cut character kept in the state
};

inline std::string describe(const step_run &r) {
    return "status " + std::to_string(r.status) + ", consumed " + std::to_string(r.consumed) +
           ", held " + std::to_string(r.held) + ", " + std::to_string(r.out.size()) + " bytes out";
}

// A run in pieces against the same run in one call. Bytes held in the state
// were consumed by an earlier call: where the conversion stands is what was
// consumed less what is held, and a held character that turns out illegal
// stays held. Under //IGNORE the last call reports EILSEQ only if it skipped
// something.
inline void expect_same_run(const step_run &whole, const step_run &split, bool ignore) {
    const std::string both = "one call: " + describe(whole) + "; in pieces: " + describe(split);
    FUZZ_CHECK(split.out == whole.out, both);
    FUZZ_CHECK(split.consumed - split.held == whole.consumed - whole.held, both);
    if (split.status != __GCONV_ILLEGAL_INPUT) FUZZ_CHECK(split.held == whole.held, both);
    if (!ignore) FUZZ_CHECK(split.status == whole.status, both);
}

// The choices of one run; a zero gen makes it one call with room to spare.
struct step_choices {
    bool chained;             // a built-in step follows ours
    bool consume_incomplete;  // keep a cut character in the state
    bool ignore;              // //IGNORE
    icv_test::rng *gen;       // null: one piece, ample room, the next step takes all
    std::size_t max_piece;
    std::size_t max_room;
};

class step_driver {
  public:
    step_driver(const char *from, const char *to) {
        steps_[0].__from_name = const_cast<char *>(from);
        steps_[0].__to_name = const_cast<char *>(to);
        steps_[1].__fct = &next_step;
        ok_ = restart();
    }
    bool ok() const { return ok_; }
    // As the framework does at the open of a step's first descriptor.
    bool restart() { return gconv_init(&steps_[0]) == __GCONV_OK; }

    // One descriptor's conversion; several threads may run at once.
    step_run run(std::string_view text, const step_choices &c) {
        run_context context{&c, {}};
        current_ = &context;
        __mbstate_t state{};
        __gconv_step_data data[2]{};
        data[0].__statep = &state;
        data[0].__flags =
            (c.chained ? 0 : __GCONV_IS_LAST) | (c.ignore ? __GCONV_IGNORE_ERRORS : 0);
        data[1].__flags = __GCONV_IS_LAST;
        const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
        step_run r;
        std::size_t piece_end = 0;
        for (std::size_t calls = 0; calls < text.size() * 8 + 64; ++calls) {
            piece_end = std::max(piece_end, r.consumed);
            if (piece_end == r.consumed || r.status == __GCONV_INCOMPLETE_INPUT)
                piece_end = std::min(text.size(), piece_end + piece_size(c));
            // Exactly the room, on the heap, so that a write past it is seen.
            std::vector<unsigned char> room(room_size(c, text.size()));
            data[0].__outbuf = room.data();
            data[0].__outbufend = room.data() + room.size();
            const unsigned char *in = bytes + r.consumed;
            std::size_t irreversible = 0;
            r.status = gconv(&steps_[0], data, &in, bytes + piece_end, nullptr, &irreversible, 0,
                             c.consume_incomplete ? 1 : 0);
            FUZZ_CHECK(in >= bytes + r.consumed && in <= bytes + piece_end, describe(r));
            FUZZ_CHECK(
                data[0].__outbuf >= room.data() && data[0].__outbuf <= room.data() + room.size(),
                describe(r));
            const bool moved = in != bytes + r.consumed;
            r.consumed = static_cast<std::size_t>(in - bytes);
            if (!c.chained)
                r.out.append(reinterpret_cast<char *>(room.data()),
                             static_cast<std::size_t>(data[0].__outbuf - room.data()));
            r.held = state.__count & 7;
            if (!keeps_going(r.status, moved, c.ignore, r.consumed == text.size(),
                             piece_end == text.size()))
                break;
        }
        if (c.chained) r.out = context.taken;
        current_ = nullptr;
        return r;
    }

  private:
    static bool keeps_going(int status, bool moved, bool ignore, bool all_read, bool last_piece) {
        switch (status) {
            case __GCONV_EMPTY_INPUT:
                return !all_read;
            case __GCONV_FULL_OUTPUT:
                return true;
            case __GCONV_INCOMPLETE_INPUT:
                return !last_piece;
            case __GCONV_ILLEGAL_INPUT:
                return ignore && moved && !all_read;
            default:
                return false;
        }
    }

    struct run_context {
        const step_choices *choices;
        std::string taken;  // what the next step took
    };
    // The run of this thread, for the next step, which the framework gives
    // nothing of the run's own.
    static inline thread_local run_context *current_ = nullptr;

    static std::size_t piece_size(const step_choices &c) {
        if (c.gen == nullptr) return std::string::npos / 2;
        return 1 + c.gen->below(c.max_piece);
    }
    // At least the longest character either direction writes.
    static std::size_t room_size(const step_choices &c, std::size_t text_size) {
        if (c.gen == nullptr) return text_size * 4 + 16;
        return 4 + c.gen->below(c.max_room);
    }

    // The built-in step after ours: takes whole UTF-8 characters, all of
    // them or (now and then) fewer, at least one.
    static int next_step(__gconv_step *, __gconv_step_data *, const unsigned char **inptrp,
                         const unsigned char *inend, unsigned char **, size_t *, int do_flush,
                         int) {
        if (do_flush != 0) return __GCONV_OK;
        run_context &run = *current_;
        const unsigned char *p = *inptrp;
        std::vector<const unsigned char *> starts;
        for (const unsigned char *q = p; q < inend; ++q)
            if ((*q & 0xC0) != 0x80) starts.push_back(q);
        const unsigned char *stop = inend;
        icv_test::rng *gen = run.choices->gen;
        if (gen != nullptr && starts.size() > 1 && gen->below(3) == 0)
            stop = starts[1 + gen->below(starts.size() - 1)];
        run.taken.append(reinterpret_cast<const char *>(p), static_cast<std::size_t>(stop - p));
        *inptrp = stop;
        return stop == inend ? __GCONV_EMPTY_INPUT : __GCONV_FULL_OUTPUT;
    }

    __gconv_step steps_[2]{};
    bool ok_ = false;
};

}  // namespace icv_fuzz

#endif
