// The opt-in folder standard-name/ makes every name the C library gives its
// EUC-CN converter resolve to the bridge, both ways: A1A4 and D7FA, where the
// C library's table has U+30FB and nothing, convert with the project's table.
// standard-name-gbk/ and standard-name-gb18030/ do the same for GBK's names
// and GB18030's, and for no others.
#include <string>
#include <vector>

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

// The opt-in folders of GBK and GB18030, each with every name the C library
// gives that converter, a code that the module reads and the C library's
// does not (so shows which one converted), and the module's UTF-8 of it.
struct family_opt_in {
    const char *folder;
    std::vector<const char *> names;
    const char *code;
    const char *utf8;
};

const family_opt_in family_opt_ins[] = {
    // D7FA, GB2312's cell of its own that GBK keeps.
    {"standard-name-gbk",
     {"GBK", "CP936", "MS936", "WINDOWS-936", "GB13000", "gbk"},
     "D7FA",
     "EEA090"},
    // The four-byte code that 2005 gave U+FE10, read one way.
    {"standard-name-gb18030", {"GB18030", "gb18030"}, "84318236", "EFB890"},
};

TEST(GconvStandardName, EveryNameOfGbkAndGb18030ConvertsThroughTheModuleUnderItsOptIn) {
    for (const family_opt_in &family : family_opt_ins) {
        const std::string path =
            std::string("GCONV_PATH=" ICV_GCONV_DIR "/") + family.folder + ":" ICV_GCONV_DIR;
        for (const char *name : family.names) {
            const run_result in = run_client({"convert", name, "UTF-8", family.code}, {path});
            EXPECT_EQ(in.out, std::string(family.utf8) + "\n")
                << name << ", " << describe(in.status);
            const run_result without =
                run_client({"convert", name, "UTF-8", family.code}, {"GCONV_PATH=" ICV_GCONV_DIR});
            EXPECT_NE(without.out, in.out)
                << name << " converts through the module without " << family.folder;
        }
        // Only the folder's own names change: GB2312 stays the C library's.
        const run_result other = run_client({"convert", "GB2312", "UTF-8", "A1A4"}, {path});
        EXPECT_EQ(other.out, "E383BB\n") << family.folder << ", " << describe(other.status);
    }
}

}  // namespace
}  // namespace gconv_test
