// Both modules through the host, in one process that links neither: every
// GB2312 character and ASCII goes GB2312 -> UTF-8 -> GB2312 byte for byte,
// whole and in small pieces, and the UTF-8 comes back as itself.
#include <gtest/gtest.h>

#include <string>

#include "host_cells.h"
#include "icvhost.h"

namespace {

// Converts the whole input with fromcode -> tocode in calls of at most
// `piece` input bytes and `room` output bytes, then flushes.
std::string convert(const char *fromcode, const char *tocode, const std::string &in, size_t piece,
                    size_t room) {
    const icvh_t cd = icvh_open_in(ICV_MODULE_DIR, tocode, fromcode, 0);
    EXPECT_NE(cd, reinterpret_cast<icvh_t>(-1)) << fromcode << " -> " << tocode;
    if (cd == reinterpret_cast<icvh_t>(-1)) return {};
    std::string out;
    std::string window(room, '\0');
    size_t given = 0;
    std::string pending;
    while (given < in.size() || !pending.empty()) {
        const size_t n = std::min(piece, in.size() - given);
        pending += in.substr(given, n);
        given += n;
        char *ip = pending.data();
        size_t left = pending.size();
        for (;;) {
            char *op = window.data();
            size_t op_left = room;
            const size_t r = icvh_iconv(cd, &ip, &left, &op, &op_left);
            out.append(window.data(), room - op_left);
            if (r != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) continue;
            EXPECT_TRUE(errno == EINVAL && given < in.size()) << "errno " << errno;
            break;
        }
        pending.erase(0, pending.size() - left);
        if (given == in.size() && !pending.empty()) {
            ADD_FAILURE() << "input left at the end";
            break;
        }
    }
    char *op = window.data();
    size_t op_left = room;
    EXPECT_EQ(icvh_iconv(cd, nullptr, nullptr, &op, &op_left), 0u);
    icvh_close(cd);
    return out;
}

std::string every_gb2312_character() {
    std::string text;
    for (int b = 0; b < 0x80; ++b) text += static_cast<char>(b);
    for (const std::string &cell : icv_test::assigned_gb2312_cells(ICV_MODULE_DIR)) text += cell;
    return text;
}

TEST(RoundTrip, EveryCharacterThroughBothModules) {
    const std::string gb = every_gb2312_character();
    ASSERT_EQ(gb.size(), 0x80u + 7450 * 2);
    const std::string utf8 = convert("GB2312", "UTF-8", gb, gb.size(), gb.size() * 2);
    EXPECT_TRUE(convert("UTF-8", "GB2312", utf8, utf8.size(), utf8.size()) == gb);
    for (const size_t piece : {1, 2, 5}) {
        for (const size_t room : {2, 3, 7}) {
            SCOPED_TRACE(testing::Message() << "pieces " << piece << ", room " << room);
            EXPECT_TRUE(convert("UTF-8", "GB2312", utf8, piece, room) == gb);
            EXPECT_TRUE(convert("GB2312", "UTF-8", gb, piece, room + 1) == utf8);
        }
    }
}

}  // namespace
