// GB2312-ICV to UTF-8 and on through the C library's iconv(3): call for call
// the same as the module's own _icv_iconv, the //IGNORE convention, and the
// chain on to UTF-16 against the C library's EUC-CN.
#include <gtest/gtest.h>

#include "framework.h"
#include "generic_iconv.h"
#include "samples.h"

namespace gconv_test {
namespace {

class module_handle {
  public:
    module_handle() : cd_(_icv_open()) {}
    module_handle(const module_handle &) = delete;
    module_handle &operator=(const module_handle &) = delete;
    ~module_handle() { _icv_close(cd_); }
    void drop() {
        int on = 1;
        _icv_iconvctl(cd_, CTL_SET_DROP, &on);
    }
    auto convert() const {
        return [cd = cd_](char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
            return _icv_iconv(cd, in, in_left, out, out_left);
        };
    }

  private:
    void *cd_;
};

TEST(GconvForward, CallForCallTheSameAsTheModule) {
    const descriptor bridge("UTF-8", "GB2312-ICV");
    ASSERT_TRUE(bridge.ok()) << "GCONV_PATH=" << std::getenv("GCONV_PATH");
    std::mt19937 rng(1312);
    for (int text = 0; text < 300; ++text) {
        const module_handle module;
        const std::string in = random_gb2312(rng, 50 + rng() % 400, {true, true, false});
        expect_same_calls(through(bridge), module.convert(), in, skip_byte, rng);
        if (HasFatalFailure()) return;
        EXPECT_EQ(iconv(bridge.cd(), nullptr, nullptr, nullptr, nullptr), 0u);
    }
}

TEST(GconvForward, WholeTextsTheSameAsTheModule) {
    const descriptor bridge("UTF-8", "GB2312-ICV");
    ASSERT_TRUE(bridge.ok());
    std::mt19937 rng(7445);
    for (int text = 0; text < 50; ++text) {
        const module_handle module;
        const std::string in = random_gb2312(rng, 20000, {false, true, false});
        EXPECT_EQ(call(through(bridge), in, 0, in.size(), in.size() * 2),
                  call(module.convert(), in, 0, in.size(), in.size() * 2));
    }
}

// //IGNORE: the bytes the module's drop policy drops are skipped, and a call
// that skipped any and consumed all its input reports EILSEQ; E2BIG and a
// cut character at the end keep their own errors.
TEST(GconvForward, IgnoreSkipsWhatTheModuleDropsAndSaysSo) {
    const descriptor bridge("UTF-8//IGNORE", "GB2312-ICV");
    ASSERT_TRUE(bridge.ok());
    std::mt19937 rng(2312);
    for (int text = 0; text < 200; ++text) {
        module_handle dropping;
        dropping.drop();
        const module_handle plain;
        const std::string in = random_gb2312(rng, 50 + rng() % 300, {true, true, false});
        std::size_t pos = 0;
        while (pos < in.size()) {
            const std::size_t len = std::min(in.size() - pos, random_size(rng, 24));
            const std::size_t room = random_size(rng, 16);
            const call_result got = call(through(bridge), in, pos, len, room);
            const call_result want = call(dropping.convert(), in, pos, len, room);
            ASSERT_EQ(got.out, want.out) << "at byte " << pos;
            ASSERT_EQ(got.consumed, want.consumed) << "at byte " << pos;
            if (want.value == failed) {
                ASSERT_EQ(got, want) << "at byte " << pos;
            } else {
                const call_result strict =
                    call(plain.convert(), in, pos, want.consumed, want.consumed * 3 + 8);
                const bool skipped = strict.value == failed && strict.error == EILSEQ;
                ASSERT_EQ(got.value, skipped ? failed : want.value) << "at byte " << pos;
                ASSERT_EQ(got.error, skipped ? EILSEQ : 0) << "at byte " << pos;
            }
            pos += got.consumed;
            if (got.error == EINVAL && pos + (len - got.consumed) == in.size()) break;
        }
    }
}

// The framework chains its own UTF-8 decoder after the bridge: call for call
// the same as the C library's EUC-CN to UTF-16, output room small enough to
// stop the chain inside the bridge's rounds, away from the seven cells.
TEST(GconvForward, ChainsToUtf16CallForCallLikeTheLibrarysEucCn) {
    const descriptor bridge("UTF-16LE", "GB2312-ICV");
    const descriptor library("UTF-16LE", "EUC-CN");
    ASSERT_TRUE(bridge.ok());
    ASSERT_TRUE(library.ok());
    std::mt19937 rng(16);
    for (int text = 0; text < 300; ++text) {
        const std::string in = random_gb2312(rng, 50 + rng() % 400, {false, false, false});
        expect_same_calls(through(bridge), through(library), in, skip_gb2312_character, rng, 64,
                          24);
        if (HasFatalFailure()) return;
    }
}

// And with large pieces, so that the bridge's rounds fill the framework's
// buffer between the steps and a later step stops inside one.
TEST(GconvForward, ChainsToUtf16InLargePiecesLikeTheLibrarysEucCn) {
    const descriptor bridge("UTF-16LE", "GB2312-ICV");
    const descriptor library("UTF-16LE", "EUC-CN");
    ASSERT_TRUE(bridge.ok());
    std::mt19937 rng(61);
    for (int text = 0; text < 20; ++text) {
        const std::string in = random_gb2312(rng, 40000, {false, false, false});
        expect_same_calls(through(bridge), through(library), in, skip_gb2312_character, rng, 30000,
                          20000);
        if (HasFatalFailure()) return;
    }
}

// Illegal input in the chain stops at the same byte as in one step to UTF-8.
TEST(GconvForward, ChainStopsWhereTheUtf8StepStops) {
    const descriptor to_utf16("UTF-16LE", "GB2312-ICV");
    const descriptor to_utf8("UTF-8", "GB2312-ICV");
    ASSERT_TRUE(to_utf16.ok());
    std::mt19937 rng(8);
    for (int text = 0; text < 300; ++text) {
        const std::string in = random_gb2312(rng, 20 + rng() % 200, {true, true, false});
        const call_result wide = convert_all(to_utf16, in);
        const call_result narrow = convert_all(to_utf8, in);
        ASSERT_EQ(wide.value, narrow.value);
        ASSERT_EQ(wide.error, narrow.error);
        ASSERT_EQ(wide.consumed, narrow.consumed);
        const descriptor back("UTF-8", "UTF-16LE");
        EXPECT_EQ(convert_all(back, wide.out).out, narrow.out);
    }
}

}  // namespace
}  // namespace gconv_test
