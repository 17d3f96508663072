// An open descriptor of the C library's iconv(3), closed at the end of its
// scope: the one handle by which the tests hold the C library's own
// converters, and the bridge's charset through them.
#ifndef TEST_SUPPORT_ICONV_HANDLE_H
#define TEST_SUPPORT_ICONV_HANDLE_H

#include <iconv.h>

namespace icv_test {

class iconv_handle {
  public:
    iconv_handle(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    iconv_handle(const iconv_handle &) = delete;
    iconv_handle &operator=(const iconv_handle &) = delete;
    ~iconv_handle() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t cd() const { return cd_; }

  private:
    iconv_t cd_;
};

}  // namespace icv_test

#endif
