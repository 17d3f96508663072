// The hex-escape recogniser (FLAG_ILSEQ_UNHEX, FLAG_NONID_UNHEX). Over text
// of escape letters and digits the module must write exactly what a plain
// model of the recogniser writes for the whole text: at each position a
// complete escape becomes its byte, otherwise the character is written as it
// stands and the next position is tried; an unfinished escape at the end is
// written as text by the flush. Where the calls cut the text and how much
// room each call has must not matter. Over any bytes, with any policy
// besides, the split run must keep the calling convention and give what one
// call gives.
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

// What one call with ample room and a flush write for the text.
struct recogniser_model {
    int flags;

    const char *prefix_for(char first) const {
        if ((flags & FLAG_ILSEQ_UNHEX) && first == 'I') return "IL--";
        if ((flags & FLAG_NONID_UNHEX) && first == 'N') return "NI--";
        return nullptr;
    }

    // The length of the candidate at the start of text: 6 for an escape, the
    // whole text when it ends inside one, 0 when it is refuted.
    size_t candidate(std::string_view text) const {
        const char *prefix = text.empty() ? nullptr : prefix_for(text[0]);
        if (prefix == nullptr) return 0;
        size_t k = 1;
        for (; k < 6 && k < text.size(); ++k) {
            const char c = text[k];
            if (k < 4 ? c != prefix[k] : hex_value(c) < 0) return 0;
        }
        return k;
    }

    std::string convert(std::string_view text) const {
        std::string out;
        while (!text.empty()) {
            const size_t k = candidate(text);
            if (k == 6) {
                out += static_cast<char>(hex_value(text[4]) * 16 + hex_value(text[5]));
                text.remove_prefix(6);
            } else if (k == text.size()) {
                out += text;
                break;
            } else {
                out += text[0];
                text.remove_prefix(1);
            }
        }
        return out;
    }
};

// One call with room for everything it can write: the piece and up to five
// held characters.
std::string module_call(void *cd, std::string_view piece) {
    const icv_test::call_result c = icv_test::convert(cd, piece, piece.size() + 5);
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
        // Text of escape letters, cut into calls: held against the model.
        std::string text;
        for (char c : raw) text += ALPHABET[static_cast<uint8_t>(c) % (sizeof ALPHABET - 1)];
        std::vector<size_t> cuts;
        for (size_t at = 0; at < text.size();) {
            at += std::min(text.size() - at, gen.below(8));
            cuts.push_back(at);
        }
        const std::string expected = recogniser_model{flags}.convert(text);
        icv_test::record h(flags);
        icv_fuzz::must_open(h);
        std::string actual;
        size_t from = 0;
        for (size_t cut : cuts) {
            const std::string_view piece = std::string_view(text).substr(from, cut - from);
            actual += module_call(h.cd(), piece);
            from = cut;
        }
        icv_test::rng flush_gen(0);
        FUZZ_CHECK(icv_test::flush_into(h.cd(), actual, flush_gen, 8) == 0, "flush failed");
        FUZZ_CHECK(actual == expected, "text [" + text + "]\n  module [" +
                                           icv_test::to_hex(actual) + "]\n  model  [" +
                                           icv_test::to_hex(expected) + "]");
        // The same text in pieces with little room per call.
        icv_test::record tight(flags);
        icv_fuzz::must_open(tight);
        const icv_test::outcome pieces = icv_test::convert_pieces(
            tight.cd(), text, gen, 1 + ((mode >> 3) & 7), mode & 0x80 ? 2 : 7);
        FUZZ_CHECK(pieces == (icv_test::outcome{expected, 0, text.size()}),
                   "text [" + text + "]\n  in pieces " + icv_test::describe(pieces) +
                       "\n  model  [" + icv_test::to_hex(expected) + "]");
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
    FUZZ_CHECK(pieces == whole, icv_fuzz::report(raw, whole, "one call", pieces, "in pieces"));
    return 0;
}
