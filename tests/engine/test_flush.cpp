// The call without input: held material is written, the encodings reset.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "call.h"

namespace {

using icv_test::convert;
using icv_test::FAILED;
using icv_test::flush;
using icv_test::record;

// Calls the conversion without input and checks the return value, the bytes written and the state
// left behind. Most tests first run convert to leave something in the state, either a pending
// error or the start of an escape, and then flush the same handle. hex_len counts the held escape
// characters, and it drops to zero only when a flush has had room for them all.
TEST(Flush, FreshStateWithAndWithoutOutputBuffer) {
    record h;
    EXPECT_EQ(flush(h.cd()).ret, 0u);
    EXPECT_EQ(flush(h.cd()).out, "");
    EXPECT_EQ(icv_test::chosen_road()(h.cd(), nullptr, nullptr, nullptr, nullptr), 0u);
    // A pointer to a null input pointer also counts as no input, and the count of 99 beside it has
    // no effect.
    char *no_input = nullptr;
    size_t ignored = 99;
    char out[4];
    char *outp = out;
    size_t outleft = sizeof out;
    EXPECT_EQ(icv_test::chosen_road()(h.cd(), &no_input, &ignored, &outp, &outleft), 0u);
    EXPECT_EQ(outleft, sizeof out);
}

TEST(Flush, ClearsAPendingErrorAndResetsTheUtf8Block) {
    record h;
    void *block = h.state()->to_enc_udata;
    *static_cast<unsigned *>(block) = 0xABCDEFFFu;
    convert(h.cd(), "\x80");
    ASSERT_EQ(h.state()->_errno, EILSEQ);
    EXPECT_EQ(flush(h.cd()).ret, 0u);
    EXPECT_EQ(h.state()->_errno, 0);
    EXPECT_EQ(h.state()->to_enc_udata, block);
    // The reset clears the low 12 bits and keeps the rest: 0xABCDEFFF becomes 0xABCDE000.
    EXPECT_EQ(*static_cast<unsigned *>(block), 0xABCDE000u);
}

TEST(Flush, HeldEscapeCharactersAreWrittenOnceAllOrNothing) {
    record h(FLAG_ILSEQ_UNHEX);
    const auto held = convert(h.cd(), "IL-");
    ASSERT_EQ(held.ret, 0u);
    ASSERT_EQ(held.consumed, 3u);
    ASSERT_EQ(held.out, "");
    // Three characters are held and there is room for two, so none is written.
    const auto too_small = flush(h.cd(), 2);
    EXPECT_EQ(too_small.ret, FAILED);
    EXPECT_EQ(too_small.err, E2BIG);
    EXPECT_EQ(too_small.out, "");
    EXPECT_EQ(h.state()->hex_len, 3);
    const auto written = flush(h.cd(), 3);
    EXPECT_EQ(written.ret, 0u);
    EXPECT_EQ(written.out, "IL-");
    EXPECT_EQ(h.state()->hex_len, 0);
    EXPECT_EQ(flush(h.cd()).out, "");
}

TEST(Flush, WithoutOutputBufferHeldCharactersWait) {
    record h(FLAG_ILSEQ_UNHEX);
    convert(h.cd(), "IL-");
    EXPECT_EQ(icv_test::chosen_road()(h.cd(), nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(h.state()->hex_len, 3);
    // The held "IL-" and this "-41" join to IL--41, which restores to 0x41, the letter A.
    const auto rest = convert(h.cd(), "-41");
    EXPECT_EQ(rest.ret, 0u);
    EXPECT_EQ(rest.out, "A");
}

TEST(Flush, AfterE2bigWritesWhatIsHeld) {
    record h(FLAG_ILSEQ_UNHEX);
    convert(h.cd(), "IL");
    // The x refutes the held "IL", but two characters do not fit in one byte, so both stay held
    // and x is not taken.
    const auto full = convert(h.cd(), "x", 1);
    ASSERT_EQ(full.err, E2BIG);
    const auto flushed = flush(h.cd());
    EXPECT_EQ(flushed.ret, 0u);
    EXPECT_EQ(flushed.out, "IL");
}

}  // namespace
