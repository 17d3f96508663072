// What the targets of GBK and GB18030 share: each links one module of the
// pair, converts on its pair road or the engine's general road, and takes
// the other direction from the engine with the same descriptors.
//  - The reader, read at every offset: it never reaches past the bytes it is
//    given, a character's code is its bytes (written back, they are the bytes
//    read), a cut code is EINVAL with nothing read, and an illegal sequence
//    is one to Longest bytes and stores no code.
//  - A stream in one call with ample room and in random pieces with random
//    output room gives the same, under every flag a stream reads.
//  - What one direction writes, the other reads back and writes again as it
//    was: decoded text encodes to bytes that decode to the same text, and
//    encoded bytes decode to text that encodes to the same bytes.
#ifndef FUZZ_GB_FAMILY_FUZZ_H
#define FUZZ_GB_FAMILY_FUZZ_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "UTF-8.h"
#include "fuzz_support.h"

namespace icv_fuzz {

inline void read_family_directly(const encoding_desc &desc, size_t longest,
                                 std::string_view bytes) {
    auto s = icv_test::exact_copy(bytes);
    conv_state st{};
    unsigned inc = 0x5A5A5A5A;
    const size_t n =
        desc.read_char(&st, reinterpret_cast<const unsigned char *>(s.get()), bytes.size(), &inc);
    const std::string context = "bytes [" + icv_test::to_hex(bytes.substr(0, longest)) + "] read " +
                                std::to_string(n) + " errno " + std::to_string(st._errno);
    FUZZ_CHECK(n <= bytes.size(), context);
    if (st._errno == 0) {
        FUZZ_CHECK(n == 1 || n == 2 || (n == 4 && longest == 4), context);
        unsigned char out[4];
        const int written = desc.output_char(&st, inc, out, sizeof out);
        FUZZ_CHECK(static_cast<size_t>(written) == n && std::memcmp(out, s.get(), n) == 0,
                   context + ": the code is not the bytes read");
        return;
    }
    FUZZ_CHECK(inc == 0x5A5A5A5A, context + ": a failed read stored a code");
    if (st._errno == EINVAL) {
        FUZZ_CHECK(n == 0 && bytes.size() < longest, context);
    } else {
        FUZZ_CHECK(st._errno == EILSEQ && n >= 1 && n <= longest, context);
    }
}

// The flags a family target picks from: all that act on streams but
// restoring escapes, whose input is not the encoding's text.
inline constexpr auto FAMILY_FLAGS = stream_flags<FLAG_ILSEQ_UNHEX | FLAG_NONID_UNHEX>();

// One stream case on the linked module: one call against pieces. The
// outcome of the one call.
inline icv_test::outcome one_call_against_pieces(stream_case &c) {
    const icv_test::outcome whole = convert_in_one_call(c);
    FUZZ_CHECK(whole.err == 0 || whole.err == EILSEQ || whole.err == EINVAL,
               "one call: " + icv_test::describe(whole));
    FUZZ_CHECK(whole.consumed <= c.text.size(), "one call: " + icv_test::describe(whole));
    icv_test::record split(c.flags);
    must_open(split);
    const icv_test::entry_point entry =
        c.gen.below(2) ? icv_test::general_road : icv_test::pair_road;
    const icv_test::outcome pieces =
        icv_test::convert_pieces(split.cd(), c.text, c.gen, c.max_piece, c.max_room, true, entry);
    FUZZ_CHECK(pieces == whole, report(c.text, whole, "one call", pieces, "in pieces"));
    return whole;
}

// Converts with the engine's general road between two descriptors, no flags.
inline icv_test::outcome engine_convert(const encoding_desc &from, const encoding_desc &to,
                                        std::string_view text) {
    icv_test::record rec(&from, &to, 0);
    must_open(rec);
    return icv_test::convert_whole(rec.cd(), text);
}

// Text written in one encoding goes to the other and back unchanged: `out`,
// in `written_in`, converted to `other` and back is `out` again.
inline void comes_back(const encoding_desc &written_in, const encoding_desc &other,
                       std::string_view out) {
    const icv_test::outcome there = engine_convert(written_in, other, out);
    FUZZ_CHECK(there.err == 0 && there.consumed == out.size(),
               "what was written does not convert back: " + icv_test::describe(there));
    const icv_test::outcome again = engine_convert(other, written_in, there.out);
    FUZZ_CHECK(again.err == 0 && again.out == out,
               "written [" + icv_test::to_hex(out) + "] came back as " + icv_test::describe(again));
}

// A target of a module that reads the family's encoding `desc` into UTF-8.
inline int fuzz_family_decoder(const encoding_desc &desc, size_t longest, const uint8_t *data,
                               size_t size) {
    input in(data, size);
    stream_case c = read_stream_case(in, FAMILY_FLAGS);
    for (size_t at = 0; at < c.text.size(); ++at)
        read_family_directly(desc, longest, c.text.substr(at, longest));
    const icv_test::outcome whole = one_call_against_pieces(c);
    if ((c.flags & (FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX)) != 0)
        FUZZ_CHECK(whole.err != EILSEQ, "a policy let illegal input through");
    FUZZ_CHECK(well_formed_utf8(whole.out), "ill-formed output: " + icv_test::describe(whole));
    if (c.flags == 0) comes_back(utf8_desc, desc, whole.out);
    return 0;
}

// A target of a module that writes the family's encoding `desc` from UTF-8.
inline int fuzz_family_encoder(const encoding_desc &desc, const uint8_t *data, size_t size) {
    input in(data, size);
    stream_case c = read_stream_case(in, FAMILY_FLAGS);
    const icv_test::outcome whole = one_call_against_pieces(c);
    if (c.flags == 0) comes_back(desc, utf8_desc, whole.out);
    return 0;
}

}  // namespace icv_fuzz

#endif
