// The bridge's step function called as the C library's multibyte functions
// call it (one step, the last, a byte at a time, a cut character kept in the
// caller's mbstate_t), and as its transliteration calls it (output through
// outbufstart): the parts of the framework's protocol that iconv(3) does not
// reach. The records are the public ones of gconv.h.
#include <dlfcn.h>
#include <gconv.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework.h"

namespace gconv_test {
namespace {

class bridge_step {
  public:
    bridge_step(const char *from, const char *to) {
        library_ = dlopen(ICV_GCONV_BRIDGE, RTLD_NOW);
        if (library_ == nullptr) return;
        init_ = reinterpret_cast<__gconv_init_fct>(dlsym(library_, "gconv_init"));
        end_ = reinterpret_cast<__gconv_end_fct>(dlsym(library_, "gconv_end"));
        fct_ = reinterpret_cast<__gconv_fct>(dlsym(library_, "gconv"));
        from_ = from;
        to_ = to;
        step_.__from_name = from_.data();
        step_.__to_name = to_.data();
        started_ = init_ != nullptr && init_(&step_) == __GCONV_OK;
    }
    bridge_step(const bridge_step &) = delete;
    bridge_step &operator=(const bridge_step &) = delete;
    ~bridge_step() {
        if (started_) end_(&step_);
        if (library_ != nullptr) dlclose(library_);
    }
    bool ok() const { return started_; }
    const __gconv_step &step() const { return step_; }

    // One call as the multibyte functions make it; appends the output.
    int convert(const std::string &in, std::size_t &consumed, std::string &out, std::size_t room,
                int flags = __GCONV_IS_LAST, int consume_incomplete = 1) {
        std::string buffer(room, '\0');
        __gconv_step_data data{};
        data.__outbuf = reinterpret_cast<unsigned char *>(buffer.data());
        data.__outbufend = data.__outbuf + room;
        data.__flags = flags;
        data.__statep = &state;
        const auto *begin = reinterpret_cast<const unsigned char *>(in.data());
        const unsigned char *cursor = begin;
        std::size_t irreversible = 0;
        const int status = fct_(&step_, &data, &cursor, begin + in.size(), nullptr, &irreversible,
                                0, consume_incomplete);
        consumed = static_cast<std::size_t>(cursor - begin);
        out.append(buffer.data(),
                   static_cast<std::size_t>(data.__outbuf -
                                            reinterpret_cast<unsigned char *>(buffer.data())));
        return status;
    }
    int flush() {
        __gconv_step_data data{};
        data.__flags = __GCONV_IS_LAST;
        data.__statep = &state;
        std::size_t irreversible = 0;
        return fct_(&step_, &data, nullptr, nullptr, nullptr, &irreversible, 2, 0);
    }
    int convert_into(const std::string &in, unsigned char *&out, unsigned char *end) {
        __gconv_step_data data{};
        data.__outbuf = nullptr;
        data.__outbufend = end;
        data.__flags = __GCONV_IS_LAST;
        data.__statep = &state;
        const auto *begin = reinterpret_cast<const unsigned char *>(in.data());
        const unsigned char *cursor = begin;
        return fct_(&step_, &data, &cursor, begin + in.size(), &out, nullptr, 0, 0);
    }

    // Not the last step: `next` follows, fed through a buffer of
    // `between` bytes.
    int convert_chained(const std::string &in, std::size_t &consumed, __gconv_step &next,
                        std::size_t between) {
        std::string buffer(between, '\0');
        __gconv_step chain[2] = {step_, next};
        __gconv_step_data data[2] = {};
        data[0].__outbuf = reinterpret_cast<unsigned char *>(buffer.data());
        data[0].__outbufend = data[0].__outbuf + between;
        data[0].__statep = &state;
        data[1].__flags = __GCONV_IS_LAST;
        data[1].__statep = &data[1].__state;
        const auto *begin = reinterpret_cast<const unsigned char *>(in.data());
        const unsigned char *cursor = begin;
        std::size_t irreversible = 0;
        const int status =
            fct_(chain, data, &cursor, begin + in.size(), nullptr, &irreversible, 0, 0);
        consumed = static_cast<std::size_t>(cursor - begin);
        return status;
    }

    __mbstate_t state{};

  private:
    void *library_ = nullptr;
    __gconv_init_fct init_ = nullptr;
    __gconv_end_fct end_ = nullptr;
    __gconv_fct fct_ = nullptr;
    std::string from_, to_;
    __gconv_step step_{};
    bool started_ = false;
};

TEST(GconvSteps, DeclaresItsSizesAndIsStateless) {
    bridge_step forward("GB2312-ICV//", "ISO-10646/UTF8/");
    ASSERT_TRUE(forward.ok());
    EXPECT_EQ(forward.step().__min_needed_from, 1);
    EXPECT_EQ(forward.step().__max_needed_from, 2);
    EXPECT_EQ(forward.step().__max_needed_to, 3);
    EXPECT_EQ(forward.step().__stateful, 0);
    bridge_step other("GB2312-ICV//", "INTERNAL");
    EXPECT_FALSE(other.ok());
}

// mbrtowc feeds one byte at a time: a lead byte is consumed and held, and the
// trail byte of the next call completes the character.
TEST(GconvSteps, HoldsACutCharacterForTheMultibyteFunctions) {
    bridge_step forward("GB2312-ICV//", "ISO-10646/UTF8/");
    ASSERT_TRUE(forward.ok());
    const std::string text = "A\xC4\xE3\xBA\xC3z";  // A你好z
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t consumed = 0;
        const int status = forward.convert(text.substr(i, 1), consumed, out, 8);
        const bool lead = i == 1 || i == 3;
        EXPECT_EQ(status, lead ? __GCONV_INCOMPLETE_INPUT : __GCONV_EMPTY_INPUT) << i;
        EXPECT_EQ(consumed, 1u) << i;
        EXPECT_EQ(forward.state.__count & 7, lead ? 1 : 0) << i;
    }
    EXPECT_EQ(out, "A\xE4\xBD\xA0\xE5\xA5\xBDz");
}

TEST(GconvSteps, HeldCharacterWaitsForRoomAndFailsOnABadTrail) {
    bridge_step forward("GB2312-ICV//", "ISO-10646/UTF8/");
    ASSERT_TRUE(forward.ok());
    std::string out;
    std::size_t consumed = 0;
    ASSERT_EQ(forward.convert("\xC4", consumed, out, 8), __GCONV_INCOMPLETE_INPUT);
    EXPECT_EQ(forward.convert("\xE3", consumed, out, 2), __GCONV_FULL_OUTPUT);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(forward.state.__count & 7, 1);
    EXPECT_EQ(forward.convert("\xE3", consumed, out, 3), __GCONV_EMPTY_INPUT);
    EXPECT_EQ(out, "\xE4\xBD\xA0");
    ASSERT_EQ(forward.convert("\xC4", consumed, out, 8), __GCONV_INCOMPLETE_INPUT);
    EXPECT_EQ(forward.convert("A", consumed, out, 8), __GCONV_ILLEGAL_INPUT);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(forward.flush(), __GCONV_OK);  // a reset drops the held byte
    EXPECT_EQ(forward.state.__count & 7, 0);
    EXPECT_EQ(forward.convert("A", consumed, out, 8), __GCONV_EMPTY_INPUT);
    EXPECT_EQ(out,
              "\xE4\xBD\xA0"
              "A");
}

TEST(GconvSteps, AStateHoldingMoreThanACutCharacterIsIllegal) {
    bridge_step forward("GB2312-ICV//", "ISO-10646/UTF8/");
    ASSERT_TRUE(forward.ok());
    forward.state.__count = 7;
    std::string out;
    std::size_t consumed = 0;
    EXPECT_EQ(forward.convert("\xE3", consumed, out, 8), __GCONV_ILLEGAL_INPUT);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(forward.state.__count, 7);
}

TEST(GconvSteps, WithoutConsumeIncompleteACutCharacterStaysInTheInput) {
    bridge_step forward("GB2312-ICV//", "ISO-10646/UTF8/");
    ASSERT_TRUE(forward.ok());
    std::string out;
    std::size_t consumed = 0;
    EXPECT_EQ(forward.convert("ab\xC4", consumed, out, 8, __GCONV_IS_LAST, 0),
              __GCONV_INCOMPLETE_INPUT);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(forward.state.__count, 0);
}

TEST(GconvSteps, ReverseHoldsCutUcs4Bytes) {
    bridge_step reverse("INTERNAL", "GB2312-ICV//");
    ASSERT_TRUE(reverse.ok());
    const char32_t ni = U'\u4F60';
    std::string ucs4(reinterpret_cast<const char *>(&ni), sizeof ni);
    std::string out;
    std::size_t consumed = 0;
    for (std::size_t i = 0; i < ucs4.size(); ++i) {
        const int status = reverse.convert(ucs4.substr(i, 1), consumed, out, 4);
        EXPECT_EQ(status, i < 3 ? __GCONV_INCOMPLETE_INPUT : __GCONV_EMPTY_INPUT) << i;
        EXPECT_EQ(consumed, 1u);
    }
    EXPECT_EQ(out, "\xC4\xE3");
    const char32_t euro = U'\u20AC';
    EXPECT_EQ(
        reverse.convert(std::string(reinterpret_cast<const char *>(&euro), 4), consumed, out, 4),
        __GCONV_ILLEGAL_INPUT);
    EXPECT_EQ(consumed, 0u);
}

// The framework's transliteration converts its replacement text through the
// step with its own output cursor and no count of irreversible conversions.
TEST(GconvSteps, WritesThroughTheOutputCursorItIsGiven) {
    bridge_step forward("GB2312-ICV//", "ISO-10646/UTF8/");
    ASSERT_TRUE(forward.ok());
    unsigned char buffer[8] = {};
    unsigned char *cursor = buffer;
    EXPECT_EQ(forward.convert_into("x\xB0\xA1", cursor, buffer + sizeof buffer),
              __GCONV_EMPTY_INPUT);
    EXPECT_EQ(
        std::string(reinterpret_cast<char *>(buffer), static_cast<std::size_t>(cursor - buffer)),
        "x\xE5\x95\x8A");
}

// Without a count of irreversible conversions //IGNORE cannot be honoured,
// and the framework's own converters then stop at illegal input too.
TEST(GconvSteps, IgnoreNeedsTheIrreversibleCount) {
    bridge_step forward("GB2312-ICV//", "ISO-10646/UTF8/");
    ASSERT_TRUE(forward.ok());
    unsigned char buffer[8] = {};
    unsigned char *cursor = buffer;
    EXPECT_EQ(forward.convert_into("x\x80y", cursor, buffer + sizeof buffer),
              __GCONV_ILLEGAL_INPUT);
    EXPECT_EQ(cursor - buffer, 1);
    std::string out;
    std::size_t consumed = 0;
    EXPECT_EQ(forward.convert("x\x80y", consumed, out, 8, __GCONV_IS_LAST | __GCONV_IGNORE_ERRORS),
              __GCONV_ILLEGAL_INPUT);
    EXPECT_EQ(out, "xy");
    EXPECT_EQ(consumed, 3u);
}

// A next step of the test's own: takes whole UTF-8 characters up to a limit
// and then reports its output full, as a step whose output ran out does.
struct limited_next {
    static inline std::string taken;
    static inline std::size_t limit = 0;
    static int convert(__gconv_step *, __gconv_step_data *, const unsigned char **in,
                       const unsigned char *end, unsigned char **, std::size_t *, int do_flush,
                       int) {
        if (do_flush != 0) return __GCONV_OK;
        const unsigned char *p = *in;
        while (p < end && taken.size() < limit) {
            std::size_t len = *p < 0x80 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : 4;
            if (taken.size() + len > limit) break;
            taken.append(reinterpret_cast<const char *>(p), len);
            p += len;
        }
        *in = p;
        return p == end ? __GCONV_EMPTY_INPUT : __GCONV_FULL_OUTPUT;
    }
};

// When the next step stops inside what a round gave it, the round is run
// again into just what it took, so the input ends where the next step
// stopped; the rest follows in the next call.
TEST(GconvSteps, EndsWhereTheNextStepStopped) {
    bridge_step forward("GB2312-ICV//", "ISO-10646/UTF8/");
    ASSERT_TRUE(forward.ok());
    std::string in;
    for (int i = 0; i < 100; ++i) in += i % 5 == 0 ? std::string("a") : std::string("\xB0\xA1");
    const std::string want = [&] {
        std::string utf8;
        for (int i = 0; i < 100; ++i) utf8 += i % 5 == 0 ? "a" : "\xE5\x95\x8A";
        return utf8;
    }();
    __gconv_step next{};
    next.__fct = &limited_next::convert;
    for (const std::size_t between : {3u, 7u, 64u, 1024u}) {
        for (const std::size_t limit : {0u, 1u, 4u, 100u, 250u}) {
            limited_next::taken.clear();
            limited_next::limit = limit;
            std::size_t consumed = 0;
            EXPECT_EQ(forward.convert_chained(in, consumed, next, between), __GCONV_FULL_OUTPUT);
            const std::string &taken = limited_next::taken;
            ASSERT_EQ(taken, want.substr(0, taken.size())) << between << " " << limit;
            std::size_t characters = 0;
            for (const char c : taken) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
            std::size_t expected = 0;
            for (std::size_t i = 0; i < characters; ++i) expected += i % 5 == 0 ? 1 : 2;
            EXPECT_EQ(consumed, expected) << "between " << between << ", limit " << limit;
            limited_next::limit = std::string::npos;
            std::size_t rest = 0;
            EXPECT_EQ(forward.convert_chained(in.substr(consumed), rest, next, between),
                      __GCONV_EMPTY_INPUT);
            EXPECT_EQ(consumed + rest, in.size());
            EXPECT_EQ(taken, want) << between << " " << limit;
        }
    }
}

// A step the framework loaded from a file is never called: its entry is not
// in a form the bridge may call.
TEST(GconvSteps, RefusesToFeedALoadedStep) {
    bridge_step forward("GB2312-ICV//", "ISO-10646/UTF8/");
    ASSERT_TRUE(forward.ok());
    __gconv_step next{};
    next.__fct = &limited_next::convert;
    int loaded_object = 0;
    next.__shlib_handle = reinterpret_cast<__gconv_loaded_object *>(&loaded_object);
    std::size_t consumed = 0;
    EXPECT_EQ(forward.convert_chained("ab", consumed, next, 64), __GCONV_ILLEGAL_DESCRIPTOR);
    EXPECT_EQ(consumed, 0u);
}

}  // namespace
}  // namespace gconv_test
