// The exported EUC-CN converters of the zh_CN.EUC locale.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "generic_iconv.h"
#include "zh_CN.EUC.h"

namespace {

// Tables of single cases pin each converter on its own, then a sweep feeds the output of one to
// the other. In the tables, errno and the output start from marker values, so a store that should
// not have happened shows as plainly as a wrong one. A two-byte code becomes 0x30000000 plus the
// low seven bits of its lead in bits 7-13 and those of its trail in bits 0-6: B0 A1 gives 0x30 <<
// 7 | 0x21 = 0x1821, hence 0x30001821.
constexpr int ERRNO_SENTINEL = 12345;
constexpr wchar_t WC_SENTINEL = static_cast<wchar_t>(0x5A5A5A5A);

// A lone B0 and a malformed pair both return -1, and only errno tells them apart: incomplete input
// leaves it alone, an illegal byte sets EILSEQ. A0 is illegal even by itself, since it cannot lead
// a code.
TEST(EuccnMbtowc, Cases) {
    const struct {
        std::vector<unsigned char> bytes;
        int result;
        unsigned int wc;  // stored value, or the sentinel
        int error;        // errno after the call, or the sentinel
    } cases[] = {
        {{0xB0, 0xA1}, 2, 0x30001821, ERRNO_SENTINEL},
        {{0xA1, 0xA1}, 2, 0x300010A1, ERRNO_SENTINEL},
        {{0xFE, 0xFE}, 2, 0x30003F7E, ERRNO_SENTINEL},
        {{0x41, 0xB0}, 1, 0x41, ERRNO_SENTINEL},
        {{0x00}, 0, 0, ERRNO_SENTINEL},
        {{0xB0}, -1, 0x5A5A5A5A, ERRNO_SENTINEL},
        {{0xB0, 0x41}, -1, 0x5A5A5A5A, EILSEQ},
        {{0xB0, 0xA0}, -1, 0x5A5A5A5A, EILSEQ},
        {{0xB0, 0xFF}, -1, 0x5A5A5A5A, EILSEQ},
        {{0xFF, 0xA1}, -1, 0x5A5A5A5A, EILSEQ},
        {{0x80, 0xA1}, -1, 0x5A5A5A5A, EILSEQ},
        {{0xA0}, -1, 0x5A5A5A5A, EILSEQ},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "first byte 0x" << int{c.bytes[0]});
        wchar_t wc = WC_SENTINEL;
        errno = ERRNO_SENTINEL;
        const auto *s = reinterpret_cast<const char *>(c.bytes.data());
        EXPECT_EQ(__mbtowc_euc_euccn(nullptr, &wc, s, c.bytes.size()), c.result);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(static_cast<unsigned int>(wc), c.wc);
    }
}

TEST(EuccnMbtowc, NullPointersAndEmptyInput) {
    wchar_t wc = WC_SENTINEL;
    const char bytes[] = "\xB0\xA1";
    errno = ERRNO_SENTINEL;
    // A null byte pointer answers 0 whatever the length says, while an empty input answers -1 like
    // a cut-off character. The checks after both calls show that neither stored wc or touched
    // errno.
    EXPECT_EQ(__mbtowc_euc_euccn(nullptr, &wc, nullptr, 2), 0);
    EXPECT_EQ(__mbtowc_euc_euccn(nullptr, &wc, bytes, 0), -1);
    EXPECT_EQ(wc, WC_SENTINEL);
    EXPECT_EQ(errno, ERRNO_SENTINEL);
    // Without a result pointer the character is only measured.
    EXPECT_EQ(__mbtowc_euc_euccn(nullptr, nullptr, bytes, 2), 2);
    // The context is not examined.
    int context = 0;
    EXPECT_EQ(__mbtowc_euc_euccn(&context, &wc, bytes, 2), 2);
    EXPECT_EQ(wc, static_cast<wchar_t>(0x30001821));
}

// Bits 28 and 29 must both be set for a two-byte code: 0x10001821 and 0x20001821 carry one each
// and are refused before anything is stored.
TEST(EuccnWctomb, Cases) {
    const struct {
        unsigned int wc;
        int result;
        std::vector<unsigned char> stored;  // the buffer afterwards (2 bytes)
    } cases[] = {
        {0x30001821, 2, {0xB0, 0xA1}},
        {0x41, 1, {0x41, 0xEE}},
        {0, 1, {0x00, 0xEE}},
        // Bits 14-27, 30 and 31 are not examined.
        {0xFFFFD821, 2, {0xB0, 0xA1}},
        {0x10001821, -1, {0xEE, 0xEE}},
        {0x20001821, -1, {0xEE, 0xEE}},
        {0xFFFFFFFF, -1, {0xEE, 0xEE}},
        {0x80, -1, {0xEE, 0xEE}},
        // A byte stored before its check fails stays in the buffer.
        {0x30000021, -1, {0x80, 0xEE}},
        {0x30001800, -1, {0xB0, 0x80}},
        {0x30001FFF, -1, {0xBF, 0xFF}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "wc 0x" << c.wc);
        std::vector<unsigned char> buffer(2, 0xEE);
        errno = ERRNO_SENTINEL;
        EXPECT_EQ(__wctomb_euc_euccn(nullptr, reinterpret_cast<char *>(buffer.data()),
                                     static_cast<wchar_t>(c.wc)),
                  c.result);
        // Holds for the refused cases too: in this direction -1 comes without EILSEQ.
        EXPECT_EQ(errno, ERRNO_SENTINEL);
        EXPECT_EQ(buffer, c.stored);
    }
    EXPECT_EQ(__wctomb_euc_euccn(nullptr, nullptr, static_cast<wchar_t>(0x30001821)), 0);
}

TEST(Euccn, EveryTwoByteCodeRoundTrips) {
    for (unsigned int lead = 0xA1; lead <= 0xFE; ++lead) {
        for (unsigned int trail = 0xA1; trail <= 0xFE; ++trail) {
            const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t wc = 0;
            ASSERT_EQ(__mbtowc_euc_euccn(nullptr, &wc, in, 2), 2);
            // Zeroed for each code, so a byte left unwritten cannot pass for the expected one,
            // which is at least A1.
            char out[2] = {};
            ASSERT_EQ(__wctomb_euc_euccn(nullptr, out, wc), 2);
            ASSERT_EQ(out[0], in[0]);
            ASSERT_EQ(out[1], in[1]);
        }
    }
}

}  // namespace
