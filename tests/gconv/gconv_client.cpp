// A threaded client of the C library's iconv(3) through the bridge: six
// workers open, convert in pieces and close, again and again, while the main
// thread writes its standard output.
//     gconv_client exit DIRECTION LINES  the main thread calls exit() once
//                                        every worker is converting (no join)
//     gconv_client join DIRECTION ROUNDS each worker converts ROUNDS times
// DIRECTION is forward (GB2312-ICV to UTF-8) or reverse (UTF-8 to it). The
// standard output is LINES numbered lines, or one per worker, then "end".
// A worker that gets a wrong result or an error ends the process with 3.
//     gconv_client convert FROM TO HEX   one conversion of the bytes HEX
//                                        (in hexadecimal), written the same
//                                        way, or ends with 3
#include <iconv.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int worker_count = 6;

struct conversion {
    const char *to;
    const char *from;
    std::string in;
    std::string want;
};

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "gconv_client: %s: %s\n", what, std::strerror(errno));
    _exit(3);
}

// The input in pieces of 1 to 61 bytes with 1 to 37 bytes of room at a time.
std::string convert(const conversion &c, unsigned seed) {
    const iconv_t cd = iconv_open(c.to, c.from);
    if (cd == reinterpret_cast<iconv_t>(-1)) fail("iconv_open");
    std::string out;
    std::size_t pos = 0;
    while (pos < c.in.size()) {
        seed = seed * 1103515245 + 12345;
        char piece[64];
        char room[40];
        std::size_t in_left = std::min<std::size_t>(c.in.size() - pos, 1 + (seed >> 8) % 61);
        std::size_t out_left = 1 + (seed >> 20) % 37;
        std::memcpy(piece, c.in.data() + pos, in_left);
        char *in = piece;
        char *cursor = room;
        const std::size_t taken = in_left;
        const std::size_t room_size = out_left;
        const std::size_t value = iconv(cd, &in, &in_left, &cursor, &out_left);
        if (value == static_cast<std::size_t>(-1) && errno != E2BIG && errno != EINVAL)
            fail("iconv");
        out.append(room, room_size - out_left);
        pos += taken - in_left;
    }
    if (iconv_close(cd) != 0) fail("iconv_close");
    return out;
}

conversion conversion_of(const char *direction) {
    std::string gb2312;
    for (unsigned i = 0; i < 400; ++i) {
        gb2312 += static_cast<char>(0xB0 + i % 39);
        gb2312 += static_cast<char>(0xA1 + i % 94);
        if (i % 13 == 0) gb2312 += "ascii\n";
    }
    conversion forward{"UTF-8", "GB2312-ICV", gb2312, {}};
    forward.want = convert(forward, 1);
    if (std::strcmp(direction, "forward") == 0) return forward;
    conversion reverse{"GB2312-ICV", "UTF-8", forward.want, gb2312};
    return reverse;
}

std::string from_hex(const char *hex) {
    std::string bytes;
    for (; hex[0] != '\0' && hex[1] != '\0'; hex += 2) {
        const char pair[3] = {hex[0], hex[1], '\0'};
        bytes += static_cast<char>(std::strtoul(pair, nullptr, 16));
    }
    return bytes;
}

int convert_once(const char *from, const char *to, const char *hex) {
    const conversion c{to, from, from_hex(hex), {}};
    for (const char byte : convert(c, 0)) std::printf("%02X", static_cast<unsigned char>(byte));
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    setenv("GCONV_PATH", ICV_GCONV_DIR, 0);
    if (argc == 5 && std::strcmp(argv[1], "convert") == 0)
        return convert_once(argv[2], argv[3], argv[4]);
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: gconv_client exit|join forward|reverse COUNT\n"
                     "       gconv_client convert FROM TO HEX\n");
        return 2;
    }
    const bool join = std::strcmp(argv[1], "join") == 0;
    const long count = std::atol(argv[3]);
    const conversion c = conversion_of(argv[2]);
    if (convert(c, 2) != c.want) fail("the main thread's conversion");
    std::atomic<int> converting{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < worker_count; ++w) {
        workers.emplace_back([&c, &converting, join, count, w] {
            for (long round = 0; !join || round < count; ++round) {
                if (convert(c, static_cast<unsigned>(w * 7919 + round)) != c.want) {
                    errno = 0;
                    fail("a worker's conversion");
                }
                if (round == 0) converting.fetch_add(1);
            }
        });
    }
    if (join) {
        for (std::thread &t : workers) t.join();
        for (int w = 0; w < worker_count; ++w) std::printf("worker %d converted\n", w);
        std::printf("end\n");
        return 0;
    }
    while (converting.load() < worker_count) std::this_thread::yield();
    for (long line = 0; line < count; ++line)
        std::printf("line %ld of the standard output\n", line);
    std::printf("end\n");
    for (std::thread &t : workers) t.detach();
    std::exit(0);
}
