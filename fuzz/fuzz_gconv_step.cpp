// The bridge's step function, GB2312-ICV to the framework's UTF-8, as the
// last step or followed by a built-in step that stops early now and then:
// the input in random pieces with random room gives what one call with room
// to spare gives, byte for byte, position for position.
#include "gconv_step_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static icv_fuzz::step_driver forward("GB2312-ICV//", "ISO-10646/UTF8/");
    if (!forward.ok()) std::abort();
    icv_fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    const uint8_t sizes = in.byte();
    icv_test::rng gen(in.word());
    const std::string_view text = in.rest();
    icv_fuzz::step_choices c{(mode & 1) != 0, (mode & 2) != 0, (mode & 4) != 0, nullptr, 0, 0};
    const icv_fuzz::step_run whole = forward.run(text, c);
    c.gen = &gen;
    c.max_piece = 1 + (sizes & 15u);
    c.max_room = 1 + (sizes >> 4) * 4u;
    const icv_fuzz::step_run split = forward.run(text, c);
    icv_fuzz::expect_same_run(whole, split, c.ignore);
    return 0;
}
