/*
 * The binary interface of a conversion module built on the generic engine:
 * the records shared with the host and with other bindings, the behaviour
 * bits and control requests, and every exported entry point and object.
 * Plain C, so that hosts, bindings and outside test programs can include it.
 */
#ifndef GENERIC_ICONV_H
#define GENERIC_ICONV_H

#include <stddef.h>
#include <wchar.h>

#if defined(__GNUC__)
#define ICV_EXPORT __attribute__((visibility("default")))
#else
#define ICV_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct conv_state conv_state;

/* One encoding: constant UCS-4 arrays (lengths in bytes) and operations. */
typedef struct encoding_desc {
    const unsigned int *non_id_chars;
    unsigned int non_id_chars_len;
    const unsigned int *non_id_prefix;
    unsigned int non_id_prefix_len;
    const unsigned int *illegal_prefix;
    unsigned int illegal_prefix_len;
    int (*hex_to_int)(unsigned int inc);
    int (*init_udata)(void **udata);
    void (*save_udata)(void *udata);
    void (*restore_udata)(void *udata);
    size_t (*read_char)(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                        unsigned int *inc);
    size_t (*read_wchar)(conv_state *st, const unsigned char *inbuf, size_t inbytesleft,
                         unsigned int *inc);
    int (*output_char)(conv_state *st, unsigned int inc, unsigned char *outbuf,
                       size_t outbytesleft);
    int (*output_wchar)(conv_state *st, unsigned int inc, unsigned char *outbuf,
                        size_t outbytesleft);
    size_t (*flush_output)(conv_state *st, unsigned char *outbuf, size_t outbytesleft);
    int (*inc_to_ucs4)(unsigned int *ucs4, unsigned int *ucs4_len, unsigned int inc);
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

/* The record of one open conversion; the host holds it as the handle. */
struct conv_state {
    int _errno;
    int flags;
    size_t num_irreversible; /* input bytes of unconvertible characters, not characters */
    int from_wchar;
    int to_wchar;
    int aux_word;
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    translit_func translit_fn;
    int (*direct_conv)(unsigned int *out_inc, unsigned int inc);
    void *from_enc_udata;
    void *to_enc_udata;
    void *translit_lib;
    int via_iconvstr;
    int comp_mode; /* with comp_tab: COMP_MODE_COMPOSE or COMP_MODE_EXPAND */
    const comp_entry *comp_tab;
    unsigned int comp_tab_len;
    unsigned int comp_buf[4];
    unsigned int comp_buf_len;
    unsigned int hex_buf[6];
    int hex_len;
    unsigned char saved_bytes[20];
    unsigned int saved_len;
};

/* What conv_state.comp_tab does: compose the source's sequences of the table
 * into the code each stands for as they are read, or expand such a code into
 * its sequence as it is written. */
enum { COMP_MODE_COMPOSE = 0, COMP_MODE_EXPAND = 1 };

/* The optional transliteration library that every open looks for, and its
 * entry point. */
#define ICV_TRANSLIT_LIBRARY "/usr/lib/iconv/cjkv_translit.so.1"
#define ICV_TRANSLIT_ENTRY "transliterate"

/* Behaviour bits of conv_state.flags, each listed in the loop's FLAG_BITS. */
enum {
    FLAG_SKIP_NUL = 0x0001,
    FLAG_ILSEQ_SUBST = 0x0002,
    FLAG_ILSEQ_DROP = 0x0100,
    FLAG_ILSEQ_HEX = 0x0200,
    FLAG_ILSEQ_UNHEX = 0x0400,
    FLAG_NONID_DROP = 0x0800,
    FLAG_NONID_HEX = 0x1000,
    FLAG_NONID_UNHEX = 0x2000,
    FLAG_NONID_TRANSLIT = 0x4000,
    /* Opt-in, beyond the bits above: an unconvertible character that no other
     * unconvertible bit replaces ends the call with EILSEQ, *inbuf at it,
     * instead of being substituted; it is then not counted. Hosts that must
     * not lose a character silently (the icv command, the bridge) set it. */
    FLAG_NONID_STOP = 0x10000,
    /* Opt-in: the calls' input ends the text, so a character cut off by its
     * end is illegal input, all of the bytes left, as in whole-string
     * conversion; with no illegal-input bit the call still ends with EINVAL.
     * A host sets it for the last input of a text. */
    FLAG_INPUT_ENDS = 0x20000
};

/* Request numbers of _icv_iconvctl, fixed by the host interface. */
enum {
    CTL_GET_FLAGS = 1,
    CTL_GET_DROP = 2,
    CTL_GET_TRANSLIT = 3,
    CTL_SET_FLAGS = 4,
    CTL_SET_DROP = 5,
    CTL_SET_TRANSLIT = 6,
    CTL_GET_AUX = 7
};

/* Entry points the host calls. A successful _icv_iconv returns the number of
 * input bytes of the characters it could not convert as they stand (replaced,
 * dropped or escaped), not the number of characters: U+20AC
 * read from UTF-8 counts 3. */
ICV_EXPORT void *_icv_open(void);
ICV_EXPORT void *_icv_open_attr(int flags, void *reserved);
ICV_EXPORT size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft);
ICV_EXPORT void _icv_close(void *cd);
ICV_EXPORT size_t _icv_iconvstr(const char *src, size_t *src_len, char *dst, size_t *dst_len,
                                int options);
ICV_EXPORT int _icv_iconvctl(void *cd, int request, void *arg);

/* The engine's own routines, for bindings built on it. */
ICV_EXPORT int _generic_iconv_open(conv_state *st);
ICV_EXPORT void _generic_iconv_close(conv_state *st);
ICV_EXPORT size_t _generic_iconv(conv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                                 size_t *outbytesleft);

/* The EUC-CN converters of the zh_CN.EUC locale. */
ICV_EXPORT int __mbtowc_euc_euccn(void *ctx, wchar_t *wc, const char *s, size_t n);
ICV_EXPORT int __wctomb_euc_euccn(void *ctx, char *s, wchar_t wc);

ICV_EXPORT extern const int _lib_version;
ICV_EXPORT extern const encoding_desc gb2312_desc;
ICV_EXPORT extern const encoding_desc utf8_desc;

#ifdef __cplusplus
}
#endif

#endif /* GENERIC_ICONV_H */
