// The opt-in folder standard-name/ makes every name the C library gives its
// EUC-CN converter resolve to the bridge, both ways: A1A4 and D7FA, where the
// C library's table has U+30FB and nothing, convert with the project's table.
#include "client.h"
#include "framework.h"

namespace gconv_test {
namespace {

const char *const euc_cn_names[] = {"GB2312", "EUC-CN", "EUCCN", "CSGB2312", "CN-GB", "euc-cn"};

const std::string opt_in = "GCONV_PATH=" ICV_GCONV_DIR "/standard-name:" ICV_GCONV_DIR;

TEST(GconvStandardName, EveryNameOfEucCnConvertsThroughTheModuleUnderTheOptIn) {
    for (const char *name : euc_cn_names) {
        const run_result forward = run_client({"convert", name, "UTF-8", "D7FAA1A4"}, {opt_in});
        EXPECT_EQ(forward.out, "EEA090C2B7\n") << name << ", " << describe(forward.status);
        const run_result reverse = run_client({"convert", "UTF-8", name, "EEA090C2B7"}, {opt_in});
        EXPECT_EQ(reverse.out, "D7FAA1A4\n") << name << ", " << describe(reverse.status);
    }
}

TEST(GconvStandardName, WithoutTheOptInEveryNameStaysTheCLibrarys) {
    for (const char *name : euc_cn_names) {
        const run_result r =
            run_client({"convert", name, "UTF-8", "A1A4"}, {"GCONV_PATH=" ICV_GCONV_DIR});
        EXPECT_EQ(r.out, "E383BB\n") << name << ", " << describe(r.status);
    }
}

}  // namespace
}  // namespace gconv_test
