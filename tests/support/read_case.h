// One read of a descriptor's byte reader on exactly sized input, and what it
// must consume, report and store.
#ifndef TEST_SUPPORT_READ_CASE_H
#define TEST_SUPPORT_READ_CASE_H

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>
#include <vector>

#include "bytes.h"
#include "generic_iconv.h"

namespace icv_test {

using Bytes = std::vector<unsigned char>;

// A value no reader stores: the mark of an inc left alone.
inline constexpr unsigned int UNTOUCHED = 0xDEADBEEFu;

struct ReadCase {
    Bytes input;
    size_t consumed;
    int error;
    unsigned int inc;  // UNTOUCHED where the reader must not store one
};

inline void PrintTo(const ReadCase &c, std::ostream *os) {
    *os << "["
        << to_hex(std::string_view(reinterpret_cast<const char *>(c.input.data()), c.input.size()))
        << "] consumes " << c.consumed << ", errno " << c.error << ", inc 0x" << std::hex << c.inc
        << std::dec;
}

inline void expect_read(const encoding_desc &desc, const ReadCase &c) {
    conv_state st{};
    unsigned int inc = UNTOUCHED;
    // The input vector is exactly sized: the sanitizer catches any read past it.
    EXPECT_EQ(desc.read_char(&st, c.input.data(), c.input.size(), &inc), c.consumed);
    EXPECT_EQ(st._errno, c.error);
    EXPECT_EQ(inc, c.inc);
}

}  // namespace icv_test

#endif
