// The pair road, the road of a binding's own pair, and the binding's
// _icv_iconv on it: the one header of the loop that a binding includes.
#ifndef CONVERSION_LOOP_PAIR_ROAD_H
#define CONVERSION_LOOP_PAIR_ROAD_H

#include <type_traits>

#include "ascii_word.h"
#include "call.h"

// The engine's unit, as road.h says.
#pragma push_macro("ICV_SOURCE_UNIT")
#undef ICV_SOURCE_UNIT
#define ICV_SOURCE_UNIT "../generic_iconv/generic_iconv"

namespace conversion_loop {

// One encoding as the source of a pair: its descriptor, and the operations
// its slots hold, by name. stateless: the operations keep nothing between
// characters, so reading a character twice changes nothing.
template <class Side>
concept reading_side = requires(conv_state *st, const unsigned char *in, size_t left,
                                unsigned *codes, unsigned code) {
    requires std::same_as<decltype(Side::desc), const encoding_desc *const>;
    { Side::read_char(st, in, left, codes) } -> std::same_as<size_t>;
    { Side::inc_to_ucs4(codes, codes, code) } -> std::same_as<int>;
    std::bool_constant<Side::stateless>{};
};

// One encoding as the target of a pair, in the same terms.
template <class Side>
concept writing_side = requires(conv_state *st, size_t left, unsigned *codes, unsigned code,
                                unsigned char *out) {
    requires std::same_as<decltype(Side::desc), const encoding_desc *const>;
    { Side::ucs4_to_inc(codes, codes, code) } -> std::same_as<int>;
    { Side::output_char(st, code, out, left) } -> std::same_as<int>;
    std::bool_constant<Side::stateless>{};
};

// The pair road: the road of a binding's own pair. A binding that wants a
// run converter derives from it and adds convert_run.
template <reading_side Source, writing_side Target>
struct pair_road {
    using source_side = Source;
    using target_side = Target;
    static const encoding_desc &from(const conv_state *) { return *Source::desc; }
    static const encoding_desc &to(const conv_state *) { return *Target::desc; }
    static bool from_wide(const conv_state *) { return false; }
    static bool to_wide(const conv_state *) { return false; }
    static bool same_encoding(const conv_state *) { return Source::desc == Target::desc; }
    static bool composing(const conv_state *) { return false; }
    static bool expanding(const conv_state *) { return false; }
    static direct_converter direct_conv(const conv_state *) { return nullptr; }
    static constexpr bool plain_run = Source::stateless && Target::stateless;
    static size_t read_char(conv_state *st, const unsigned char *in, size_t left, unsigned *inc) {
        return Source::read_char(st, in, left, inc);
    }
    static int inc_to_ucs4(const conv_state *, unsigned *ucs4, unsigned *len, unsigned inc) {
        return Source::inc_to_ucs4(ucs4, len, inc);
    }
    static int ucs4_to_inc(const conv_state *, unsigned *inc, const unsigned *ucs4, unsigned len) {
        return Target::ucs4_to_inc(inc, ucs4, len);
    }
    static int output_char(conv_state *st, unsigned inc, unsigned char *out, size_t left) {
        return Target::output_char(st, inc, out, left);
    }

    // The record may take this road: it holds the pair and no wide side,
    // direct converter or composition table.
    static bool takes(const conv_state *st) {
        return holds_pair(st) && !st->from_wchar && !st->to_wchar && st->direct_conv == nullptr &&
               st->comp_tab == nullptr;
    }
    // The record's descriptors are the pair's.
    static bool holds_pair(const conv_state *st) {
        return st->from_enc == Source::desc && st->to_enc == Target::desc &&
               without_hooks(*Source::desc) && without_hooks(*Target::desc);
    }
    // The plain run calls no checkpoint hook; a pair that had one would take
    // the general road (the test folds away for a pair without).
    static bool without_hooks(const encoding_desc &enc) {
        return enc.save_udata == nullptr && enc.restore_udata == nullptr;
    }
};

template <class Road>
concept pair_conversion_road = conversion_road<Road> && requires(const conv_state *st) {
    { Road::takes(st) } -> std::same_as<bool>;
};

// A flush of a record of the road's pair that has nothing to write (no held
// codes, and on a pair road no checkpoint to restore) is only the reset, when
// the target writes nothing at the end either; one whose output buffer breaks
// the contract goes the general road, which reports it. The general road's
// flush reads no mode of the record (wide sides, direct converter,
// composition table) beyond the held codes, so neither does this test.
template <pair_conversion_road Road>
bool flush_is_reset(const conv_state *st, char **outbuf, const size_t *outbytesleft) {
    return Road::holds_pair(st) && st->hex_len == 0 && st->comp_buf_len == 0 &&
           Road::to(st).flush_output == nullptr &&
           (outbuf == nullptr || *outbuf == nullptr || outbytesleft != nullptr);
}

// How the entry point reaches the conversion call and the flush that is only
// the reset. Native, the caller's arguments arrive in registers and stay
// there: the entry is the tests and a jump to either, each out of line with a
// frame of its own. On i386 they arrive on the stack: a jump would load and
// store all five again, and a function of its own would set up a second frame
// and GOT pointer, so both are inlined into the entry point.
#if defined(__i386__)
#define ICV_ENTRY_STEP __attribute__((always_inline)) inline
#else
#define ICV_ENTRY_STEP __attribute__((noinline))
#endif

// A side's per-conversion data put back into its initial state, by the
// operation its descriptor's init_udata slot holds, named and so inlined.
template <class Side>
void init_side_udata(void **udata) {
    if constexpr (!std::is_same_v<decltype(Side::init_udata), const std::nullptr_t>)
        Side::init_udata(udata);
}

// The flush that is only the reset, through the road's own sides.
template <pair_conversion_road Road>
ICV_ENTRY_STEP size_t flush_by_reset(conv_state *st) {
    st->_errno = 0;
    init_side_udata<typename Road::source_side>(&st->from_enc_udata);
    init_side_udata<typename Road::target_side>(&st->to_enc_udata);
    return 0;
}

// A conversion call on the road, the cursor checked and the record taken.
template <pair_conversion_road Road>
ICV_ENTRY_STEP size_t convert_on_road(conv_state *st, char **inbuf, size_t *inbytesleft,
                                      char **outbuf, size_t *outbytesleft) {
    return convert_call<Road>(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

#undef ICV_ENTRY_STEP

__attribute__((noinline)) inline size_t on_general_road(conv_state *st, char **inbuf,
                                                        size_t *inbytesleft, char **outbuf,
                                                        size_t *outbytesleft) {
    return _generic_iconv(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

// _icv_iconv for a binding with a pair road: _generic_iconv's contract and
// results for any record. Anything unusual (a null record, a flush with
// something to write, a broken contract, a record the road does not take)
// goes the general road, which reports it. Always inlined: the binding's
// entry point is these tests, then a jump (native) or the step itself
// (i386).
template <pair_conversion_road Road>
__attribute__((always_inline)) inline size_t iconv_on_road(conv_state *st, char **inbuf,
                                                           size_t *inbytesleft, char **outbuf,
                                                           size_t *outbytesleft) {
    if (st != nullptr) {
        if (inbuf == nullptr || *inbuf == nullptr) {
            if (flush_is_reset<Road>(st, outbuf, outbytesleft)) return flush_by_reset<Road>(st);
        } else if (inbytesleft != nullptr && outbuf != nullptr && *outbuf != nullptr &&
                   outbytesleft != nullptr && Road::takes(st)) {
            return convert_on_road<Road>(st, inbuf, inbytesleft, outbuf, outbytesleft);
        }
    }
    return on_general_road(st, inbuf, inbytesleft, outbuf, outbytesleft);
}

}  // namespace conversion_loop

#pragma pop_macro("ICV_SOURCE_UNIT")

#endif
