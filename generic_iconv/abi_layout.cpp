// The records cross the module boundary: hosts, other bindings and outside
// programs read them. Their layout is held here for both the 32-bit and the
// native 64-bit build, so a change to a field breaks the build, not a caller.
#include <cstddef>

#include "generic_iconv.h"

namespace {

constexpr bool lp64 = sizeof(void *) == 8;
constexpr std::size_t pick(std::size_t ilp32, std::size_t lp64_value) {
    return lp64 ? lp64_value : ilp32;
}

static_assert(sizeof(void *) == 4 || sizeof(void *) == 8);
static_assert(sizeof(int) == 4 && sizeof(unsigned int) == 4);
static_assert(sizeof(size_t) == sizeof(void *));

static_assert(offsetof(comp_entry, seq) == 0);
static_assert(offsetof(comp_entry, seq_len) == 16);
static_assert(offsetof(comp_entry, composed) == 20);
static_assert(sizeof(comp_entry) == 24);

#define SLOT(field, index) static_assert(offsetof(encoding_desc, field) == (index) * sizeof(void *))
SLOT(non_id_chars, 0);
SLOT(non_id_chars_len, 1);
SLOT(non_id_prefix, 2);
SLOT(non_id_prefix_len, 3);
SLOT(illegal_prefix, 4);
SLOT(illegal_prefix_len, 5);
SLOT(hex_to_int, 6);
SLOT(init_udata, 7);
SLOT(save_udata, 8);
SLOT(restore_udata, 9);
SLOT(read_char, 10);
SLOT(read_wchar, 11);
SLOT(output_char, 12);
SLOT(output_wchar, 13);
SLOT(flush_output, 14);
SLOT(inc_to_ucs4, 15);
SLOT(ucs4_to_inc, 16);
#undef SLOT
static_assert(sizeof(encoding_desc) == 17 * sizeof(void *));

#define FIELD(field, ilp32, lp64_value) \
    static_assert(offsetof(conv_state, field) == pick(ilp32, lp64_value))
FIELD(_errno, 0, 0);
FIELD(flags, 4, 4);
FIELD(num_irreversible, 8, 8);
FIELD(from_wchar, 12, 16);
FIELD(to_wchar, 16, 20);
FIELD(aux_word, 20, 24);
FIELD(from_enc, 24, 32);
FIELD(to_enc, 28, 40);
FIELD(translit_fn, 32, 48);
FIELD(direct_conv, 36, 56);
FIELD(from_enc_udata, 40, 64);
FIELD(to_enc_udata, 44, 72);
FIELD(translit_lib, 48, 80);
FIELD(via_iconvstr, 52, 88);
FIELD(comp_mode, 56, 92);
FIELD(comp_tab, 60, 96);
FIELD(comp_tab_len, 64, 104);
FIELD(comp_buf, 68, 108);
FIELD(comp_buf_len, 84, 124);
FIELD(hex_buf, 88, 128);
FIELD(hex_len, 112, 152);
FIELD(saved_bytes, 116, 156);
FIELD(saved_len, 136, 176);
#undef FIELD
static_assert(sizeof(conv_state) == pick(140, 184));

}  // namespace
