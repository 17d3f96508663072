/*
 * The binary interface of a conversion module, as a host sees it: the entry
 * points it finds by name, the behaviour bits of an open conversion, the
 * request numbers of _icv_iconvctl and where every open looks for the
 * optional transliteration library. Plain C, so that hosts and outside
 * programs can include it; a host needs nothing else of the module (the
 * records behind a handle are the engine's, generic_iconv.h).
 */
#ifndef ICV_MODULE_H
#define ICV_MODULE_H

#include <stddef.h>

#if defined(__GNUC__)
#define ICV_EXPORT __attribute__((visibility("default")))
#else
#define ICV_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The optional transliteration library that every open looks for, and its
 * entry point. */
#define ICV_TRANSLIT_LIBRARY "/usr/lib/iconv/cjkv_translit.so.1"
#define ICV_TRANSLIT_ENTRY "transliterate"

/* Behaviour bits of an open conversion (_icv_open_attr, CTL_SET_FLAGS), each
 * listed in the loop's FLAG_BITS. */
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

/* The version of this entry-point interface: 1. */
ICV_EXPORT extern const int _lib_version;

#ifdef __cplusplus
}
#endif

#endif /* ICV_MODULE_H */
