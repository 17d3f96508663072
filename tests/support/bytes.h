// Bytes for a conversion call and for a failure message: input and output in
// heap blocks of exactly their size, so that a read or write past either
// shows up under the sanitizers and valgrind.
#ifndef TEST_SUPPORT_BYTES_H
#define TEST_SUPPORT_BYTES_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace icv_test {

// "41 B0 A1": bytes for a failure message.
inline std::string to_hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

inline std::unique_ptr<char[]> exact_copy(std::string_view bytes) {
    auto block = std::make_unique<char[]>(bytes.size());
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// Output room for one call: a heap block of exactly `room` bytes.
class output_window {
  public:
    explicit output_window(size_t room) : block_(std::make_unique<char[]>(room)), room_(room) {
        pos_ = block_.get();
        left_ = room;
    }
    char **pos() { return &pos_; }
    size_t *left() { return &left_; }
    // The pointer and the count moved together and stayed inside the block.
    bool sane() const {
        return pos_ >= block_.get() && left_ <= room_ &&
               static_cast<size_t>(pos_ - block_.get()) == room_ - left_;
    }
    std::string_view written() const {
        return sane() ? std::string_view(block_.get(), static_cast<size_t>(pos_ - block_.get()))
                      : std::string_view();
    }
    size_t room() const { return room_; }

  private:
    std::unique_ptr<char[]> block_;
    size_t room_;
    char *pos_;
    size_t left_;
};

}  // namespace icv_test

#endif
