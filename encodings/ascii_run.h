// Copying runs of ASCII bytes, which every ASCII-based encoding reads as the
// character of the same value and UTF-8 writes as that same byte. The kernels
// read no byte past the length they are given and write exactly the bytes of
// the run: nothing past it, even within the destination's room.
#ifndef ASCII_RUN_H
#define ASCII_RUN_H

#include <cstddef>

// Whether NUL belongs to a run: it is an ordinary byte for a plain
// conversion, but a whole-string conversion must see it by itself.
enum class nul_byte { ordinary, ends_run };

// Copies the longest prefix of the len bytes at in that are below 0x80 (and
// not NUL, when NUL ends the run) to out; returns its length. Takes the widest
// kernel the processor has.
std::size_t copy_ascii_run(const unsigned char *in, unsigned char *out, std::size_t len,
                           nul_byte nul);

// The kernels one by one, for the tests that hold them to the same results.
enum class ascii_kernel { portable, sse2, avx2 };
bool ascii_kernel_available(ascii_kernel kernel);
std::size_t copy_ascii_run_with(ascii_kernel kernel, const unsigned char *in, unsigned char *out,
                                std::size_t len, nul_byte nul);

#endif
