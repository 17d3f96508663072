// init_unicode_udata when the system allocator refuses the block. The test
// program puts its own malloc in front of the C library's, so the module's
// allocation can be made to fail; sanitizer builds own malloc themselves and
// skip this test.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "GB2312.h"
#include "UTF-8.h"
#include "generic_iconv.h"

#if !ICV_SANITIZED
namespace {
bool fail_next_allocation = false;
}

extern "C" void *__libc_malloc(size_t size);

extern "C" void *malloc(size_t size) noexcept {
    if (fail_next_allocation) {
        fail_next_allocation = false;
        return nullptr;
    }
    return __libc_malloc(size);
}
#endif

namespace {

TEST(Utf8UdataAllocation, RefusedBlockIsEnomemAndLeavesThePointerNull) {
#if !ICV_SANITIZED
    void *block = nullptr;
    errno = 0;
    fail_next_allocation = true;
    EXPECT_EQ(utf8_desc.init_udata(&block), -1);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(block, nullptr);
    fail_next_allocation = false;
#else
    GTEST_SKIP() << "the sanitizer owns malloc";
#endif
}

TEST(Utf8UdataAllocation, OpenFailsWithEnomemWhenTheTargetBlockIsRefused) {
#if !ICV_SANITIZED
    conv_state st{};
    st.from_enc = &gb2312_desc;
    st.to_enc = &utf8_desc;
    errno = 0;
    fail_next_allocation = true;
    EXPECT_LE(_generic_iconv_open(&st), 0);
    fail_next_allocation = false;
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(st.to_enc_udata, nullptr);
    _generic_iconv_close(&st);
#else
    GTEST_SKIP() << "the sanitizer owns malloc";
#endif
}

}  // namespace
