/*
 * The generic engine: the record of an open conversion, the descriptor
 * through which it reaches an encoding, and the engine's own routines. A
 * descriptor unit (encodings/) fills an encoding_desc; a binding (module/)
 * pairs two descriptors in a new record and converts it.
 *
 * What a binding must define: _icv_open, which allocates a zeroed record,
 * sets from_enc and to_enc and calls _generic_iconv_open, and _icv_iconv,
 * which converts such a record (conversion_loop::iconv_on_road of
 * loop/pair_road.h, or _generic_iconv). The engine's other entry points
 * (iconv_common_impl.cpp: _icv_open_attr, _icv_iconvstr) call both by name,
 * so a module links only with a binding that defines them.
 */
#ifndef GENERIC_ICONV_H
#define GENERIC_ICONV_H

#include <stddef.h>

#include "icv_module.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct conv_state conv_state;

/* One encoding: constant UCS-4 arrays (lengths in bytes) and operations.
 * A slot that stores an error stores it in st->_errno; only E2BIG, EINVAL
 * and EILSEQ have a meaning to the engine, any other value ends the call
 * with it. An inc is the encoding's code of one character. */
typedef struct encoding_desc {
    /* The substitution character(s), as UCS-4, written for a character the
     * target cannot represent and, with FLAG_ILSEQ_SUBST, for illegal input. */
    const unsigned int *non_id_chars;
    unsigned int non_id_chars_len;
    /* The escape prefixes "NI--" and "IL--", as UCS-4. */
    const unsigned int *non_id_prefix;
    unsigned int non_id_prefix_len;
    const unsigned int *illegal_prefix;
    unsigned int illegal_prefix_len;
    /* 0-15 for the inc of a hex digit, -1 for any other inc. */
    int (*hex_to_int)(unsigned int inc);
    /* Optional per-conversion data: init_udata allocates or resets *udata
     * and returns above 0, or 0 or less with errno set (the open fails).
     * save_udata checkpoints it at the start of a character (source) or of an
     * output run (target); restore_udata rolls back to the checkpoint. */
    int (*init_udata)(void **udata);
    void (*save_udata)(void *udata);
    void (*restore_udata)(void *udata);
    /* Reads one character of at least one byte available, _errno 0 on entry.
     * Success: stores *inc, returns its byte count (at least 1).
     * EILSEQ: *inc untouched; returns the bytes from the character's start
     *   up to and including the first one that shows it illegal (at least 1):
     *   the bytes the illegal-input policy drops, replaces or escapes.
     * EINVAL (the input ends inside a character): returns a count no larger
     *   than the bytes available. Outside a whole-string call the engine
     *   ignores it and stops before the character; in one (_icv_iconvstr)
     *   the count is what the policy takes as the illegal input, and the rest
     *   of the string is consumed. So readers may differ here: every byte
     *   reader, and GB2312's wide reader, return 0; UTF-8's wide reader
     *   returns the bytes available (1 to 3).
     * read_wchar is the same for the wide-character form (4 bytes, host
     * order), used when from_wchar is set; fewer than 4 bytes is EINVAL. */
    size_t (*read_char)(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                        unsigned int *inc);
    size_t (*read_wchar)(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                         unsigned int *inc);
    /* Writes one inc: returns the bytes written (above 0). E2BIG: nothing
     * written, returns 0. A result of 0 or less without E2BIG drops the
     * character's whole output and the conversion goes on, so no other
     * error is stored. output_wchar writes the wide form (4 bytes), used when
     * to_wchar is set. */
    int (*output_char)(conv_state *st, unsigned int inc, unsigned char *outbuf,
                       size_t outbytesleft);
    int (*output_wchar)(conv_state *st, unsigned int inc, unsigned char *outbuf,
                        size_t outbytesleft);
    /* Optional: at a flush with an output buffer, writes what the encoding
     * held back until the end of the text; returns the bytes written, or
     * stores E2BIG and writes nothing. */
    size_t (*flush_output)(conv_state *st, unsigned char *outbuf, size_t outbytesleft);
    /* The UCS-4 value(s) of an inc its own reader produced (never 0 or
     * NO_CHARACTER): writes them and their length in bytes, returns above 0;
     * 0 or less when the code has no value (illegal input), nothing written. */
    int (*inc_to_ucs4)(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc);
    /* The inc of the first UCS-4 value given: stores it, returns 4 (the
     * bytes of inc written and of UCS-4 consumed); 0 or less when the target
     * cannot represent it (unconvertible). Every target converts the escape
     * alphabet and its own non_id_chars one for one. */
    int (*ucs4_to_inc)(unsigned int *inc, const unsigned int *ucs4, unsigned int ucs4_len);
} encoding_desc;

/* One composition: seq_len codes of seq stand for the single code composed. */
typedef struct comp_entry {
    unsigned int seq[4];
    unsigned int seq_len;
    unsigned int composed;
} comp_entry;

typedef int (*translit_func)(unsigned int *out, int *out_len, const unsigned int *ucs4,
                             unsigned int ucs4_len);

/* The record of one open conversion; the host holds it as the handle. A
 * binding allocates it zeroed and sets from_enc and to_enc (and, for its
 * pair's needs, direct_conv, comp_tab with comp_mode, from_wchar, to_wchar). */
struct conv_state {
    int _errno;              /* the pending error: 0, E2BIG, EINVAL, EILSEQ or a slot's own */
    int flags;               /* FLAG_ bits (icv_module.h) */
    size_t num_irreversible; /* input bytes of unconvertible characters, not characters */
    int from_wchar;          /* the source is read in its wide-character form */
    int to_wchar;            /* the target is written in its wide-character form */
    int aux_word;            /* what CTL_GET_AUX reports; no engine code sets it */
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    translit_func translit_fn; /* the transliteration library's entry point, or null */
    /* A binding's converter of a source inc straight to one target inc:
     * -1 illegal, 0 unconvertible, anything else success. */
    int (*direct_conv)(unsigned int *out_inc, unsigned int inc);
    void *from_enc_udata; /* the encodings' per-conversion data (init_udata) */
    void *to_enc_udata;
    void *translit_lib;
    int via_iconvstr; /* set by _icv_iconvstr: a whole string, no later call */
    int comp_mode;    /* with comp_tab: COMP_MODE_COMPOSE or COMP_MODE_EXPAND */
    const comp_entry *comp_tab;
    unsigned int comp_tab_len;
    unsigned int comp_buf[4]; /* codes held by the composing reader between calls */
    unsigned int comp_buf_len;
    unsigned int hex_buf[6]; /* characters of a possible escape held between calls */
    int hex_len;
    /* While saved_len is above 0, the bytes a hex escape shows in place of
     * the current character's input bytes; the loop sets saved_len to 0 after
     * every character that reaches the output. No engine code fills it. */
    unsigned char saved_bytes[20];
    unsigned int saved_len;
};

/* What conv_state.comp_tab does: compose the source's sequences of the table
 * into the code each stands for as they are read, or expand such a code into
 * its sequence as it is written. Any other comp_mode leaves the table unused. */
enum { COMP_MODE_COMPOSE = 0, COMP_MODE_EXPAND = 1 };

/* The engine's own routines, for bindings built on it. */
ICV_EXPORT int _generic_iconv_open(conv_state *st);
ICV_EXPORT void _generic_iconv_close(conv_state *st);
ICV_EXPORT size_t _generic_iconv(conv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                                 size_t *outbytesleft);

#ifdef __cplusplus
}
#endif

#endif /* GENERIC_ICONV_H */
