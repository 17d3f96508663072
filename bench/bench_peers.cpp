/*
 * Wraps each converter under test in the peer interface, so that the benchmark can drive them all
 * in the same way: open once, convert as often as wanted, close. A conversion writes into the
 * caller's output window, drains it as it fills, and on failure returns false with a reason in
 * `why`. The iconv-shaped converters share one driving loop, convert_and_flush, while ICU,
 * encoding_rs and the direct converters have loops fitted to their own calling conventions. The
 * factory functions at the end put together the peers for each kind of input. A module that cannot
 * be loaded still gets its peers, and its error comes out when they are opened.
 */
#include "bench_peers.h"

#include <dlfcn.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "generic_iconv.h"

#ifdef ICV_BENCH_HAVE_ICU
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#endif
#include "icvhost.h"
#include "limit_converter.h"
#include "plain_converters.h"

namespace bench {
namespace {

// iconv and the module's entry points return this value on failure and leave the reason in errno.
constexpr size_t kFailed = static_cast<size_t>(-1);

// The module's entry points, found in the loaded library as a host finds them.
struct module_api {
    void *(*open)() = nullptr;
    size_t (*iconv)(void *, char **, size_t *, char **, size_t *) = nullptr;
    void (*close)(void *) = nullptr;
    size_t (*iconvstr)(const char *, size_t *, char *, size_t *, int) = nullptr;
    size_t (*generic_iconv)(conv_state *, char **, size_t *, char **, size_t *) = nullptr;
    std::string error;  // why the module cannot be used, or empty
};

// Keeps only the first missing symbol in `error`, so the message names the earliest gap and an
// existing reason is not overwritten. The entry itself is left null.
template <typename F>
void find_entry(void *library, const char *symbol, F &entry, std::string &error) {
    entry = reinterpret_cast<F>(dlsym(library, symbol));
    if (entry == nullptr && error.empty()) error = std::string("no ") + symbol + " in the module";
}

// Loads a module once; the handle stays open for the life of the process.
std::shared_ptr<const module_api> load_module(const std::string &path) {
    auto api = std::make_shared<module_api>();
    // RTLD_NOW resolves the symbols here rather than during a timed call. RTLD_LOCAL keeps them
    // out of the global scope, so the module and a baseline exporting the same names can be loaded
    // side by side, each reached through its own handle.
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *reason = dlerror();
        // The failure is stored, not returned: callers always get a module_api, and module_usable
        // turns the stored text into a failed open.
        api->error = reason != nullptr ? reason : "cannot load " + path;
        return api;
    }
    find_entry(library, "_icv_open", api->open, api->error);
    find_entry(library, "_icv_iconv", api->iconv, api->error);
    find_entry(library, "_icv_close", api->close, api->error);
    find_entry(library, "_icv_iconvstr", api->iconvstr, api->error);
    find_entry(library, "_generic_iconv", api->generic_iconv, api->error);
    return api;
}

// The gate in front of the function pointers: with an error stored some of them may be null, so
// the module peers' open methods ask here before anything is called through them.
bool module_usable(const module_api &api, std::string &why) {
    if (api.error.empty()) return true;
    why = api.error;
    return false;
}

// Builds "what: error text at byte N", where N is at - start. Calls without a position in the
// input, such as opening or flushing, pass null pointers and get no byte number.
std::string describe_failure(const char *what, int error, const char *start, const char *at) {
    std::string why = what;
    why += ": ";
    why += std::strerror(error);
    if (start != nullptr && at != nullptr) why += " at byte " + std::to_string(at - start);
    return why;
}

// Drives an iconv-shaped call: the whole text through the window, called
// again each time the window fills (E2BIG), then the flush without input.
template <typename Call>
bool convert_and_flush(Call call, const char *in, size_t len, output_window &out, std::string &why,
                       const char *what) {
    // The iconv signature takes a pointer to non-const char for its input; the cast only satisfies
    // that type.
    char *in_pos = const_cast<char *>(in);
    size_t in_left = len;
    for (;;) {
        // Each round starts at the front of the window, since the round before has drained it.
        // in_pos and in_left carry the progress through the input from round to round.
        char *out_pos = out.data;
        size_t out_left = out.size;
        const size_t result = call(&in_pos, &in_left, &out_pos, &out_left);
        // As a caller does, errno is looked at only when the call failed.
        const int error = result == kFailed ? errno : 0;
        // Drained before the result is examined, because a call that ends in E2BIG has usually
        // written output first. errno was saved above, so nothing that drain does can change it.
        out.drain(out.size - out_left);
        if (result != kFailed) break;
        // E2BIG with an untouched window means that not even one character fits into the whole
        // window. Calling again would repeat that for ever, so it counts as a failure, as does any
        // other error.
        if (error != E2BIG || out_left == out.size) {
            why = describe_failure(what, error, in, in_pos);
            return false;
        }
    }
    // A null input asks an iconv-shaped converter to write out what it still holds and return to
    // its initial state. The same descriptor can then take the next text from a clean start.
    char *out_pos = out.data;
    size_t out_left = out.size;
    if (call(nullptr, nullptr, &out_pos, &out_left) == kFailed) {
        why = describe_failure(what, errno, nullptr, nullptr);
        return false;
    }
    out.drain(out.size - out_left);
    return true;
}

// This module through the entry point the host calls.
class module_icv_iconv : public peer {
  public:
    module_icv_iconv(std::shared_ptr<const module_api> api, std::string name)
        : api_(std::move(api)), name_(std::move(name)) {}
    const char *name() const override { return name_.c_str(); }
    peer_kind kind() const override { return peer_kind::text; }
    bool open(std::string &why) override {
        if (!module_usable(*api_, why)) return false;
        cd_ = api_->open();
        // As with iconv_open, failure is reported as the pointer value -1, not as null, so a null
        // test would miss it.
        if (cd_ == reinterpret_cast<void *>(-1)) {
            why = describe_failure("_icv_open", errno, nullptr, nullptr);
            return false;
        }
        return true;
    }
    // The entry point called straight, as the C library's peers call iconv.
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        return convert_and_flush([this](char **ib, size_t *il, char **ob,
                                        size_t *ol) { return api_->iconv(cd_, ib, il, ob, ol); },
                                 in, len, out, why, name());
    }
    // Needs a successful open before it: cd_ is handed over unchecked.
    void close() override { api_->close(cd_); }

  protected:
    std::shared_ptr<const module_api> api_;
    std::string name_;
    // Set by open and used by each convert until close; repeated conversions share this one
    // descriptor.
    void *cd_ = nullptr;
};

// The same record through the engine's exported routine, which always reads
// the descriptor slots from the record: the road every other binding takes.
class module_generic_iconv : public module_icv_iconv {
  public:
    using module_icv_iconv::module_icv_iconv;

    // Only the conversion differs from the base class; opening and closing are inherited. The cast
    // relies on the handle from _icv_open pointing to a conv_state.
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        return convert_and_flush(
            [this](char **ib, size_t *il, char **ob, size_t *ol) {
                return api_->generic_iconv(static_cast<conv_state *>(cd_), ib, il, ob, ol);
            },
            in, len, out, why, name());
    }
};

// Converts exactly as its base does. The changed kind places it among the short inputs on an
// already open handle, where libc_open_handle is the reference.
class module_open_handle : public module_icv_iconv {
  public:
    using module_icv_iconv::module_icv_iconv;
    peer_kind kind() const override { return peer_kind::short_handle; }
};

// One self-contained call for each conversion, with no descriptor kept between calls, so open
// merely checks that the module can be used.
class module_iconvstr : public peer {
  public:
    module_iconvstr(std::shared_ptr<const module_api> api, std::string name)
        : api_(std::move(api)), name_(std::move(name)) {}
    const char *name() const override { return name_.c_str(); }
    peer_kind kind() const override { return peer_kind::short_oneshot; }
    bool open(std::string &why) override { return module_usable(*api_, why); }
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        size_t in_left = len;
        size_t out_left = out.size;
        // There is no loop here: the whole result has to fit into the window at once, and a full
        // window is a failure like any other. The byte reported comes from the count left unread:
        // with len 10 and in_left 4 the call stopped at byte 6.
        if (api_->iconvstr(in, &in_left, out.data, &out_left, 0) == kFailed) {
            why = describe_failure(name(), errno, in, in + (len - in_left));
            return false;
        }
        out.drain(out.size - out_left);
        return true;
    }
    void close() override {}

  private:
    std::shared_ptr<const module_api> api_;
    std::string name_;
};

// Puts the whole life of a descriptor inside convert, so the cost of opening and closing is part
// of each timed conversion. Compare module_open_handle, which pays it once outside the loop.
class module_open_convert_close : public peer {
  public:
    module_open_convert_close(std::shared_ptr<const module_api> api, std::string name)
        : api_(std::move(api)), name_(std::move(name)) {}
    const char *name() const override { return name_.c_str(); }
    peer_kind kind() const override { return peer_kind::short_oneshot; }
    bool open(std::string &why) override { return module_usable(*api_, why); }
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        void *cd = api_->open();
        if (cd == reinterpret_cast<void *>(-1)) {
            why = describe_failure("_icv_open", errno, nullptr, nullptr);
            return false;
        }
        auto call = api_->iconv;
        bool ok = convert_and_flush([cd, call](char **ib, size_t *il, char **ob,
                                               size_t *ol) { return call(cd, ib, il, ob, ol); },
                                    in, len, out, why, name());
        // Reached after success and failure alike, so each descriptor opened above is closed once.
        // Any error text is already in `why` by now, so a changed errno does no harm.
        api_->close(cd);
        return ok;
    }
    void close() override {}

  private:
    std::shared_ptr<const module_api> api_;
    std::string name_;
};

// The C library's own converter, GB2312 to UTF-8 unless told otherwise.
class libc_iconv : public peer {
  public:
    // The names are given as target first, then source, the order of iconv_open. Only the pointers
    // are kept, so the strings must outlive the peer.
    explicit libc_iconv(const char *tocode = "UTF-8", const char *fromcode = "EUC-CN")
        : tocode_(tocode), fromcode_(fromcode) {}
    const char *name() const override { return "libc_iconv"; }
    peer_kind kind() const override { return peer_kind::text; }
    bool open(std::string &why) override {
        cd_ = iconv_open(tocode_, fromcode_);
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            why = describe_failure("iconv_open", errno, nullptr, nullptr);
            return false;
        }
        return true;
    }
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        return convert_and_flush([this](char **ib, size_t *il, char **ob,
                                        size_t *ol) { return iconv(cd_, ib, il, ob, ol); },
                                 in, len, out, why, name());
    }
    void close() override { iconv_close(cd_); }

  private:
    const char *tocode_;
    const char *fromcode_;
    iconv_t cd_{};
};

// The C library's reference for short inputs on an open handle; the conversion itself is the one
// inherited from libc_iconv.
class libc_open_handle : public libc_iconv {
  public:
    using libc_iconv::libc_iconv;
    const char *name() const override { return "libc_open_handle"; }
    peer_kind kind() const override { return peer_kind::short_handle; }
};

// The C library's counterpart of module_open_convert_close: opening and closing are timed with
// each conversion, and so open and close of the peer have nothing to do.
class libc_open_convert_close : public peer {
  public:
    const char *name() const override { return "libc_open_convert_close"; }
    peer_kind kind() const override { return peer_kind::short_oneshot; }
    bool open(std::string &) override { return true; }
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        iconv_t cd = iconv_open("UTF-8", "EUC-CN");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            why = describe_failure("iconv_open", errno, nullptr, nullptr);
            return false;
        }
        bool ok = convert_and_flush([cd](char **ib, size_t *il, char **ob,
                                         size_t *ol) { return iconv(cd, ib, il, ob, ol); },
                                    in, len, out, why, name());
        // Comes after convert_and_flush has turned errno into text, so the close cannot spoil the
        // reported reason.
        iconv_close(cd);
        return ok;
    }
    void close() override {}
};

#ifdef ICV_BENCH_HAVE_ICU
// ICU's converter pair with a pivot buffer of its own; illegal input stops the
// conversion, as with iconv.
class icu_convert : public peer {
  public:
    explicit icu_convert(const char *tocode = "UTF-8", const char *fromcode = "EUC-CN")
        : tocode_(tocode), fromcode_(fromcode) {}
    const char *name() const override { return "icu"; }
    peer_kind kind() const override { return peer_kind::text; }
    bool open(std::string &why) override {
        // ICU functions do nothing when handed a code that already holds a failure. One variable
        // can therefore pass through both opens and be tested once, and it keeps the first error.
        UErrorCode error = U_ZERO_ERROR;
        source_ = ucnv_open(fromcode_, &error);
        target_ = ucnv_open(tocode_, &error);
        // By default ICU replaces illegal input with a substitute character and carries on. The
        // stop callback turns it into an error, which makes the peer fail where iconv would.
        if (U_SUCCESS(error))
            ucnv_setToUCallBack(source_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                                &error);
        if (U_FAILURE(error)) {
            why = std::string("ucnv_open: ") + u_errorName(error);
            return false;
        }
        return true;
    }
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        const char *in_pos = in;
        // These two pointers mark the UTF-16 that has been produced but not yet consumed. They
        // live outside the loop because a full window can leave part of the pivot waiting for the
        // next call.
        UChar *pivot_source = pivot_;
        UChar *pivot_target = pivot_;
        // True for the first call only: it clears both converters and the pivot of whatever an
        // earlier text left. A reset on a later round would throw away the pending characters.
        bool reset = true;
        for (;;) {
            UErrorCode error = U_ZERO_ERROR;
            char *out_pos = out.data;
            // The flush argument is true on each call because the input always runs to the end of
            // the text; a cut character at the end is then reported as an error.
            ucnv_convertEx(target_, source_, &out_pos, out.data + out.size, &in_pos, in + len,
                           pivot_, &pivot_source, &pivot_target, pivot_ + kPivot, reset, true,
                           &error);
            out.drain(static_cast<size_t>(out_pos - out.data));
            reset = false;
            // A full window is a failure code to ICU, so it has to be tested before U_FAILURE. The
            // next round goes on from in_pos and the pivot pointers.
            if (error == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(error)) {
                why = std::string("ucnv_convertEx: ") + u_errorName(error);
                return false;
            }
            return true;
        }
    }
    void close() override {
        ucnv_close(source_);
        ucnv_close(target_);
    }

  private:
    // Counted in UTF-16 units, not bytes.
    static constexpr size_t kPivot = 2048;
    const char *tocode_;
    const char *fromcode_;
    UConverter *source_ = nullptr;
    UConverter *target_ = nullptr;
    UChar pivot_[kPivot];
};

// ICU's EUC-CN converter beside its own UTF-8 <-> UTF-16 functions: what
// both directions through UTF-16 share. Illegal input, or a character EUC-CN
// cannot hold, stops the conversion.
class icu_through_utf16 : public peer {
  public:
    // The shared half of the two peers below: it owns the converter and the UTF-16 buffer, and
    // each derived class supplies one direction in convert.
    const char *name() const override { return "icu_utf16"; }
    peer_kind kind() const override { return peer_kind::text; }
    bool open(std::string &why) override {
        UErrorCode error = U_ZERO_ERROR;
        converter_ = ucnv_open("EUC-CN", &error);
        if (U_SUCCESS(error))
            ucnv_setToUCallBack(converter_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                                &error);
        // Both callbacks are set because the derived classes use opposite directions of the same
        // converter: decoding consults the first, encoding the second.
        if (U_SUCCESS(error))
            ucnv_setFromUCallBack(converter_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                                  &error);
        if (U_FAILURE(error)) {
            why = std::string("ucnv_open: ") + u_errorName(error);
            return false;
        }
        return true;
    }
    void close() override { ucnv_close(converter_); }

  protected:
    // The length of a UTF-16 chunk in units. The encoding direction also uses it as the limit in
    // UTF-8 bytes for a chunk, which works because UTF-8 never takes fewer bytes than UTF-16 takes
    // units.
    static constexpr size_t kUnits = 2048;
    UConverter *converter_ = nullptr;
    UChar units_[kUnits];
};

// GB2312 to UTF-8: ucnv_toUnicode, then u_strToUTF8 of each chunk of UTF-16
// straight into the window (a chunk's UTF-8 takes at most three bytes a
// unit: EUC-CN has nothing beyond the BMP).
class icu_via_utf16 : public icu_through_utf16 {
  public:
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        // The converter is reused for each text, and an earlier one may have stopped inside a
        // character. Only the decoding state needs clearing here.
        ucnv_resetToUnicode(converter_);
        const char *source = in;
        // Bytes waiting in the window. Several chunks may gather there before a drain, unlike in
        // the iconv loop, which drains after each call.
        size_t used = 0;
        for (;;) {
            UErrorCode error = U_ZERO_ERROR;
            UChar *target = units_;
            ucnv_toUnicode(converter_, &target, units_ + kUnits, &source, in + len, nullptr, true,
                           &error);
            // Overflow here means that units_ is full, not that the conversion failed: the chunk
            // is handled as usual and the loop comes round for the rest.
            const bool more = error == U_BUFFER_OVERFLOW_ERROR;
            if (U_FAILURE(error) && !more) {
                why = std::string("ucnv_toUnicode: ") + u_errorName(error);
                return false;
            }
            const auto units = static_cast<int32_t>(target - units_);
            // Makes room for the worst case before converting. A full chunk of 2048 units may need
            // 3 * 2048 = 6144 bytes, so with less than that free the window is drained first. A
            // window of at least 6144 bytes can therefore not overflow below.
            if (out.size - used < size_t{3} * static_cast<size_t>(units)) {
                out.drain(used);
                used = 0;
            }
            int32_t written = 0;
            error = U_ZERO_ERROR;
            u_strToUTF8(out.data + used, static_cast<int32_t>(out.size - used), &written, units_,
                        units, &error);
            // Output that ends exactly at the edge of the space leaves no room for a terminating
            // NUL. ICU gives only a warning for that, and U_FAILURE lets it pass.
            if (U_FAILURE(error)) {
                why = std::string("u_strToUTF8: ") + u_errorName(error);
                return false;
            }
            used += static_cast<size_t>(written);
            if (!more) break;
        }
        out.drain(used);
        return true;
    }
};

// UTF-8 to GB2312: u_strFromUTF8 of a chunk of whole characters, then
// ucnv_fromUnicode into the window.
class icu_from_utf16 : public icu_through_utf16 {
  public:
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        // Clears the encoding state left by an earlier text, including output that ICU was still
        // holding when that text stopped.
        ucnv_resetFromUnicode(converter_);
        size_t done = 0;
        size_t used = 0;
        // An empty text never enters the loop and simply drains zero bytes.
        while (done < len) {
            // The chunk must end between characters, since u_strFromUTF8 keeps no state and would
            // reject a character split over two calls.
            const size_t chunk = whole_characters(in + done, len - done);
            int32_t units = 0;
            UErrorCode error = U_ZERO_ERROR;
            u_strFromUTF8(units_, kUnits, &units, in + done, static_cast<int32_t>(chunk), &error);
            if (U_FAILURE(error)) {
                why = std::string("u_strFromUTF8: ") + u_errorName(error);
                return false;
            }
            // Advanced before the encoding loop on purpose: the flush argument below, done == len,
            // is then true for the last chunk and for no other.
            done += chunk;
            const UChar *source = units_;
            // Repeats while the window fills up in the middle of a chunk. `source` remembers how
            // far the chunk got, and the converter itself holds any bytes of a character that did
            // not fit.
            for (;;) {
                error = U_ZERO_ERROR;
                char *target = out.data + used;
                ucnv_fromUnicode(converter_, &target, out.data + out.size, &source, units_ + units,
                                 nullptr, done == len, &error);
                // What remains in the window is kept, so the next chunk's output follows straight
                // after it.
                used = static_cast<size_t>(target - out.data);
                if (error != U_BUFFER_OVERFLOW_ERROR) break;
                out.drain(used);
                used = 0;
            }
            // Tested after the loop, where `error` can no longer be the overflow code: what is
            // left is success or a real failure.
            if (U_FAILURE(error)) {
                why = std::string("ucnv_fromUnicode: ") + u_errorName(error);
                return false;
            }
        }
        out.drain(used);
        return true;
    }

  private:
    // At most kUnits bytes, ending before a continuation byte (unless the
    // input has nothing but continuation bytes there, which then fails).
    static size_t whole_characters(const char *in, size_t left) {
        size_t n = std::min(left, kUnits);
        // The rest of the text fits into one chunk, so there is nothing to cut. This also
        // guarantees that in[n] below lies inside the input.
        if (n == left) return n;
        // Steps back while the byte after the cut is a continuation byte (10xxxxxx). In a text of
        // three-byte characters in[2048] and in[2047] are continuation bytes and in[2046] is a
        // lead byte, so the chunk is 2046 bytes, or 682 characters.
        size_t cut = n;
        while (cut > 0 && (static_cast<unsigned char>(in[cut]) & 0xC0) == 0x80) --cut;
        // A cut of zero would make no progress and loop for ever, so the uncut length is returned
        // instead.
        return cut > 0 ? cut : n;
    }
};

// Inherits the conversion and the default names, EUC-CN to UTF-8; only the reported name and kind
// differ.
class icu_open_handle : public icu_convert {
  public:
    const char *name() const override { return "icu_open_handle"; }
    peer_kind kind() const override { return peer_kind::short_handle; }
};

// ICU's one-call conversion, which opens and closes both converters.
class icu_oneshot : public peer {
  public:
    const char *name() const override { return "icu_ucnv_convert"; }
    peer_kind kind() const override { return peer_kind::short_oneshot; }
    bool open(std::string &) override { return true; }
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        UErrorCode error = U_ZERO_ERROR;
        // Returns the length of the whole result. The call cannot be resumed, so a window too
        // small for the text is a failure here, not a reason to go round again.
        int32_t n = ucnv_convert("UTF-8", "EUC-CN", out.data, static_cast<int32_t>(out.size), in,
                                 static_cast<int32_t>(len), &error);
        if (U_FAILURE(error)) {
            why = std::string("ucnv_convert: ") + u_errorName(error);
            return false;
        }
        out.drain(static_cast<size_t>(n));
        return true;
    }
    void close() override {}

  private:
    bool gb18030_;
};
#endif

// The host layer, finding and loading this module as an application would.
class host_icvh_iconv : public peer {
  public:
    // The default source name is GB2312, where the C library's and ICU's peers ask for EUC-CN.
    explicit host_icvh_iconv(const char *tocode = "UTF-8", const char *fromcode = "GB2312")
        : tocode_(tocode), fromcode_(fromcode) {}
    const char *name() const override { return "host_icvh_iconv"; }
    peer_kind kind() const override { return peer_kind::text; }
    bool open(std::string &why) override {
        // The directory is fixed when the benchmark is built, so the module and baseline paths
        // given to the factories have no effect on this peer.
        cd_ = icvh_open_in(ICV_MODULE_DIR, tocode_, fromcode_, 0);
        if (cd_ == reinterpret_cast<icvh_t>(-1)) {
            why = describe_failure("icvh_open_in", errno, nullptr, nullptr);
            return false;
        }
        return true;
    }
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        return convert_and_flush([this](char **ib, size_t *il, char **ob,
                                        size_t *ol) { return icvh_iconv(cd_, ib, il, ob, ol); },
                                 in, len, out, why, name());
    }
    void close() override { icvh_close(cd_); }

  protected:
    const char *tocode_;
    const char *fromcode_;
    icvh_t cd_{};
};

// The host layer on a handle opened once, for short inputs; only the name and kind differ from the
// base.
class host_open_handle : public host_icvh_iconv {
  public:
    using host_icvh_iconv::host_icvh_iconv;
    const char *name() const override { return "host_open_handle"; }
    peer_kind kind() const override { return peer_kind::short_handle; }
};

// The ceiling: copying the input costs what any converter pays at least.
class memcpy_peer : public peer {
  public:
    explicit memcpy_peer(peer_kind kind) : kind_(kind) {}
    const char *name() const override { return "memcpy"; }
    peer_kind kind() const override { return kind_; }
    bool open(std::string &) override { return true; }
    bool convert(const char *in, size_t len, output_window &out, std::string &) override {
        // Copies by windowfuls, so it pays for the same draining as the others: 10 bytes through a
        // window of 4 go as 4, 4 and 2.
        for (size_t done = 0; done < len;) {
            const size_t n = std::min(len - done, out.size);
            std::memcpy(out.data, in + done, n);
            out.drain(n);
            done += n;
        }
        return true;
    }
    void close() override {}

  private:
    peer_kind kind_;
};

// A converter called straight, one call per output window: our limit
// converter and the plain ones.
class direct_peer : public peer {
  public:
    using convert_fn = limit_extent (*)(const unsigned char *, size_t, unsigned char *, size_t);
    // Keeps the name as a pointer, so it must be a literal or otherwise outlive the peer.
    direct_peer(const char *name, peer_kind kind, convert_fn fn)
        : name_(name), kind_(kind), fn_(fn) {}
    const char *name() const override { return name_; }
    peer_kind kind() const override { return kind_; }
    bool open(std::string &) override { return true; }
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        const auto *pos = reinterpret_cast<const unsigned char *>(in);
        size_t left = len;
        // The function gets no handle, so only the position and the remaining count carry over
        // between calls, and there is no flush at the end.
        while (left > 0) {
            const limit_extent done =
                fn_(pos, left, reinterpret_cast<unsigned char *>(out.data), out.size);
            out.drain(done.written);
            // Neither reading nor writing means the converter is stuck, on bad input or a window
            // too small, and a further call would do the same. With len 100 and 40 bytes left the
            // message says byte 60.
            if (done.read == 0 && done.written == 0) {
                why = std::string(name_) + ": stopped at byte " + std::to_string(len - left);
                return false;
            }
            pos += done.read;
            left -= done.read;
        }
        return true;
    }
    void close() override {}

  private:
    const char *name_;
    peer_kind kind_;
    convert_fn fn_;
};

// Our own direct converter, written for speed alone: the practical limit.
std::unique_ptr<peer> limit_direct(peer_kind kind) {
    // The kind is a parameter because the same converter serves as the limit for long texts and
    // for short inputs.
    return std::make_unique<direct_peer>("limit_direct", kind, limit_convert);
}

#ifdef ICV_BENCH_HAVE_ENCODING_RS
}  // namespace
}  // namespace bench

extern "C" {
// Known here only as a pointer: the Rust side creates it and must free it. The declarations stand
// outside the unnamed namespace, whose names have internal linkage and would not bind to the
// library's functions.
struct icv_bench_ers_decoder;
icv_bench_ers_decoder *icv_bench_ers_open();
void icv_bench_ers_close(icv_bench_ers_decoder *decoder);
// Returns 1 when the window is full and the call should be repeated; feed_encoding_rs gives the
// other values. The bytes consumed and produced come back through `read` and `written`.
int icv_bench_ers_decode(icv_bench_ers_decoder *decoder, const unsigned char *src, size_t src_len,
                         unsigned char *dst, size_t dst_len, bool last, size_t *read,
                         size_t *written);
struct icv_bench_ers_encoder;
icv_bench_ers_encoder *icv_bench_ers_encoder_open();
icv_bench_ers_encoder *icv_bench_ers_gb18030_encoder_open();
void icv_bench_ers_encoder_close(icv_bench_ers_encoder *encoder);
// Gives the length of the leading part that is valid UTF-8, which equals src_len for a well-formed
// text.
size_t icv_bench_ers_utf8_valid_up_to(const unsigned char *src, size_t src_len);
int icv_bench_ers_encode(icv_bench_ers_encoder *encoder, const unsigned char *src, size_t src_len,
                         unsigned char *dst, size_t dst_len, bool last, size_t *read,
                         size_t *written);
}

namespace bench {
namespace {

// Feeds `left` bytes from `pos` to one of encoding_rs's calls, the window
// drained each time it fills; the last status: 0 done, 2 stopped at `pos`.
template <typename Call>
int feed_encoding_rs(Call call, const unsigned char *&pos, size_t &left, output_window &out) {
    // Starts as "window full" so that the call is made at least once, even for an empty text, and
    // the coder can finish.
    int status = 1;
    while (status == 1) {
        size_t read = 0;
        size_t written = 0;
        status =
            call(pos, left, reinterpret_cast<unsigned char *>(out.data), out.size, &read, &written);
        out.drain(written);
        // pos and left are the caller's own variables, so after the return they show where the
        // conversion ended and serve for the error message.
        pos += read;
        left -= read;
    }
    return status;
}

// encoding_rs's GBK decoder (GBK holds GB2312's EUC-CN form), a new decoder
// for every text.
class encoding_rs_gbk : public peer {
  public:
    const char *name() const override { return "encoding_rs"; }
    peer_kind kind() const override { return peer_kind::text; }
    bool open(std::string &) override { return true; }
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        icv_bench_ers_decoder *decoder = icv_bench_ers_open();
        const auto *pos = reinterpret_cast<const unsigned char *>(in);
        size_t left = len;
        const int status = feed_encoding_rs(
            [decoder](const unsigned char *src, size_t src_len, unsigned char *dst, size_t dst_len,
                      size_t *read, size_t *written) {
                // `last` is true each time because the whole remaining text is always passed; a
                // character cut off at the end then counts as malformed.
                return icv_bench_ers_decode(decoder, src, src_len, dst, dst_len, true, read,
                                            written);
            },
            pos, left, out);
        // Closed before the status is looked at, so that both ways out free the decoder.
        icv_bench_ers_close(decoder);
        if (status == 2) {
            // The decoder counts the malformed bytes as read, so the position lies after them;
            // hence "before byte" in the message.
            why = "encoding_rs: malformed input before byte " + std::to_string(len - left);
            return false;
        }
        return true;
    }
    void close() override {}
};

// encoding_rs's GBK encoder (the crate built with its fast hanzi encode
// table), or its GB18030 one, a new encoder for every text. The encoder
// takes checked UTF-8 only, so the text is checked first with the crate's
// own check, as a caller holding bytes must.
class encoding_rs_gbk_encoder : public peer {
  public:
    explicit encoding_rs_gbk_encoder(bool gb18030 = false) : gb18030_(gb18030) {}
    const char *name() const override { return "encoding_rs"; }
    peer_kind kind() const override { return peer_kind::text; }
    bool open(std::string &) override { return true; }
    bool convert(const char *in, size_t len, output_window &out, std::string &why) override {
        const auto *pos = reinterpret_cast<const unsigned char *>(in);
        // Only the valid leading part is offered to the encoder; well_formed remembers whether
        // that was the whole text.
        size_t left = icv_bench_ers_utf8_valid_up_to(pos, len);
        const bool well_formed = left == len;
        icv_bench_ers_encoder *encoder =
            gb18030_ ? icv_bench_ers_gb18030_encoder_open() : icv_bench_ers_encoder_open();
        const int status = feed_encoding_rs(
            [encoder, well_formed](const unsigned char *src, size_t src_len, unsigned char *dst,
                                   size_t dst_len, size_t *read, size_t *written) {
                // `last` is true only for a well-formed text. For a cut one the encoder is not
                // told that the text ends where the valid part does.
                return icv_bench_ers_encode(encoder, src, src_len, dst, dst_len, well_formed, read,
                                            written);
            },
            pos, left, out);
        icv_bench_ers_encoder_close(encoder);
        // An ill-formed text fails even when its valid part was encoded. With 100 bytes of which
        // the first 60 are valid, 60 are fed and the message names byte 60.
        if (status == 2 || !well_formed) {
            why = "encoding_rs: cannot encode the text from byte " +
                  std::to_string(pos - reinterpret_cast<const unsigned char *>(in));
            return false;
        }
        return true;
    }
    void close() override {}

  private:
    bool gb18030_;
};
#endif

}  // namespace

// These strings must stay equal to what name() returns in libc_iconv, libc_open_convert_close and
// libc_open_handle; renaming one of those peers means changing it here too.
const char *reference_peer(peer_kind kind) {
    switch (kind) {
        case peer_kind::text:
            return "libc_iconv";
        case peer_kind::short_oneshot:
            return "libc_open_convert_close";
        case peer_kind::short_handle:
            return "libc_open_handle";
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when a new kind is not handled.
    return "";
}

std::vector<std::unique_ptr<peer>> text_peers(const module_paths &paths) {
    std::vector<std::unique_ptr<peer>> peers;
    // Loaded once and shared: each peer holds a reference to the same table of entry points.
    auto module = load_module(paths.module);
    peers.push_back(std::make_unique<module_icv_iconv>(module, "module_icv_iconv"));
    peers.push_back(std::make_unique<module_generic_iconv>(module, "module_generic_iconv"));
    // The baseline is optional. Its peers are of the same classes as the module's and differ only
    // in the library and the name.
    if (!paths.baseline.empty()) {
        auto baseline = load_module(paths.baseline);
        peers.push_back(std::make_unique<module_icv_iconv>(baseline, "baseline_icv_iconv"));
        peers.push_back(std::make_unique<module_generic_iconv>(baseline, "baseline_generic_iconv"));
    }
    peers.push_back(std::make_unique<host_icvh_iconv>());
    peers.push_back(std::make_unique<libc_iconv>());
#ifdef ICV_BENCH_HAVE_ICU
    peers.push_back(std::make_unique<icu_convert>());
    peers.push_back(std::make_unique<icu_via_utf16>());
#endif
#ifdef ICV_BENCH_HAVE_ENCODING_RS
    peers.push_back(std::make_unique<encoding_rs_gbk>());
#endif
    // Has the same signature as limit_convert, so the one adapter class serves both.
    peers.push_back(
        std::make_unique<direct_peer>("plain_scalar", peer_kind::text, plain_gb2312_to_utf8));
    peers.push_back(limit_direct(peer_kind::text));
    peers.push_back(std::make_unique<memcpy_peer>(peer_kind::text));
    return peers;
}

// The same peers for UTF-8 to GB2312, with the reverse module. The C
// library's converter keeps its name: each input's figures are against the C
// library in the input's own direction.
std::vector<std::unique_ptr<peer>> reverse_text_peers(const module_paths &paths) {
    std::vector<std::unique_ptr<peer>> peers;
    auto module = load_module(paths.reverse_module);
    // These carry the same names as in text_peers although the library is another one; the input
    // tells the two directions apart.
    peers.push_back(std::make_unique<module_icv_iconv>(module, "module_icv_iconv"));
    peers.push_back(std::make_unique<module_generic_iconv>(module, "module_generic_iconv"));
    // Target first, then source: this is the reverse of the defaults, which convert to UTF-8.
    peers.push_back(std::make_unique<host_icvh_iconv>("GB2312", "UTF-8"));
    peers.push_back(std::make_unique<libc_iconv>("EUC-CN", "UTF-8"));
#ifdef ICV_BENCH_HAVE_ICU
    peers.push_back(std::make_unique<icu_convert>("EUC-CN", "UTF-8"));
    peers.push_back(std::make_unique<icu_from_utf16>());
#endif
#ifdef ICV_BENCH_HAVE_ENCODING_RS
    peers.push_back(std::make_unique<encoding_rs_gbk_encoder>());
#endif
    peers.push_back(
        std::make_unique<direct_peer>("plain_flat_table", peer_kind::text, plain_utf8_to_gb2312));
    peers.push_back(std::make_unique<memcpy_peer>(peer_kind::text));
    return peers;
}

std::vector<std::unique_ptr<peer>> short_peers(const module_paths &paths) {
    std::vector<std::unique_ptr<peer>> peers;
    auto module = load_module(paths.module);
    // Stays null without a baseline path, and the two tests below depend on that. A baseline that
    // fails to load is not null; its peers are added and fail at open.
    std::shared_ptr<const module_api> baseline;
    if (!paths.baseline.empty()) baseline = load_module(paths.baseline);
    // The one-shot peers come first, then those that keep a handle open; each group has its own C
    // library reference.
    peers.push_back(std::make_unique<module_iconvstr>(module, "module_iconvstr"));
    peers.push_back(
        std::make_unique<module_open_convert_close>(module, "module_open_convert_close"));
    if (baseline) {
        peers.push_back(std::make_unique<module_iconvstr>(baseline, "baseline_iconvstr"));
        peers.push_back(
            std::make_unique<module_open_convert_close>(baseline, "baseline_open_convert_close"));
    }
    peers.push_back(std::make_unique<libc_open_convert_close>());
#ifdef ICV_BENCH_HAVE_ICU
    peers.push_back(std::make_unique<icu_oneshot>());
#endif
    peers.push_back(std::make_unique<module_open_handle>(module, "module_open_handle"));
    if (baseline) {
        peers.push_back(std::make_unique<module_open_handle>(baseline, "baseline_open_handle"));
    }
    peers.push_back(std::make_unique<host_open_handle>());
    peers.push_back(std::make_unique<libc_open_handle>());
#ifdef ICV_BENCH_HAVE_ICU
    peers.push_back(std::make_unique<icu_open_handle>());
#endif
    // From here the limit and the plain copy count as open-handle peers, since neither has
    // anything to open for a conversion.
    peers.push_back(limit_direct(peer_kind::short_handle));
    peers.push_back(std::make_unique<memcpy_peer>(peer_kind::short_handle));
    return peers;
}

// The peers of a pair of the GB family (GBK or GB18030 and UTF-8): its module,
// the C library's converter of the same name and ICU's, and encoding_rs's
// decoder (whose GBK is the whole of GB18030) or its encoder of the same name.
std::vector<std::unique_ptr<peer>> family_text_peers(const family_pair &pair) {
    std::vector<std::unique_ptr<peer>> peers;
    peers.push_back(
        std::make_unique<module_icv_iconv>(load_module(pair.module), "module_icv_iconv"));
    // The pair's name strings are kept as pointers, so they must live as long as the peers
    // returned.
    peers.push_back(std::make_unique<libc_iconv>(pair.libc_to, pair.libc_from));
#ifdef ICV_BENCH_HAVE_ICU
    peers.push_back(std::make_unique<icu_convert>(pair.icu_to, pair.icu_from));
#endif
#ifdef ICV_BENCH_HAVE_ENCODING_RS
    // When encoding, the target name picks the encoder by an exact, case-sensitive match:
    // "GB18030" takes the GB18030 encoder, any other name the GBK one.
    if (pair.decoding)
        peers.push_back(std::make_unique<encoding_rs_gbk>());
    else
        peers.push_back(
            std::make_unique<encoding_rs_gbk_encoder>(std::strcmp(pair.libc_to, "GB18030") == 0));
#endif
    return peers;
}

}  // namespace bench
