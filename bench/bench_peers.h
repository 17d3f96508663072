// The converters the benchmark puts side by side: this module through its
// entry points (loaded with dlopen, as a host loads it), the host layer, the C library's iconv,
// ICU, encoding_rs, a direct converter of our own as the limit, and memcpy as the ceiling. Every
// peer converts GB2312 (EUC-CN) to UTF-8 the same way: a whole text through a 64 KiB output
// window, then the flush.
#ifndef BENCH_PEERS_H
#define BENCH_PEERS_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// What a peer's figures are compared with.
enum class peer_kind {
    text,           // one open conversion converts whole texts; against libc_iconv
    short_oneshot,  // every short string opens and closes its own conversion
    short_handle,   // short strings through one open conversion, reset in between
};

// Keeps the compiler from dropping stores to memory that nothing reads.
inline void keep_memory(const void *p) { asm volatile("" : : "g"(p) : "memory"); }

// Where a peer writes: one window that is used again each time it fills, as
// a program that writes its output as it goes uses its buffer, and, for the
// check, everything written gathered.
struct output_window {
    static constexpr std::size_t kSize = std::size_t{64} << 10;
    char *data = nullptr;
    std::size_t size = kSize;
    std::string *gathered = nullptr;  // null while timing
    std::size_t total = 0;

    // The first `used` bytes of the window are written: hand them on.
    void drain(std::size_t used) {
        keep_memory(data);
        if (gathered != nullptr) gathered->append(data, used);
        total += used;
    }
};

class peer {
  public:
    virtual ~peer() = default;
    virtual const char *name() const = 0;
    virtual peer_kind kind() const = 0;
    // Prepares a run of conversions; false with a reason when the peer cannot
    // work here.
    virtual bool open(std::string &why) = 0;
    // Converts one whole text through the window and flushes; false with a
    // reason on any error.
    virtual bool convert(const char *in, std::size_t len, output_window &out, std::string &why) = 0;
    virtual void close() = 0;
};

// The peer every other of the same kind is reported against.
const char *reference_peer(peer_kind kind);

// Where the module comes from: the build's own, and optionally an earlier
// build to compare with in the same run.
struct module_paths {
    std::string module;
    std::string baseline;
    std::string reverse_module = ICV_REVERSE_MODULE_PATH;  // UTF-8 to GB2312
};

std::vector<std::unique_ptr<peer>> text_peers(const module_paths &paths);
std::vector<std::unique_ptr<peer>> short_peers(const module_paths &paths);
// UTF-8 to GB2312 (the inputs named *_utf8).
std::vector<std::unique_ptr<peer>> reverse_text_peers(const module_paths &paths);

// A pair of the GB family and the names each peer gives its two encodings.
struct family_pair {
    std::string module;  // the module file
    const char *libc_to, *libc_from;
    const char *icu_to, *icu_from;
    bool decoding;  // to UTF-8
};

std::vector<std::unique_ptr<peer>> family_text_peers(const family_pair &pair);

}  // namespace bench

#endif
