// A record opened directly on the engine with descriptors of the test's
// choosing, as another binding built on the engine would open it.
#ifndef TEST_SUPPORT_ENGINE_RECORD_H
#define TEST_SUPPORT_ENGINE_RECORD_H

#include "generic_iconv.h"

namespace icv_test {

class engine_record {
  public:
    engine_record(const encoding_desc *from, const encoding_desc *to, int flags = 0) {
        st_.from_enc = from;
        st_.to_enc = to;
        st_.flags = flags;
    }
    engine_record(const engine_record &) = delete;
    engine_record &operator=(const engine_record &) = delete;
    ~engine_record() {
        if (opened_) _generic_iconv_close(&st_);
    }
    // Call after setting any further fields (wide sides, composition table).
    bool open() { return opened_ = _generic_iconv_open(&st_) == 1; }
    conv_state *state() { return &st_; }
    void *cd() { return &st_; }

  private:
    conv_state st_{};
    bool opened_ = false;
};

}  // namespace icv_test

#endif
