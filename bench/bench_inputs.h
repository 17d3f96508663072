// The texts the benchmark converts: deterministic GB2312 (EUC-CN) texts made
// here, so every run and every build measures the same bytes, and files named
// on the command line.
#ifndef BENCH_INPUTS_H
#define BENCH_INPUTS_H

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

struct text_input {
    std::string name;
    std::string bytes;
};

// A batch of short strings, converted one at a time.
struct short_input {
    std::string name;
    std::vector<std::string> strings;
    std::size_t total_bytes = 0;
};

// Mostly hanzi of both levels, sentences with Chinese punctuation.
std::string make_hanzi_text(std::size_t size);
// Chinese technical prose with about a third of its bytes ASCII (identifiers,
// numbers, units, options).
std::string make_mixed_text(std::size_t size);
// English-like ASCII prose.
std::string make_ascii_text(std::size_t size);
// Records padded with NUL (about nine bytes in ten), between them a word or a
// hanzi: what a conversion meets in fixed-width fields or a sparse file.
std::string make_nul_text(std::size_t size);
// count strings of 24 to 64 bytes, drawn from the mixed text's vocabulary.
std::vector<std::string> make_short_strings(std::size_t count);

// The generated inputs of the throughput cases, each of about size bytes.
std::vector<text_input> generated_texts(std::size_t size);
short_input generated_short_strings();

// Reads a whole file; false with a reason when it cannot be read.
bool read_file(const std::string &path, std::string &bytes, std::string &why);

// The share of bytes below 0x80, for describing an input.
double ascii_share(const std::string &bytes);

}  // namespace bench

#endif
