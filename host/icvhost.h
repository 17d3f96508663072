/*
 * A small iconv host: finds the conversion module for a pair of encodings,
 * loads it once per process and maps POSIX-style calls onto its entry points.
 *
 * The calls mirror iconv_open, iconv, iconv_close, iconvstr and iconvctl:
 * failures return an all-ones value with errno set, and the conversion call
 * keeps the POSIX cursor rules (a null or empty input pointer flushes).
 * Plain C, so that any program can use it.
 */
#ifndef ICVHOST_H
#define ICVHOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ICVH_API __attribute__((visibility("default")))
#else
#define ICVH_API
#endif

/* An open conversion; (icvh_t)-1 marks a failed open. */
typedef struct icvh_conversion *icvh_t;

/* Behaviour bits, given at open, to icvh_iconvctl or (the first two) to
 * icvh_iconvstr. */
enum {
    ICVH_FLAG_SKIP_NUL = 0x0001,       /* icvh_iconvstr: skip NUL instead of stopping */
    ICVH_FLAG_ILSEQ_SUBST = 0x0002,    /* illegal input becomes the substitution character */
    ICVH_FLAG_ILSEQ_DROP = 0x0100,     /* illegal input is dropped */
    ICVH_FLAG_ILSEQ_HEX = 0x0200,      /* illegal input becomes "IL--XX" per byte */
    ICVH_FLAG_ILSEQ_UNHEX = 0x0400,    /* "IL--XX" in the input becomes the byte XX */
    ICVH_FLAG_NONID_DROP = 0x0800,     /* unconvertible characters are dropped */
    ICVH_FLAG_NONID_HEX = 0x1000,      /* unconvertible characters become "NI--XX" */
    ICVH_FLAG_NONID_UNHEX = 0x2000,    /* "NI--XX" in the input becomes the byte XX */
    ICVH_FLAG_NONID_TRANSLIT = 0x4000, /* unconvertible characters are transliterated */
    /* an unconvertible character that none of the bits above replaces stops
     * the conversion with EILSEQ at it, instead of being substituted */
    ICVH_FLAG_NONID_STOP = 0x10000,
    /* the input ends the text: a character cut off by its end is illegal
     * input, replaced by the bits above for it, or EINVAL without one */
    ICVH_FLAG_INPUT_ENDS = 0x20000
};

/* Requests of icvh_iconvctl; the int at arg is written by GET, read by SET. */
enum {
    ICVH_CTL_GET_FLAGS = 1,
    ICVH_CTL_GET_DROP = 2,
    ICVH_CTL_GET_TRANSLIT = 3,
    ICVH_CTL_SET_FLAGS = 4,
    ICVH_CTL_SET_DROP = 5,
    ICVH_CTL_SET_TRANSLIT = 6,
    ICVH_CTL_GET_AUX = 7
};

/* The canonical name of a known encoding (case-insensitive, with aliases such
 * as "EUC-CN" or "utf8"), or NULL for a name that is not known. */
ICVH_API const char *icvh_canonical_name(const char *name);

/* The index-th name the host knows, from 0: each canonical name followed by
 * its aliases (icvh_canonical_name tells which is which); NULL past the last. */
ICVH_API const char *icvh_known_name(size_t index);

/* The directory searched when the caller names none: "iconv" beside this
 * library, which is where the build tree and an installed prefix put modules. */
ICVH_API const char *icvh_default_module_dir(void);

/* The transliteration library that the modules look for at every open and
 * hand unconvertible characters to under ICVH_FLAG_NONID_TRANSLIT; it need
 * not be installed. */
ICVH_API const char *icvh_translit_library(void);

/* Opens a conversion from fromcode to tocode with the default directory and no
 * flags. An unknown name or a pair without a usable module gives (icvh_t)-1
 * with errno EINVAL; no memory gives ENOMEM; icvh_open_error says why.
 * A module file is opened once and loaded only when it is a regular file
 * whose ELF header fits this process and whose segments the file holds. */
ICVH_API icvh_t icvh_open(const char *tocode, const char *fromcode);

/* As icvh_open, searching module_dir (NULL: the default) and opening with the
 * given behaviour bits (0: none). */
ICVH_API icvh_t icvh_open_in(const char *module_dir, const char *tocode, const char *fromcode,
                             int flags);

/* Why the calling thread's last failed icvh_open or icvh_open_in failed, in
 * words (such as "DIR/GB2312%UTF-8.so: wrong ELF class: not a 64-bit module"),
 * or "" when none has failed. When the directory holds no module file for
 * the pair at all, the reason is "no module for FROM to TO in DIR", with
 * canonical names. Valid until the thread's next failed open
 * (icvh_list opens each module it finds, and so counts too). */
ICVH_API const char *icvh_open_error(void);

/* Converts as POSIX iconv: returns the count of irreversible conversions (the
 * number of input bytes of the characters that were not converted as they
 * stand, not of characters: U+20AC read from UTF-8 counts 3), or
 * (size_t)-1 with errno E2BIG, EILSEQ, EINVAL or EBADF. A null inbuf or *inbuf
 * writes what the conversion still holds and resets it (outbuf may then be
 * null too); a conversion with input needs every count and the output, else
 * EINVAL. */
ICVH_API size_t icvh_iconv(icvh_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                           size_t *outbytesleft);

/* Converts one whole counted string with the module of cd, in a private
 * conversion: options takes ICVH_FLAG_SKIP_NUL and ICVH_FLAG_ILSEQ_SUBST.
 * *src_len and *dst_len are left holding what was not used. */
ICVH_API size_t icvh_iconvstr(icvh_t cd, const char *src, size_t *src_len, char *dst,
                              size_t *dst_len, int options);

/* Queries or changes the behaviour of cd: 0, or -1 with errno ENOTSUP for an
 * unknown request, EBADF for a bad handle, EINVAL for a null arg. */
ICVH_API int icvh_iconvctl(icvh_t cd, int request, void *arg);

/* Closes cd: 0, or -1 with errno EBADF for a null or failed handle. */
ICVH_API int icvh_close(icvh_t cd);

/* Calls visit once for each conversion that module_dir (NULL: the default)
 * offers, with canonical names: a module file of the pair's name that opens.
 * Returns the number of conversions, or -1 with errno set when the directory
 * cannot be read. */
ICVH_API int icvh_list(const char *module_dir,
                       void (*visit)(const char *fromcode, const char *tocode, void *ctx),
                       void *ctx);

#ifdef __cplusplus
}
#endif

#endif /* ICVHOST_H */
