// A stand-in for the transliteration library, set on a record's translit_fn
// directly: it answers what the test scripted (its values, the byte count it
// reports, and whether it takes the character) and notes what it was asked.
#ifndef TEST_SUPPORT_TRANSLIT_STAND_IN_H
#define TEST_SUPPORT_TRANSLIT_STAND_IN_H

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace icv_test {

struct translit_script {
    std::vector<unsigned> values;  // what the library gives
    int result_len = -1;           // the byte count it reports; -1: that of values
    int answer = 1;                // 0: it declines
    int calls = 0;                 // how often it was asked
    unsigned asked = 0;            // the first value of the last character asked for
};

inline translit_script &translit_stand_in() {
    static translit_script script;
    return script;
}

// The stand-in's script, set afresh: values and answer, the byte count of
// values, the counts cleared.
inline translit_script &script_translit(std::vector<unsigned> values, int answer = 1) {
    translit_script &script = translit_stand_in();
    script = {std::move(values), -1, answer, 0, 0};
    return script;
}

// The entry point. It writes at most 64 bytes of its values, and none when the
// count it reports is not in 1..64, so that a count the engine must refuse
// never makes it write past the engine's buffer itself.
inline int stand_in_transliterate(unsigned *out, int *out_len, const unsigned *ucs4, unsigned) {
    translit_script &script = translit_stand_in();
    ++script.calls;
    script.asked = ucs4[0];
    const int len = script.result_len == -1
                        ? static_cast<int>(script.values.size() * sizeof(unsigned))
                        : script.result_len;
    const size_t values_bytes = script.values.size() * sizeof(unsigned);
    const size_t copy = len > 0 && len <= 64 ? std::min(static_cast<size_t>(len), values_bytes) : 0;
    if (copy != 0) std::memcpy(out, script.values.data(), copy);
    *out_len = len;
    return script.answer;
}

}  // namespace icv_test

#endif
