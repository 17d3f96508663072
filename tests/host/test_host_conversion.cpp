// Conversions through the host layer's public header with the real module:
// the POSIX call shapes, whole-string conversion, control requests, and many
// threads opening and converting at once.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "icvhost.h"

namespace {

const icvh_t failed = reinterpret_cast<icvh_t>(-1);
const size_t call_failed = static_cast<size_t>(-1);

struct call {
    size_t ret;
    int err;
    std::string out;
    size_t in_left;
};

call convert(icvh_t cd, const std::string &input, size_t room) {
    std::string out(room, '\0');
    char *in = const_cast<char *>(input.data());
    size_t in_left = input.size();
    char *o = out.data();
    size_t out_left = room;
    errno = 0;
    const size_t ret = icvh_iconv(cd, &in, &in_left, &o, &out_left);
    const int err = errno;
    out.resize(room - out_left);
    return {ret, err, out, in_left};
}

TEST(HostConversion, PosixCallShapes) {
    const icvh_t cd = icvh_open("utf8", "EUC-CN");
    ASSERT_NE(cd, failed);
    struct row {
        std::string input;
        size_t room;
        size_t ret;
        int err;
        std::string out;
        size_t in_left;
    };
    const row rows[] = {
        {"\xB0\xA1"
         "A",
         8, 0, 0,
         "\xE5\x95\x8A"
         "A",
         0},
        {"A\xB0\xA1", 3, call_failed, E2BIG, "A", 2},
        {"A\x80"
         "B",
         8, call_failed, EILSEQ, "A", 2},
        {"A\xB0", 8, call_failed, EINVAL, "A", 1},
    };
    for (const auto &r : rows) {
        const call c = convert(cd, r.input, r.room);
        EXPECT_EQ(c.ret, r.ret);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.in_left, r.in_left);
    }
    // A flush without input succeeds, with or without an output buffer.
    char buffer[4];
    char *o = buffer;
    size_t out_left = sizeof buffer;
    EXPECT_EQ(icvh_iconv(cd, nullptr, nullptr, &o, &out_left), 0u);
    EXPECT_EQ(icvh_iconv(cd, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(icvh_close(cd), 0);
}

// The same-encoding pairs, found by the host like any other: what the
// encoding reads passes as it stands, NUL included, and only what it cannot
// read meets the policies. An assigned and an unassigned GB2312 cell alike
// are read as EUC-CN and pass unchanged.
TEST(HostConversion, SameEncodingPairs) {
    struct row {
        const char *code;
        int flags;
        std::string input;
        size_t ret;
        int err;
        std::string out;
        size_t in_left;
    };
    const std::string utf8_text("A\0\xE4\xBD\xA0\xF0\x9F\x98\x80", 9);
    const std::string gb2312_text("A\0\xB0\xA1\xA2\xA1", 6);
    const row rows[] = {
        {"UTF-8", 0, utf8_text, 0, 0, utf8_text, 0},
        {"UTF-8", 0,
         "A\x80"
         "B",
         call_failed, EILSEQ, "A", 2},
        {"UTF-8", 0, "A\xE4\xBD", call_failed, EINVAL, "A", 2},
        {"UTF-8", ICVH_FLAG_ILSEQ_DROP,
         "A\x80\xC0\x80\xED\xA0\x80\xE4\xBD"
         "B",
         0, 0, "AB", 0},
        {"UTF-8", ICVH_FLAG_ILSEQ_HEX,
         "A\x80"
         "B",
         0, 0, "AIL--80B", 0},
        {"UTF-8", ICVH_FLAG_ILSEQ_SUBST,
         "A\x80"
         "B",
         0, 0,
         "A\xEF\xBF\xBD"
         "B",
         0},
        {"GB2312", 0, gb2312_text, 0, 0, gb2312_text, 0},
        {"GB2312", 0,
         "A\x80"
         "B",
         call_failed, EILSEQ, "A", 2},
        {"GB2312", 0, "A\xB0", call_failed, EINVAL, "A", 1},
        {"GB2312", ICVH_FLAG_ILSEQ_DROP,
         "A\x80\xB0"
         "B\xFF",
         0, 0, "AB", 0},
        {"GB2312", ICVH_FLAG_ILSEQ_HEX,
         "A\xB0"
         "B",
         0, 0, "AIL--B0B", 0},
        {"GB2312", ICVH_FLAG_ILSEQ_SUBST,
         "A\xB0"
         "B",
         0, 0, "A?B", 0},
    };
    for (const auto &r : rows) {
        const icvh_t cd = icvh_open_in(nullptr, r.code, r.code, r.flags);
        ASSERT_NE(cd, failed) << r.code;
        const call c = convert(cd, r.input, 32);
        EXPECT_EQ(c.ret, r.ret) << r.code << " " << r.flags;
        EXPECT_EQ(c.err, r.err) << r.code << " " << r.flags;
        EXPECT_EQ(c.out, r.out) << r.code << " " << r.flags;
        EXPECT_EQ(c.in_left, r.in_left) << r.code << " " << r.flags;
        EXPECT_EQ(icvh_close(cd), 0);
    }
}

// The GB family's pairs, found by each of their names in any case: GBK (and
// its alias CP936) and GB18030, both directions, with what tells the pair
// apart (GBK's euro sign is the byte 0x80, GB18030's A2E3; GB18030 has
// four-byte codes, where GBK reads the lead byte alone as illegal). What
// GBK lacks gets its substitution and is counted, as for GB2312.
TEST(HostConversion, GbFamilyPairsByName) {
    struct row {
        const char *to;
        const char *from;
        std::string input;
        size_t ret;
        int err;
        std::string out;
    };
    const row rows[] = {
        {"UTF-8", "GBK", "\x80\xB0\xA1", 0, 0, "\xE2\x82\xAC\xE5\x95\x8A"},
        {"utf-8", "cp936", "\x80\xB0\xA1", 0, 0, "\xE2\x82\xAC\xE5\x95\x8A"},
        {"UTF-8", "Gbk", "A\x81\x30\x81\x30", call_failed, EILSEQ, "A"},
        {"GBK", "UTF-8", "\xE2\x82\xAC\xE5\x95\x8A", 0, 0, "\x80\xB0\xA1"},
        {"CP936", "utf8", "\xF0\x9F\x98\x80", 4, 0, "?"},
        {"UTF-8", "GB18030", "\x81\x30\x81\x30\xA2\xE3", 0, 0, "\xC2\x80\xE2\x82\xAC"},
        {"UTF-8", "gb18030", "A\x80", call_failed, EILSEQ, "A"},
        {"gb18030", "UTF-8", "\xF0\x9F\x98\x80\xE2\x82\xAC", 0, 0, "\x94\x39\xFC\x36\xA2\xE3"},
    };
    for (const auto &r : rows) {
        const icvh_t cd = icvh_open(r.to, r.from);
        ASSERT_NE(cd, failed) << r.from << " -> " << r.to;
        const call c = convert(cd, r.input, 32);
        EXPECT_EQ(c.ret, r.ret) << r.from << " -> " << r.to;
        EXPECT_EQ(c.err, r.err) << r.from << " -> " << r.to;
        EXPECT_EQ(c.out, r.out) << r.from << " -> " << r.to;
        EXPECT_EQ(icvh_close(cd), 0);
    }
}

TEST(HostConversion, FlagsAtOpenAndControlRequests) {
    const icvh_t cd = icvh_open_in(nullptr, "UTF-8", "GB2312", ICVH_FLAG_ILSEQ_HEX);
    ASSERT_NE(cd, failed);
    int value = -1;
    EXPECT_EQ(icvh_iconvctl(cd, ICVH_CTL_GET_FLAGS, &value), 0);
    EXPECT_EQ(value, ICVH_FLAG_ILSEQ_HEX);
    EXPECT_EQ(convert(cd, "a\x80", 16).out, "aIL--80");

    value = 1;
    EXPECT_EQ(icvh_iconvctl(cd, ICVH_CTL_SET_DROP, &value), 0);
    EXPECT_EQ(icvh_iconvctl(cd, ICVH_CTL_GET_DROP, &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(convert(cd, "a\x80", 16).out, "a");

    value = ICVH_FLAG_ILSEQ_SUBST;
    EXPECT_EQ(icvh_iconvctl(cd, ICVH_CTL_SET_FLAGS, &value), 0);
    EXPECT_EQ(convert(cd, "a\x80", 16).out, "a\xEF\xBF\xBD");

    EXPECT_EQ(icvh_iconvctl(cd, ICVH_CTL_GET_AUX, &value), 0);
    EXPECT_EQ(value, 0);
    errno = 0;
    EXPECT_EQ(icvh_iconvctl(cd, 8, &value), -1);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_EQ(icvh_close(cd), 0);
}

TEST(HostConversion, WholeStringConversion) {
    const icvh_t cd = icvh_open("UTF-8", "GB2312");
    ASSERT_NE(cd, failed);
    const std::string input("A\0\xB0", 3);
    char out[16];
    size_t in_left = input.size();
    size_t out_left = sizeof out;
    EXPECT_EQ(icvh_iconvstr(cd, input.data(), &in_left, out, &out_left, 0), 0u);
    EXPECT_EQ(std::string(out, sizeof out - out_left), "A");
    EXPECT_EQ(in_left, 2u);

    in_left = input.size();
    out_left = sizeof out;
    EXPECT_EQ(icvh_iconvstr(cd, input.data(), &in_left, out, &out_left,
                            ICVH_FLAG_SKIP_NUL | ICVH_FLAG_ILSEQ_SUBST),
              0u);
    EXPECT_EQ(std::string(out, sizeof out - out_left), "A\xEF\xBF\xBD");
    EXPECT_EQ(in_left, 0u);

    // A missing count or output area is an error, not a broken module contract.
    for (size_t room : {size_t{0}, size_t{4}}) {
        errno = 0;
        EXPECT_EQ(icvh_iconvstr(cd, input.data(), &in_left, nullptr, &room, 0), call_failed);
        EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    EXPECT_EQ(icvh_iconvstr(cd, input.data(), nullptr, out, &out_left, 0), call_failed);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(icvh_close(cd), 0);
}

TEST(HostConversion, ThreadsOpenAndConvertAtOnce) {
    const std::string input = "\xB0\xA1\xD6\xD0\xCE\xC4 GB2312\n";
    const std::string expected = "\xE5\x95\x8A\xE4\xB8\xAD\xE6\x96\x87 GB2312\n";
    constexpr int threads = 8;
    constexpr int rounds = 200;
    std::vector<int> good(threads, 0);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < rounds; ++i) {
                const icvh_t cd = icvh_open_in(nullptr, "UTF-8", "EUC-CN", t % 2 == 0 ? 0 : 2);
                if (cd == failed) continue;
                if (convert(cd, input, 64).out == expected) ++good[t];
                icvh_close(cd);
            }
        });
    }
    for (auto &worker : workers) worker.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(good[t], rounds) << "thread " << t;
}

}  // namespace
