// The pair GBK to UTF-8 run converter (two_byte_run.h).
#include "encoding_operations.h"
#include "gb_family_run.h"
#include "gbk_table.h"
#include "two_byte_run.h"

constexpr form_table gbk_utf8_forms = derive_forms(gbk_table::two_byte);
// In halves, each within a compiler's budget of constant-evaluation steps.
static_assert(forms_read_back(gbk_utf8_forms, gbk_table::two_byte, 0,
                              gb18030_table::TWO_BYTE_CODES / 2));
static_assert(forms_read_back(gbk_utf8_forms, gbk_table::two_byte,
                              gb18030_table::TWO_BYTE_CODES / 2, gb18030_table::TWO_BYTE_CODES));

namespace {

const two_byte_runs_fn gbk_long_runs = choose_two_byte_runs<gbk_utf8_forms, no_wider_codes>();

}  // namespace

run_extent convert_gbk_utf8_long(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                 std::size_t out_left) {
    return gbk_long_runs(in, in_left, out, out_left);
}
