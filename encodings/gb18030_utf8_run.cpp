// The pair GB18030 to UTF-8 run converter (two_byte_run.h).
#include "encoding_operations.h"
#include "gb18030_codes.h"
#include "gb_family_run.h"
#include "two_byte_run.h"

constexpr form_table gb18030_utf8_forms = derive_forms(gb18030_table::two_byte);
// In halves, each within a compiler's budget of constant-evaluation steps.
static_assert(forms_read_back(gb18030_utf8_forms, gb18030_table::two_byte, 0,
                              gb18030_table::TWO_BYTE_CODES / 2));
static_assert(forms_read_back(gb18030_utf8_forms, gb18030_table::two_byte,
                              gb18030_table::TWO_BYTE_CODES / 2, gb18030_table::TWO_BYTE_CODES));

namespace {

const two_byte_runs_fn gb18030_long_runs =
    choose_two_byte_runs<gb18030_utf8_forms, gb18030_four_byte_codes>();

}  // namespace

run_extent convert_gb18030_utf8_long(const unsigned char *in, std::size_t in_left,
                                     unsigned char *out, std::size_t out_left) {
    return gb18030_long_runs(in, in_left, out, out_left);
}
