// _icv_iconv converts a record that holds this module's own pair on the
// engine's road for that pair; _generic_iconv, and _icv_iconv for any other
// record, read every slot from the record. Both roads must give the same
// result for every input, flag, split of the input and size of the output:
// the same bytes, results, errno, cursor and record fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "GB2312.h"
#include "UTF-8.h"
#include "call.h"
#include "composed_codes.h"
#include "generic_iconv.h"
#include "record.h"
#include "rng.h"

namespace {

using icv_test::FAILED;

// Where a record is converted: this module's record through _icv_iconv (its
// pair road), the same record through _generic_iconv, and a record with copies
// of the descriptors through _icv_iconv (which then takes the general road).
enum class road { binding, generic, copied_descriptors };

const encoding_desc gb2312_copy = gb2312_desc;
const encoding_desc utf8_copy = utf8_desc;

// Everything a sequence of calls shows to its caller.
struct transcript {
    std::string out;
    std::vector<size_t> results;
    std::vector<int> errors;
    std::vector<size_t> consumed;
    std::vector<int> pending;  // _errno after each call
    std::vector<int> held;     // hex_len after each call
    size_t irreversible = 0;
    bool operator==(const transcript &) const = default;
};

// Sets a mode of a record after it opened, as another binding's record might
// hold it.
using record_mode = void (*)(conv_state *);

class conversion {
  public:
    conversion(road r, int flags, bool via_iconvstr, record_mode mode = nullptr)
        : road_(r),
          record_(r == road::copied_descriptors
                      ? std::make_unique<icv_test::record>(&gb2312_copy, &utf8_copy, flags)
                      : std::make_unique<icv_test::record>(flags)) {
        EXPECT_TRUE(record_->open());
        state()->via_iconvstr = via_iconvstr;
        if (mode != nullptr) mode(state());
    }
    size_t call(char **in, size_t *in_left, char **out, size_t *out_left) {
        if (road_ == road::generic) return _generic_iconv(state(), in, in_left, out, out_left);
        return _icv_iconv(state(), in, in_left, out, out_left);
    }
    conv_state *state() const { return record_->state(); }

  private:
    road road_;
    std::unique_ptr<icv_test::record> record_;
};

// Feeds the input at most in_step new bytes a call into `room` bytes of
// output, as a caller resuming after E2BIG and EINVAL does, then flushes.
transcript run(road r, const std::string &input, int flags, bool via_iconvstr, size_t in_step,
               size_t room, record_mode mode = nullptr) {
    conversion c(r, flags, via_iconvstr, mode);
    transcript t;
    size_t offset = 0;
    size_t end = 0;
    for (int calls = 0; offset < input.size() && calls < 4000; ++calls) {
        end = std::min(input.size(), std::max(end, offset) + in_step);
        std::string piece = input.substr(offset, end - offset);
        std::string out(room, '\0');
        char *in = piece.data();
        size_t in_left = piece.size();
        char *outp = out.data();
        size_t out_left = room;
        errno = 12345;
        const size_t result = c.call(&in, &in_left, &outp, &out_left);
        t.errors.push_back(errno);
        t.results.push_back(result);
        t.consumed.push_back(piece.size() - in_left);
        t.pending.push_back(c.state()->_errno);
        t.held.push_back(c.state()->hex_len);
        t.out.append(out.data(), room - out_left);
        offset += piece.size() - in_left;
        // Illegal input without a policy, or a stop at a NUL, ends the text.
        if (result == FAILED && errno != E2BIG && errno != EINVAL) break;
        if (result != FAILED && in_left > 0) break;
        if (result == FAILED && errno == EINVAL && end == input.size()) break;
    }
    t.irreversible = c.state()->num_irreversible;
    std::string out(64, '\0');
    char *outp = out.data();
    size_t out_left = out.size();
    t.results.push_back(c.call(nullptr, nullptr, &outp, &out_left));
    t.out.append(out.data(), out.size() - out_left);
    return t;
}

// Text of every kind the reader meets: ASCII, NUL, hanzi and symbols, cells
// without a character, bytes that start nothing, a lead byte before a bad
// trail byte, escapes to restore, and a lead byte cut off at the end.
std::string make_input(std::uint64_t seed) {
    static const char *const pieces[] = {
        "A",          "hello ",
        "" /* NUL */, "\xB0\xA1",
        "\xD6\xD0",   "\xF7\xFE",
        "\xA1\xA1",   "\xA3\xC1",
        "\xA1\xA4",   "\xA2\xA1",
        "\xAA\xA1",   "\x80",
        "\xFF",       "\xB0\x41",
        "IL--41",     "NI--e9",
        "IL--4G",     "IL-",
        "\xD7\xFA",   "\xA8\xBF",
        "I",          "a longer run of ASCII text, copied in blocks; "};
    icv_test::rng gen(seed);
    std::string text;
    const size_t count = 1 + gen.below(24);
    for (size_t i = 0; i < count; ++i) {
        const size_t pick = gen.below(std::size(pieces));
        text += pick == 2 ? std::string(1, '\0') : std::string(pieces[pick]);
    }
    if (gen.below(4) == 0) text += '\xB0';
    return text;
}

const int kFlagSets[] = {0,
                         FLAG_ILSEQ_SUBST,
                         FLAG_ILSEQ_DROP,
                         FLAG_ILSEQ_HEX,
                         FLAG_ILSEQ_UNHEX,
                         FLAG_NONID_UNHEX,
                         FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX | FLAG_ILSEQ_HEX,
                         FLAG_SKIP_NUL | FLAG_ILSEQ_SUBST,
                         FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_NONID_DROP};

TEST(Roads, EveryRoadGivesTheSameTranscript) {
    const size_t steps[] = {1, 2, 3, 7, 1000};
    const size_t rooms[] = {1, 2, 3, 5, 8, 4096};
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        const std::string input = make_input(seed);
        for (int flags : kFlagSets) {
            for (bool via_iconvstr : {false, true}) {
                const size_t step = steps[seed % std::size(steps)];
                const size_t room = rooms[(seed / 5) % std::size(rooms)];
                const transcript own = run(road::binding, input, flags, via_iconvstr, step, room);
                SCOPED_TRACE(testing::Message()
                             << "seed " << seed << " flags " << flags << " iconvstr "
                             << via_iconvstr << " step " << step << " room " << room);
                EXPECT_EQ(own, run(road::generic, input, flags, via_iconvstr, step, room));
                EXPECT_EQ(own,
                          run(road::copied_descriptors, input, flags, via_iconvstr, step, room));
            }
        }
    }
}

// The plain run of the module's pair road stops exactly at the character that
// does not fit: every output size from 0 up gives the same as the general road.
TEST(Roads, EveryOutputSizeAgrees) {
    const std::string input =
        "ab\xB0\xA1\xD6\xD0x\xA1\xA1\xF7\xFE"
        "cd0123456789abcdefghij\xB0\xA1klmnopqrstuvwxyz";
    for (size_t room = 1; room <= 60; ++room) {
        SCOPED_TRACE(room);
        EXPECT_EQ(run(road::binding, input, 0, false, 1000, room),
                  run(road::generic, input, 0, false, 1000, room));
    }
}

// A record that takes the module's pair road while a flag changes between
// calls (a control request) behaves as the general road does.
TEST(Roads, FlagsChangedBetweenCallsAgree) {
    for (road r : {road::binding, road::generic}) {
        SCOPED_TRACE(static_cast<int>(r));
        conversion c(r, 0, false);
        std::string in1 = "A\x80";
        std::string out(32, '\0');
        char *in = in1.data();
        size_t in_left = in1.size();
        char *outp = out.data();
        size_t out_left = out.size();
        EXPECT_EQ(c.call(&in, &in_left, &outp, &out_left), FAILED);
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_EQ(in_left, 1u);
        c.state()->flags = FLAG_ILSEQ_HEX;
        EXPECT_EQ(c.call(&in, &in_left, &outp, &out_left), 0u);
        EXPECT_EQ(std::string(out.data(), out.size() - out_left), "AIL--80");
    }
}

// A direct converter that keeps every code as it is.
int same_code(unsigned *out_inc, unsigned inc) {
    *out_inc = inc;
    return 1;
}

void set_composition(conv_state *st, int mode) {
    st->comp_tab = icv_test::COMPOSED_CODE_TABLE;
    st->comp_tab_len = std::size(icv_test::COMPOSED_CODE_TABLE);
    st->comp_mode = mode;
}

struct mode_case {
    const char *name;
    record_mode set;
};

// Modes the module's own pair never opens with, which leave its records to
// the general road.
const mode_case kModes[] = {
    {"wide source", [](conv_state *st) { st->from_wchar = 1; }},
    {"wide target", [](conv_state *st) { st->to_wchar = 1; }},
    {"direct converter", [](conv_state *st) { st->direct_conv = same_code; }},
    {"composing", [](conv_state *st) { set_composition(st, COMP_MODE_COMPOSE); }},
    {"expanding", [](conv_state *st) { set_composition(st, COMP_MODE_EXPAND); }},
};

// A record of the module's pair in such a mode converts and flushes through
// _icv_iconv exactly as through _generic_iconv, a flush that only resets
// included; "p" at the end is held by the composing reader until the flush.
TEST(Roads, RecordsInOtherModesAgree) {
    for (const mode_case &mode : kModes) {
        for (std::uint64_t seed = 1; seed <= 24; ++seed) {
            const std::string input = make_input(seed) + (seed % 3 == 0 ? "p" : "");
            for (int flags : {0, int{FLAG_ILSEQ_HEX}, int{FLAG_ILSEQ_UNHEX}}) {
                const size_t step = 1 + seed % 5;
                SCOPED_TRACE(testing::Message()
                             << mode.name << " seed " << seed << " flags " << flags);
                EXPECT_EQ(run(road::binding, input, flags, false, step, 4096, mode.set),
                          run(road::generic, input, flags, false, step, 4096, mode.set));
            }
        }
    }
}

}  // namespace
