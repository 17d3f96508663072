// The hex-escape recogniser (FLAG_ILSEQ_UNHEX, FLAG_NONID_UNHEX). Over text
// of escape letters and digits, split into pieces taken from the input, the
// module must write exactly what a plain model of the recogniser writes: at
// each position a complete escape becomes its byte, otherwise the character
// is written as it stands and the next position is tried; an unfinished
// escape at the end of a piece is held and continued by the next piece, and
// after held characters that are not continued, the character that refuted
// them is written as it stands. Over any bytes, with any policy besides, the
// split run must keep the calling convention.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

constexpr char ALPHABET[] = "IL-NI--0123456789abcdefABCDEFGx\n";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct recogniser_model {
    int flags;
    std::string held;

    const char *prefix_for(char first) const {
        if ((flags & FLAG_ILSEQ_UNHEX) && first == 'I') return "IL--";
        if ((flags & FLAG_NONID_UNHEX) && first == 'N') return "NI--";
        return nullptr;
    }

    // One conversion call over a piece of ASCII text, with ample room.
    std::string call(std::string_view piece) {
        std::string out;
        size_t i = 0;
        while (i < piece.size()) {
            std::string candidate = held;
            size_t j = i;
            bool refuted = false;
            while (candidate.size() < 6 && j < piece.size()) {
                const char c = piece[j];
                const char *prefix = prefix_for(candidate.empty() ? c : candidate[0]);
                const size_t k = candidate.size();
                if (prefix == nullptr || (k < 4 ? c != prefix[k] : hex_value(c) < 0)) {
                    refuted = true;
                    break;
                }
                candidate += c;
                ++j;
            }
            if (refuted) {
                out += held;
                held.clear();
                out += piece[i++];
                continue;
            }
            if (candidate.size() < 6) {
                held = candidate;
                break;
            }
            out += static_cast<char>(hex_value(candidate[4]) * 16 + hex_value(candidate[5]));
            held.clear();
            i = j;
        }
        return out;
    }

    std::string flush() {
        std::string out = held;
        held.clear();
        return out;
    }
};

// One call with room for everything it can write, in a block of that size.
std::string module_call(void *cd, std::string_view piece, size_t held) {
    const icv_test::call_result c = icv_test::convert(cd, piece, piece.size() + held + 1);
    FUZZ_CHECK(c.ret == 0 && c.consumed == piece.size() && c.err != icv_test::BROKEN_CONTRACT,
               "piece [" + icv_test::to_hex(piece) + "] errno " + std::to_string(c.err));
    return c.out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    icv_fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    int flags = (mode & 1 ? FLAG_ILSEQ_UNHEX : 0) | (mode & 2 ? FLAG_NONID_UNHEX : 0);
    if (flags == 0) flags = FLAG_ILSEQ_UNHEX;
    icv_test::rng gen(in.word());
    const std::string_view raw = in.rest();

    if ((mode & 4) == 0) {
        // Text of escape letters: held against the model.
        std::string text;
        for (char c : raw) text += ALPHABET[static_cast<uint8_t>(c) % (sizeof ALPHABET - 1)];
        std::vector<size_t> cuts;
        for (size_t at = 0; at < text.size();) {
            at += std::min(text.size() - at, gen.below(8));
            cuts.push_back(at);
        }
        recogniser_model model{flags, {}};
        icv_test::record h(flags);
        icv_fuzz::must_open(h);
        std::string expected;
        std::string actual;
        size_t from = 0;
        for (size_t cut : cuts) {
            const std::string_view piece = std::string_view(text).substr(from, cut - from);
            const size_t held = model.held.size();
            expected += model.call(piece);
            actual += module_call(h.cd(), piece, held);
            from = cut;
        }
        expected += model.flush();
        icv_test::rng flush_gen(0);
        FUZZ_CHECK(icv_test::flush_into(h.cd(), actual, flush_gen, 8) == 0, "flush failed");
        FUZZ_CHECK(actual == expected, "text [" + text + "]\n  module [" +
                                           icv_test::to_hex(actual) + "]\n  model  [" +
                                           icv_test::to_hex(expected) + "]");
        return 0;
    }
    // Any bytes, with the illegal-input policies the mode selects as well.
    if (mode & 8) flags |= FLAG_ILSEQ_HEX;
    if (mode & 16) flags |= FLAG_ILSEQ_SUBST;
    if (mode & 32) flags |= FLAG_ILSEQ_DROP;
    icv_test::record h(flags);
    icv_fuzz::must_open(h);
    const icv_test::outcome pieces =
        icv_test::convert_pieces(h.cd(), raw, gen, 1 + (mode >> 6) * 5, 13);
    FUZZ_CHECK(pieces.err == 0 || pieces.err == EILSEQ || pieces.err == EINVAL,
               "in pieces: " + icv_test::describe(pieces));
    icv_test::record once(flags);
    icv_fuzz::must_open(once);
    const icv_test::outcome whole = icv_test::convert_whole(once.cd(), raw);
    FUZZ_CHECK(whole.err == 0 || whole.err == EILSEQ || whole.err == EINVAL,
               "one call: " + icv_test::describe(whole));
    return 0;
}
