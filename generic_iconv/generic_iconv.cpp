// The generic conversion engine's entry points: open and close of a
// conversion's record, the conversion call on the general road, and the flush
// and reset. The loop itself is in loop/; here it reaches every
// encoding-specific step through the slots of the record's two descriptors.
#define ICV_SOURCE_UNIT "../generic_iconv/generic_iconv"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "generic_iconv.h"
#include "icv_assert.h"
#include "loop/call.h"

namespace {

using namespace conversion_loop;

constexpr char TRANSLIT_LIBRARY[] = ICV_TRANSLIT_LIBRARY;
constexpr char TRANSLIT_ENTRY[] = ICV_TRANSLIT_ENTRY;

// The general road, that of any record: every slot and mode read from the
// record.
struct general_road {
    static const encoding_desc &from(const conv_state *st) { return *st->from_enc; }
    static const encoding_desc &to(const conv_state *st) { return *st->to_enc; }
    static bool from_wide(const conv_state *st) { return st->from_wchar != 0; }
    static bool to_wide(const conv_state *st) { return st->to_wchar != 0; }
    static bool same_encoding(const conv_state *st) { return st->from_enc == st->to_enc; }
    static bool composing(const conv_state *st) {
        return st->comp_tab != nullptr && st->comp_mode == COMP_MODE_COMPOSE;
    }
    static bool expanding(const conv_state *st) {
        return st->comp_tab != nullptr && st->comp_mode == COMP_MODE_EXPAND;
    }
    static direct_converter direct_conv(const conv_state *st) { return st->direct_conv; }
    // The slots may keep state between characters: no plain run.
    static constexpr bool plain_run = false;
    static size_t read_char(conv_state *st, const unsigned char *in, size_t left, unsigned *inc) {
        return st->from_enc->read_char(st, in, left, inc);
    }
    static int inc_to_ucs4(const conv_state *st, unsigned *ucs4, unsigned *len, unsigned inc) {
        return st->from_enc->inc_to_ucs4(ucs4, len, inc);
    }
    static int ucs4_to_inc(const conv_state *st, unsigned *inc, const unsigned *ucs4,
                           unsigned len) {
        return st->to_enc->ucs4_to_inc(inc, ucs4, len);
    }
    static int output_char(conv_state *st, unsigned inc, unsigned char *out, size_t left) {
        return st->to_enc->output_char(st, inc, out, left);
    }
};
static_assert(conversion_road<general_road>);

size_t fail_with_e2big() {
    errno = E2BIG;
    return FAILED;
}

// A call without input: writes what the conversion still holds (held escape
// characters, held composition codes, the target's own trailing output), then
// resets both encodings.
size_t generic_iconv_reset(conv_state *st, char **outbuf, size_t *outbytesleft) {
    st->_errno = 0;
    if (outbuf != nullptr && *outbuf != nullptr) {
        ICV_ASSERT(outbytesleft != NULL);
        const encoding_desc *from = st->from_enc;
        const encoding_desc *to = st->to_enc;
        if (from->restore_udata) from->restore_udata(st->from_enc_udata);
        if (st->hex_len > 0) {
            write_held_codes<general_road>(st, st->hex_buf,
                                           static_cast<unsigned>(st->hex_len) * CODE_BYTES, outbuf,
                                           outbytesleft);
            if (st->_errno == E2BIG) return fail_with_e2big();
            st->hex_len = 0;
        }
        if (st->comp_buf_len > 0) {
            ICV_ASSERT(st->from_enc != st->to_enc);
            write_held_codes<general_road>(st, st->comp_buf, st->comp_buf_len * CODE_BYTES, outbuf,
                                           outbytesleft);
            if (st->_errno == E2BIG) return fail_with_e2big();
            st->comp_buf_len = 0;
        }
        if (to->flush_output) {
            const size_t written =
                to->flush_output(st, reinterpret_cast<unsigned char *>(*outbuf), *outbytesleft);
            if (st->_errno == E2BIG) return fail_with_e2big();
            ICV_ASSERT(written <= *outbytesleft);
            *outbuf += written;
            *outbytesleft -= written;
        }
    }
    reset_encodings<general_road>(st);
    return 0;
}

// Opens the optional transliteration library, looked for again at every
// open so that one installed later is found. A path that surely names nothing
// is told apart by a cheap look (the effective ids, as open uses); anything
// else goes to dlopen, which decides as before.
void *open_translit_library() {
    if (faccessat(AT_FDCWD, TRANSLIT_LIBRARY, F_OK, AT_EACCESS) != 0 &&
        (errno == ENOENT || errno == ENOTDIR)) {
        return nullptr;
    }
    return dlopen(TRANSLIT_LIBRARY, RTLD_LAZY);
}

}  // namespace

extern "C" {

int _generic_iconv_open(conv_state *st) {
    // clang-format off
    ICV_ASSERT(st != NULL && st->from_enc_udata == NULL && st->to_enc_udata == NULL);
    ICV_ASSERT(!st->from_wchar || !st->to_wchar);
    ICV_ASSERT(st->from_wchar? (NULL != st->from_enc->read_wchar): 1);
    ICV_ASSERT(st->to_wchar? (NULL != st->to_enc->output_wchar): 1);
    // clang-format on
    int ok = 1;
    if (st->from_enc->init_udata) ok = st->from_enc->init_udata(&st->from_enc_udata) > 0;
    if (st->to_enc->init_udata && ok) ok = st->to_enc->init_udata(&st->to_enc_udata) > 0;
    // The library is optional: looking for it must not change the errno that
    // a failed init_udata left for the caller.
    const int saved_errno = errno;
    st->translit_lib = open_translit_library();
    if (st->translit_lib != nullptr) {
        st->translit_fn = reinterpret_cast<translit_func>(dlsym(st->translit_lib, TRANSLIT_ENTRY));
    }
    errno = saved_errno;
    return ok;
}

void _generic_iconv_close(conv_state *st) {
    ICV_ASSERT(st != NULL);
    std::free(st->from_enc_udata);
    st->from_enc_udata = nullptr;
    std::free(st->to_enc_udata);
    st->to_enc_udata = nullptr;
    if (st->translit_lib != nullptr) {
        dlclose(st->translit_lib);
        st->translit_lib = nullptr;
        st->translit_fn = nullptr;
    }
}

size_t _generic_iconv(conv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                      size_t *outbytesleft) {
    if (st == nullptr) {
        errno = EBADF;
        return FAILED;
    }
    if (inbuf == nullptr || *inbuf == nullptr) return generic_iconv_reset(st, outbuf, outbytesleft);
    ICV_ASSERT(inbytesleft != NULL && outbuf != NULL && *outbuf != NULL && outbytesleft != NULL);
    return convert_call<general_road>(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

}  // extern "C"
