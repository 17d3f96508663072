// U+30FB and U+2015, which the C library and Python's codec write for A1A4 and
// A1AA, convert back to those cells, one way (A1A4 still reads as U+00B7,
// A1AA as U+2014), through the reverse module's entry points, the icv
// command and the bridge; and so the C library's UTF-8 of every cell it has
// converts back to the cell.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "call.h"
#include "gb2312_cells.h"
#include "generic_iconv.h"
#include "outside_converters.h"
#include "stream_driver.h"

namespace {

using icv_test::outcome;

#ifdef ICV_GCONV_DIR
// Before the first iconv_open of the process; one set already wins.
const bool gconv_path_set = setenv("GCONV_PATH", ICV_GCONV_DIR, 0) == 0;
#endif

struct text_case {
    const char *name;
    std::string utf8;
    std::string gb2312;
};

// The fallbacks, and the module's own values of the two cells beside them.
std::vector<text_case> cases() {
    std::vector<text_case> all;
    for (const icv_test::one_way_fallback &f : icv_test::ONE_WAY_FALLBACKS)
        all.push_back(
            {"a fallback", f.utf8, {static_cast<char>(f.lead), static_cast<char>(f.trail)}});
    all.push_back({"between ASCII and a hanzi",
                   "a\xE3\x83\xBB"
                   "b\xE2\x80\x95\xE5\x95\x8A",
                   "a\xA1\xA4"
                   "b\xA1\xAA\xB0\xA1"});
    all.push_back({"the module's own values", "\xC2\xB7\xE2\x80\x94", "\xA1\xA4\xA1\xAA"});
    return all;
}

// Every cell of the C library's EUC-CN, as its GB2312 bytes and the C
// library's UTF-8 of them, a newline after every row.
text_case every_library_cell() {
    icv_test::iconv3 library("UTF-8", "EUC-CN");
    text_case text{"every cell of the C library", "", ""};
    for (unsigned lead = 0xA1; lead <= 0xF7; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            const std::string cell{static_cast<char>(lead), static_cast<char>(trail)};
            const outcome utf8 = library.convert(cell);
            if (utf8.err != 0) continue;
            text.gb2312 += cell;
            text.utf8 += utf8.out;
        }
        text.gb2312 += '\n';
        text.utf8 += '\n';
    }
    return text;
}

std::vector<text_case> all_texts() {
    std::vector<text_case> all = cases();
    all.push_back(every_library_cell());
    return all;
}

TEST(OneWayFallbacks, ThroughTheEntryPoints) {
    for (const text_case &c : all_texts()) {
        SCOPED_TRACE(c.name);
        const icv_test::record module;
        const icv_test::call_result call = icv_test::convert(module.cd(), c.utf8, c.gb2312.size());
        EXPECT_EQ(call.out, c.gb2312);
        EXPECT_EQ(call.ret, 0u);  // nothing unconvertible
        EXPECT_EQ(call.consumed, c.utf8.size());
        const outcome whole = icv_test::ended(icv_test::convert_string(c.utf8, c.gb2312.size(), 0));
        EXPECT_EQ(whole, (outcome{c.gb2312, 0, c.utf8.size()}));
    }
}

TEST(OneWayFallbacks, ThroughTheCommand) {
    const icv_test::scratch files;
    ASSERT_TRUE(files.ok());
    for (const text_case &c : all_texts()) {
        SCOPED_TRACE(c.name);
        const icv_test::process_result r =
            icv_test::run(files, {ICV_COMMAND, "-f", "UTF-8", "-t", "GB2312"}, c.utf8);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.gb2312);
    }
    // The module's own output goes back as it came: A1A4 is U+00B7 and back.
    const std::string own = "\xA1\xA4\xA1\xAA";
    const icv_test::process_result there =
        icv_test::run(files, {ICV_COMMAND, "-f", "GB2312", "-t", "UTF-8"}, own);
    EXPECT_EQ(there.out, "\xC2\xB7\xE2\x80\x94");
    EXPECT_EQ(icv_test::run(files, {ICV_COMMAND, "-f", "UTF-8", "-t", "GB2312"}, there.out).out,
              own);
}

TEST(OneWayFallbacks, ThroughTheBridge) {
#ifndef ICV_GCONV_DIR
    GTEST_SKIP() << "no bridge in this build";
#else
    // From UTF-8 and from the framework's wide characters: the bridge's map
    // of what converts, made from the reverse module's descriptor, has the
    // fallbacks too.
    for (const char *from : {"UTF-8", "WCHAR_T"}) {
        icv_test::iconv3 bridge("GB2312-ICV", from);
        icv_test::iconv3 to_wide(from, "UTF-8");
        ASSERT_TRUE(bridge.ok()) << "GCONV_PATH=" << std::getenv("GCONV_PATH");
        for (const text_case &c : all_texts()) {
            SCOPED_TRACE(std::string(c.name) + " from " + from);
            const outcome wide = to_wide.convert(c.utf8);
            ASSERT_EQ(wide.err, 0);
            EXPECT_EQ(bridge.convert(wide.out), (outcome{c.gb2312, 0, wide.out.size()}));
        }
    }
#endif
}

}  // namespace
