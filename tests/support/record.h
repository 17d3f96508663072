// An open conversion, closed at the end of the scope: either the conversion
// of the pair under test (support/pair.h), opened as the host opens it, or a
// record on the engine with descriptors of the test's choosing, as another
// binding built on the engine opens one. Either way the record is a heap
// block of exactly its size.
#ifndef TEST_SUPPORT_RECORD_H
#define TEST_SUPPORT_RECORD_H

#include <memory>

#include "generic_iconv.h"
#include "pair.h"

namespace icv_test {

// Which sides of an engine record convert wide characters.
struct wide_sides {
    bool from = false;
    bool to = false;
};

class record {
  public:
    // The conversion of the pair under test, open at once.
    explicit record(int flags = 0)
        : pair_(&pair_under_test()), cd_(pair_->open_attr(flags, nullptr)), from_module_(true) {}
    // A record on the engine; set any further fields (wide sides, composition
    // table), then open().
    record(const encoding_desc *from, const encoding_desc *to, int flags = 0, wide_sides wide = {})
        : engine_(std::make_unique<conv_state>()), cd_(engine_.get()), from_module_(false) {
        engine_->from_enc = from;
        engine_->to_enc = to;
        engine_->flags = flags;
        engine_->from_wchar = wide.from;
        engine_->to_wchar = wide.to;
    }
    record(const record &) = delete;
    record &operator=(const record &) = delete;
    ~record() {
        if (from_module_ && ok()) pair_->close(cd_);
        if (!from_module_ && opened_) _generic_iconv_close(engine_.get());
    }
    bool open() {
        if (from_module_) return ok();
        return opened_ = _generic_iconv_open(engine_.get()) == 1;
    }
    bool ok() const { return from_module_ ? cd_ != reinterpret_cast<void *>(-1) : opened_; }
    void *cd() const { return cd_; }
    conv_state *state() const { return static_cast<conv_state *>(cd_); }

  private:
    const pair_module *pair_ = nullptr;
    std::unique_ptr<conv_state> engine_;
    void *cd_;
    bool from_module_;
    bool opened_ = false;
};

}  // namespace icv_test

#endif
