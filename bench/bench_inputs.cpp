/*
 * Builds the benchmark's input texts from seeded pseudo-random choices, and reads input files
 * whole. Each text generator hands build_text a function that makes one piece at a time, a
 * sentence, word or padded record, and build_text joins pieces until the next would pass the size
 * limit. All choices in a text come from one random sequence, so adding, removing or reordering a
 * draw changes everything after it. The lower helpers write EUC-CN byte pairs, which keeps the
 * texts made of whole characters.
 */
#include "bench_inputs.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace bench {
namespace {

// splitmix64: small, fast and the same on every platform and build.
class random_source {
  public:
    explicit random_source(std::uint64_t seed) : state_(seed) {}
    // The state steps by a fixed odd constant and the result is a scrambled copy of it. Unsigned
    // arithmetic wraps modulo 2^64, which the algorithm relies on.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A value in [low, high].
    unsigned between(unsigned low, unsigned high) {
        // Requires low <= high. For 3 and 10 the remainder is 0 to 7, so both ends can occur.
        return low + static_cast<unsigned>(next() % (high - low + 1));
    }
    // The remainder is 0 to 99, so 0 percent never succeeds and 100 always does.
    bool chance(unsigned percent) { return next() % 100 < percent; }

  private:
    std::uint64_t state_;
};

void put_pair(std::string &out, unsigned lead, unsigned trail) {
    out.push_back(static_cast<char>(lead));
    out.push_back(static_cast<char>(trail));
}

// One hanzi: level 1 (rows B0-D7) far more often than level 2 (D8-F7). The
// last five cells of row D7 are left out: the C library and ICU give them no
// character, and the benchmark compares every peer's output.
void put_hanzi(std::string &out, random_source &random) {
    unsigned lead = random.chance(85) ? random.between(0xB0, 0xD7) : random.between(0xD8, 0xF7);
    unsigned trail = random.between(0xA1, lead == 0xD7 ? 0xF9 : 0xFE);
    put_pair(out, lead, trail);
}

// Chinese punctuation, as EUC-CN pairs.
constexpr std::array<std::uint16_t, 3> kPauses = {0xA3AC, 0xA3AC, 0xA1A2};  // ，，、
// Repeated entries act as weights: three picks in five give the full stop A1A3.
constexpr std::array<std::uint16_t, 5> kStops = {0xA1A3, 0xA1A3, 0xA1A3, 0xA3A1, 0xA3BF};
constexpr std::array<std::uint16_t, 4> kOpenQuotes = {0xA1B0, 0xA1B6, 0xA3A8, 0xA1B0};  // “《（“
// Runs parallel to kOpenQuotes: the same index must hold the matching closing mark.
constexpr std::array<std::uint16_t, 4> kCloseQuotes = {0xA1B1, 0xA1B7, 0xA3A9, 0xA1B1};

// The high byte goes first: 0xA3AC is written as A3 then AC.
void put_code(std::string &out, std::uint16_t code) { put_pair(out, code >> 8, code & 0xFF); }

template <std::size_t N>
std::uint16_t pick(const std::array<std::uint16_t, N> &codes, random_source &random) {
    return codes[random.next() % N];
}

// A clause of hanzi, sometimes quoted.
void put_clause(std::string &out, random_source &random, unsigned low, unsigned high) {
    // The value 4 stands for no quotes; 0 to 3 index both quote tables, so this range must follow
    // their length.
    unsigned quote = random.chance(8) ? random.between(0, 3) : 4;
    if (quote < 4) put_code(out, kOpenQuotes[quote]);
    for (unsigned n = random.between(low, high); n > 0; --n) put_hanzi(out, random);
    if (quote < 4) put_code(out, kCloseQuotes[quote]);
}

void put_hanzi_sentence(std::string &out, random_source &random) {
    // Writes every clause but the last, each followed by a pause; the last is written after the
    // loop and gets a stop. A draw of 3 gives two clauses with pauses and one with a stop.
    for (unsigned clauses = random.between(1, 4); clauses > 1; --clauses) {
        put_clause(out, random, 3, 10);
        put_code(out, pick(kPauses, random));
    }
    put_clause(out, random, 3, 12);
    put_code(out, pick(kStops, random));
}

const std::array<const char *, 40> kTechWords = {"CPU",         "GPU",         "HTTP/1.1",
                                                 "TCP",         "UDP",         "Linux",
                                                 "malloc()",    "free()",      "0x7FFF",
                                                 "64 KiB",      "UTF-8",       "GB2312",
                                                 "iconv",       "--verbose",   "-O2",
                                                 "buffer_size", "3.14",        "API",
                                                 "JSON",        "SQL",         "cache",
                                                 "L2",          "DDR4",        "1.5 GHz",
                                                 "x86_64",      "ARMv8",       "git commit",
                                                 "make -j8",    "/usr/lib",    "errno",
                                                 "EILSEQ",      "std::vector", "printf(\"%d\")",
                                                 "SSH",         "IPv6",        "192.168.0.1",
                                                 "RFC 3629",    "O(n log n)",  "README.md",
                                                 "TLS 1.3"};

const std::array<const char *, 32> kEnglishWords = {
    "the",    "of",     "and",       "to",       "in",      "is",       "that",   "for",
    "it",     "as",     "with",      "was",      "on",      "be",       "by",     "this",
    "data",   "system", "convert",   "text",     "library", "function", "memory", "value",
    "output", "input",  "character", "encoding", "module",  "buffer",   "table",  "result"};

void put_number(std::string &out, random_source &random) {
    // Half the numbers have at most two digits; the rest are spread up to 65535.
    out += std::to_string(random.between(0, random.chance(50) ? 99 : 65535));
}

// Appends pieces until the text reaches size; a piece never straddles the end,
// so the text holds only whole characters.
template <typename PutPiece>
std::string build_text(std::size_t size, std::uint64_t seed, PutPiece put_piece) {
    random_source random(seed);
    std::string text;
    text.reserve(size + 256);
    std::string piece;
    while (true) {
        piece.clear();
        // The callback also sees the text so far, letting it steer by what was accepted. It must
        // keep adding bytes, since only a piece that does not fit ends the loop.
        put_piece(piece, random, text);
        // The first piece that does not fit is dropped and no shorter one is tried, so the text
        // can end a little below size but never above it.
        if (text.size() + piece.size() > size) break;
        text += piece;
    }
    return text;
}

}  // namespace

std::string make_hanzi_text(std::size_t size) {
    // Lives outside the lambda so the count carries over from piece to piece; every seventh
    // sentence ends a line.
    unsigned sentences = 0;
    return build_text(size, 0x48414E5A49ull,
                      [&](std::string &piece, random_source &random, const std::string &) {
                          put_hanzi_sentence(piece, random);
                          if (++sentences % 7 == 0) piece += '\n';
                      });
}

std::string make_mixed_text(std::size_t size) {
    // Running count of the bytes added by the ASCII branch, compared with the text so far. At 300
    // bytes, 99 of them ASCII, 297 < 300 picks an ASCII piece; with 100 the next piece is Chinese.
    // An empty text starts with Chinese.
    std::size_t ascii = 0;
    return build_text(
        size, 0x4D49584544ull,
        [&](std::string &piece, random_source &random, const std::string &text) {
            // Steer towards a third of the bytes in ASCII.
            if (ascii * 3 < text.size()) {
                piece += ' ';
                if (random.chance(25))
                    put_number(piece, random);
                else
                    piece += kTechWords[random.next() % kTechWords.size()];
                piece += random.chance(10) ? '\n' : ' ';
                // Counted after both separators are in place, as they are ASCII bytes too.
                ascii += piece.size();
            } else {
                put_clause(piece, random, 2, 9);
                put_code(piece, random.chance(70) ? pick(kPauses, random) : pick(kStops, random));
            }
        });
}

std::string make_ascii_text(std::size_t size) {
    unsigned column = 0;
    return build_text(size, 0x4153434949ull,
                      [&](std::string &piece, random_source &random, const std::string &) {
                          piece += kEnglishWords[random.next() % kEnglishWords.size()];
                          if (random.chance(10)) piece += random.chance(70) ? ',' : '.';
                          // The extra 1 is the space or newline appended below. From column 70, a
                          // seven-byte piece gives 78, above 72, so the line ends after that word.
                          column += static_cast<unsigned>(piece.size()) + 1;
                          if (column > 72) {
                              piece += '\n';
                              column = 0;
                          } else {
                              piece += ' ';
                          }
                      });
}

std::string make_nul_text(std::size_t size) {
    return build_text(size, 0x4E554C53ull,
                      [](std::string &piece, random_source &random, const std::string &) {
                          // The count-and-character form of append is needed, as a NUL in a C
                          // string would end it.
                          piece.append(random.between(8, 120), '\0');
                          if (random.chance(50)) {
                              piece += kEnglishWords[random.next() % kEnglishWords.size()];
                          } else {
                              put_hanzi(piece, random);
                          }
                      });
}

std::vector<std::string> make_short_strings(std::size_t count) {
    random_source random(0x53484F5254ull);
    std::vector<std::string> strings;
    strings.reserve(count);
    while (strings.size() < count) {
        // An upper limit, not a target: the string ends at the first piece that would pass it, so
        // it is usually shorter.
        std::size_t length = random.between(24, 64);
        std::string text;
        std::string piece;
        while (true) {
            piece.clear();
            if (random.chance(30)) {
                piece += kTechWords[random.next() % kTechWords.size()];
                piece += ' ';
            } else {
                // At most six hanzi, two quote marks and a pause, 12 + 4 + 2 = 18 bytes, so a
                // first piece fits even the lowest limit of 24.
                put_clause(piece, random, 1, 6);
                if (random.chance(50)) put_code(piece, pick(kPauses, random));
            }
            if (text.size() + piece.size() > length) break;
            text += piece;
        }
        if (text.empty()) continue;
        strings.push_back(text);
    }
    return strings;
}

std::vector<text_input> generated_texts(std::size_t size) {
    // Each generator has its own seed, so changing one text leaves the others as they were.
    return {{"hanzi", make_hanzi_text(size)},
            {"mixed", make_mixed_text(size)},
            {"ascii", make_ascii_text(size)},
            {"nul", make_nul_text(size)}};
}

short_input generated_short_strings() {
    short_input input{"short", make_short_strings(512), 0};
    // The sum lets a run over the whole batch be expressed in bytes.
    for (const std::string &s : input.strings) input.total_bytes += s.size();
    return input;
}

bool read_file(const std::string &path, std::string &bytes, std::string &why) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        why = "cannot open " + path;
        return false;
    }
    std::ostringstream content;
    // For an empty file this sets the fail bit of content, not of file, so the file still reads
    // successfully as an empty string.
    content << file.rdbuf();
    if (file.bad()) {
        why = "cannot read " + path;
        return false;
    }
    // Assigned only on success; a failed read leaves the caller's bytes untouched and sets why.
    bytes = content.str();
    return true;
}

double ascii_share(const std::string &bytes) {
    // Avoids dividing zero by zero.
    if (bytes.empty()) return 0.0;
    std::size_t ascii = 0;
    // The loop variable must be unsigned: as a signed char, B0 would be negative and pass for
    // ASCII.
    for (unsigned char c : bytes) ascii += c < 0x80;
    return static_cast<double>(ascii) / static_cast<double>(bytes.size());
}

}  // namespace bench
