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

// Out of line (the module is linked with link-time optimisation), so that
// the loop keeps its cursor in registers.
__attribute__((noinline)) run_extent convert_gbk_utf8_long(const unsigned char *in,
                                                           std::size_t in_left, unsigned char *out,
                                                           std::size_t out_left) {
    return two_byte_to_utf8_run<gbk_utf8_forms>(in, in_left, out, out_left);
}
