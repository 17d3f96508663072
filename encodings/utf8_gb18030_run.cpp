// The pair UTF-8 to GB18030 run converter (two_byte_run.h).
#include "encoding_operations.h"
#include "gb18030_codes.h"
#include "gb_family_run.h"
#include "two_byte_run.h"

namespace {

// GB18030's four-byte codes, as its descriptor writes them.
struct four_byte_codes {
    static constexpr bool any = true;
    static unsigned int code_of(unsigned int value) { return gb18030_four_byte_code(value); }
};

}  // namespace

// Out of line (the module is linked with link-time optimisation), so that
// the loop keeps its cursor in registers.
__attribute__((noinline)) run_extent convert_utf8_gb18030_run(const unsigned char *in,
                                                              std::size_t in_left,
                                                              unsigned char *out,
                                                              std::size_t out_left) {
    return utf8_to_two_byte_run<gb18030_two_byte, four_byte_codes>(in, in_left, out, out_left);
}
