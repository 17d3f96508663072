// The host entry points shared by every module built on the engine: close,
// open with flags, whole-string conversion and control requests. Each
// module's binding supplies _icv_open and _icv_iconv (the conversion loop on
// its pair road, conversion_loop::iconv_on_road, or _generic_iconv).
#define ICV_SOURCE_UNIT "../generic_iconv/iconv_common_impl"

#include <cerrno>
#include <cstdlib>

#include "encoding_constants.h"
#include "generic_iconv.h"
#include "icv_assert.h"

namespace {

// Other option bits are silently masked off before the descriptor opens.
constexpr int ICONVSTR_OPTIONS = FLAG_SKIP_NUL | FLAG_ILSEQ_SUBST;
constexpr int DROP_FLAGS = FLAG_ILSEQ_DROP | FLAG_NONID_DROP;

// A failed open yields -1, not null, so a null test would miss it.
void *const OPEN_FAILED = reinterpret_cast<void *>(-1);

int set_or_clear(int flags, int bits, int on) { return on ? (flags | bits) : (flags & ~bits); }

}  // namespace

extern "C" {

const int _lib_version = 1;

void *_icv_open_attr(int flags, void * /*reserved*/) {
    void *cd = _icv_open();
    if (cd != OPEN_FAILED) static_cast<conv_state *>(cd)->flags = flags;
    return cd;
}

void _icv_close(void *cd) {
    if (cd == nullptr) {
        errno = EBADF;
        return;
    }
    auto *st = static_cast<conv_state *>(cd);
    _generic_iconv_close(st);
    std::free(st);
}

// Both lengths are updated in place: with room for 10 bytes and 4 written, *dst_len comes back as
// 6.
size_t _icv_iconvstr(const char *src, size_t *src_len, char *dst, size_t *dst_len, int options) {
    ICV_ASSERT(src_len != NULL && dst_len != NULL);
    void *cd = _icv_open_attr(options & ICONVSTR_OPTIONS, nullptr);
    if (cd == OPEN_FAILED) return FAILED;
    auto *st = static_cast<conv_state *>(cd);
    // Makes the plain run skip the run converter and leave NUL characters to convert_one; a
    // cut-off character no longer keeps composition codes held.
    st->via_iconvstr = 1;
    // The engine moves these copies; the caller's own pointers stay put.
    char *in = const_cast<char *>(src);
    char *out = dst;
    size_t result = _icv_iconv(cd, &in, src_len, &out, dst_len);
    // Read before the flush, since another call on the descriptor can overwrite it.
    const int error = st->_errno;
    if (error == 0) {
        // Null input flushes what the descriptor still holds; on success the conversion's own
        // count is returned.
        if (_icv_iconv(cd, nullptr, src_len, &out, dst_len) == FAILED) result = FAILED;
    } else if (error == EILSEQ || error == EINVAL) {
        // Held output is still flushed after bad or cut-off input, but the conversion's error is
        // the one reported; E2BIG skips the flush.
        _icv_iconv(cd, nullptr, src_len, &out, dst_len);
        errno = error;
    }
    // Closing may change errno, so the value is carried across it.
    const int reported = errno;
    _icv_close(cd);
    errno = reported;
    return result;
}

int _icv_iconvctl(void *cd, int request, void *arg) {
    ICV_ASSERT(cd != NULL && arg != NULL);
    auto *st = static_cast<conv_state *>(cd);
    int *value = static_cast<int *>(arg);
    switch (request) {
        case CTL_GET_FLAGS:
            *value = st->flags;
            break;
        // Either drop bit alone reads as 1, while CTL_SET_DROP sets or clears both.
        case CTL_GET_DROP:
            *value = (st->flags & DROP_FLAGS) != 0;
            break;
        case CTL_GET_TRANSLIT:
            *value = (st->flags & FLAG_NONID_TRANSLIT) != 0;
            break;
        case CTL_SET_FLAGS:
            st->flags = *value;
            break;
        case CTL_SET_DROP:
            st->flags = set_or_clear(st->flags, DROP_FLAGS, *value);
            break;
        case CTL_SET_TRANSLIT:
            st->flags = set_or_clear(st->flags, FLAG_NONID_TRANSLIT, *value);
            break;
        case CTL_GET_AUX:
            *value = st->aux_word;
            break;
        default:
            // An unknown request leaves *arg untouched.
            errno = ENOTSUP;
            return -1;
    }
    return 0;
}

}  // extern "C"
