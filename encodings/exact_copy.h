// Exact copies of fewer bytes than a block, without a branch on the count:
// what the run converters use to end a short ASCII run, where a branch on its
// length would be the mispredicted one at the end of nearly every run.
#ifndef EXACT_COPY_H
#define EXACT_COPY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Where the stores of a copy that must not reach the output go instead.
struct store_sink {
    alignas(16) unsigned char bytes[16];
    // to when wanted, else the sink; chosen by a mask, since a branch here
    // would be the mispredicted one at the end of every short run.
    unsigned char *or_sink(unsigned char *to, bool wanted) {
        const auto mask = std::uintptr_t{0} - std::uintptr_t{wanted};
        const auto sink = reinterpret_cast<std::uintptr_t>(bytes);
        return reinterpret_cast<unsigned char *>(
            sink ^ ((sink ^ reinterpret_cast<std::uintptr_t>(to)) & mask));
    }
};

template <typename Word>
inline void copy_word_if(const unsigned char *from, unsigned char *to, bool wanted,
                         store_sink &sink) {
    Word word;
    std::memcpy(&word, from, sizeof word);
    std::memcpy(sink.or_sink(to, wanted), &word, sizeof word);
}

// Copies exactly count (below 16) bytes without a branch on count: one store
// for each of its binary digits, those of the digits that are 0 going to the
// sink.
inline void copy_below_block(const unsigned char *from, unsigned char *to, std::size_t count) {
    store_sink sink;
    copy_word_if<std::uint64_t>(from, to, (count & 8) != 0, sink);
    std::size_t done = count & 8;
    copy_word_if<std::uint32_t>(from + done, to + done, (count & 4) != 0, sink);
    done += count & 4;
    copy_word_if<std::uint16_t>(from + done, to + done, (count & 2) != 0, sink);
    done += count & 2;
    copy_word_if<std::uint8_t>(from + done, to + done, (count & 1) != 0, sink);
}

#endif
