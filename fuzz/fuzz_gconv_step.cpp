// The bridge's step functions from GB2312-ICV, to the framework's UTF-8
// (the last step, or followed by a built-in step that stops early now and
// then) and to UTF-16 and UTF-32 in each byte order and with a byte-order
// mark (the last step): the input in random pieces with random room gives
// what one call with room to spare gives, byte for byte, position for
// position.
#include "gconv_step_driver.h"

namespace {

// The step is chosen by the seed of the pieces' sizes; the first, to
// UTF-8, is the only one a built-in step follows.
icv_fuzz::step_driver &driver_for(uint64_t seed) {
    static icv_fuzz::step_driver drivers[] = {
        {"GB2312-ICV//", "ISO-10646/UTF8/"}, {"GB2312-ICV//", "UTF-16//"},
        {"GB2312-ICV//", "UTF-16LE//"},      {"GB2312-ICV//", "UTF-16BE//"},
        {"GB2312-ICV//", "UTF-32//"},        {"GB2312-ICV//", "UTF-32LE//"},
        {"GB2312-ICV//", "UTF-32BE//"}};
    icv_fuzz::step_driver &d = drivers[seed % std::size(drivers)];
    if (!d.ok()) std::abort();
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    icv_fuzz::input in(data, size);
    const uint8_t mode = in.byte();
    const uint8_t sizes = in.byte();
    const uint64_t seed = in.word();
    icv_test::rng gen(seed);
    icv_fuzz::step_driver &forward = driver_for(seed);
    const bool to_utf8 = seed % 7 == 0;
    const std::string_view text = in.rest();
    icv_fuzz::step_choices c{
        to_utf8 && (mode & 1) != 0, (mode & 2) != 0, (mode & 4) != 0, nullptr, 0, 0};
    const icv_fuzz::step_run whole = forward.run(text, c);
    c.gen = &gen;
    c.max_piece = 1 + (sizes & 15u);
    c.max_room = 1 + (sizes >> 4) * 4u;
    const icv_fuzz::step_run split = forward.run(text, c);
    icv_fuzz::expect_same_run(whole, split, c.ignore);
    return 0;
}
