// One round of conversion through a module: as much of the input as fits in
// the output, with the result in the framework's own status codes.
#ifndef ICV_GCONV_CONVERSIONS_H
#define ICV_GCONV_CONVERSIONS_H

#include <cstddef>
#include <cstdint>

#include "module_pool.h"

namespace icv_gconv {

// How the Unicode side of a step is written. The framework's UTF-8 is what
// the modules convert to and from; the others are made and read here,
// around a module's UTF-8.
enum class unicode_kind { utf8, utf16, utf32, ucs4 };

// The byte order of a UTF-16 or UTF-32 side: fixed by the name (LE, BE), or
// without a suffix the machine's own, with a byte-order mark written before
// the first character and read (and followed) at the start of the input.
enum class byte_order { little, big, marked };

struct unicode_form {
    const char *name;  // as gconv-modules names it
    unicode_kind kind;
    byte_order order;
    int min_bytes, max_bytes;  // of one character
};

struct round_io {
    const unsigned char *in;
    const unsigned char *in_end;
    unsigned char *out;
    unsigned char *out_end;
    bool ignore;               // skip what cannot be converted, as //IGNORE asks
    bool skipped;              // something was skipped in this call
    std::size_t irreversible;  // conversions the other direction cannot undo
    bool big_endian;           // the byte order of a UTF-16 or UTF-32 side in this call
    std::size_t mark;          // bytes of a byte-order mark to write before the first character
    // On the way to a charset: a character it lacks was skipped, and the
    // call ended at a character the module took nothing before (a full
    // output, or one the charset lacks).
    bool lacking_skipped;
    bool ended_untouched;
};

struct direction {
    module_pool *pool;
    const unicode_form *form;
    int (*convert)(direction &dir, void *handle, round_io &io);
    // Bytes of one character, for the framework's buffer sizes; the input's
    // largest is also what a cut character can hold back in the state.
    int min_from, max_from, min_to, max_to;
};

// A charset (its bytes) to the framework's UTF-8 through its X%UTF-8 module.
int convert_to_utf8(direction &dir, void *handle, round_io &io);
// A charset to UTF-16 or UTF-32: the module's UTF-8 written as the form.
int convert_to_wide(direction &dir, void *handle, round_io &io);
// The framework's UTF-8 to a charset through its UTF-8%X module.
int convert_from_utf8(direction &dir, void *handle, round_io &io);
// UTF-16, UTF-32 or the framework's UCS-4 to a charset: read here as UTF-8
// for the module.
int convert_from_wide(direction &dir, void *handle, round_io &io);

// The byte-order mark's value, written in the order of the side.
inline constexpr std::uint32_t byte_order_mark = 0xFEFF;

}  // namespace icv_gconv

#endif
