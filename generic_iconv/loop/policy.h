// The order of the policies, written once: what replaces illegal input and
// what replaces a character the target cannot represent, each an action
// chosen from the record's flags, which output.h carries out. And the table
// of every behaviour bit of the flags, for what must pick from all of them.
// It needs the module's flags alone, so the icv command decides with it too
// (icv_policy), the host's flag values being the module's own.
#ifndef CONVERSION_LOOP_POLICY_H
#define CONVERSION_LOOP_POLICY_H

#include "icv_module.h"

namespace conversion_loop {

enum class policy_action { drop, substitute, hex_escape, transliterate, stop };

// Illegal input: dropped, else substituted, else hex-escaped, else the call
// stops at it.
constexpr policy_action illegal_input_action(int flags) {
    if (flags & FLAG_ILSEQ_DROP) return policy_action::drop;
    if (flags & FLAG_ILSEQ_SUBST) return policy_action::substitute;
    if (flags & FLAG_ILSEQ_HEX) return policy_action::hex_escape;
    return policy_action::stop;
}

// What replaces a character the target cannot represent when no policy
// before it does, or the transliteration library declined: the target's
// substitution characters, or with FLAG_NONID_STOP nothing, the call stopping
// at the character.
constexpr policy_action non_identical_last_resort(int flags) {
    return flags & FLAG_NONID_STOP ? policy_action::stop : policy_action::substitute;
}

// A character the target cannot represent: dropped, else hex-escaped, else
// transliterated when the library is there to ask (translit_available), else
// the last resort.
constexpr policy_action non_identical_action(int flags, bool translit_available) {
    if (flags & FLAG_NONID_DROP) return policy_action::drop;
    if (flags & FLAG_NONID_HEX) return policy_action::hex_escape;
    if ((flags & FLAG_NONID_TRANSLIT) && translit_available) return policy_action::transliterate;
    return non_identical_last_resort(flags);
}

static_assert(illegal_input_action(FLAG_ILSEQ_DROP | FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX) ==
              policy_action::drop);
static_assert(illegal_input_action(FLAG_ILSEQ_SUBST | FLAG_ILSEQ_HEX) == policy_action::substitute);
static_assert(illegal_input_action(FLAG_NONID_DROP | FLAG_NONID_HEX | FLAG_NONID_TRANSLIT) ==
              policy_action::stop);
static_assert(non_identical_action(FLAG_NONID_HEX | FLAG_NONID_TRANSLIT | FLAG_NONID_STOP, true) ==
              policy_action::hex_escape);
static_assert(non_identical_action(FLAG_NONID_TRANSLIT | FLAG_ILSEQ_SUBST, false) ==
              policy_action::substitute);

// What a behaviour bit acts on.
enum class flag_scope {
    illegal_input,  // replaces illegal input
    unconvertible,  // replaces a character the target cannot represent
    restoring,      // restores escapes in the input
    whole_string,   // read by whole-string conversion only
    input_end,      // the end of a text: a call of a conversion's last input
};

struct flag_bit {
    int bit;
    flag_scope scope;
};

// Every behaviour bit of conv_state.flags with what it acts on. The fuzz
// targets pick their flags from this table, so that a new bit is fuzzed once
// it is listed; the order is the one in which they picked before.
constexpr flag_bit FLAG_BITS[] = {
    {FLAG_ILSEQ_DROP, flag_scope::illegal_input}, {FLAG_ILSEQ_SUBST, flag_scope::illegal_input},
    {FLAG_ILSEQ_HEX, flag_scope::illegal_input},  {FLAG_NONID_DROP, flag_scope::unconvertible},
    {FLAG_NONID_HEX, flag_scope::unconvertible},  {FLAG_NONID_TRANSLIT, flag_scope::unconvertible},
    {FLAG_ILSEQ_UNHEX, flag_scope::restoring},    {FLAG_NONID_UNHEX, flag_scope::restoring},
    {FLAG_NONID_STOP, flag_scope::unconvertible}, {FLAG_SKIP_NUL, flag_scope::whole_string},
    {FLAG_INPUT_ENDS, flag_scope::input_end},
};

constexpr bool distinct_single_bits() {
    int seen = 0;
    for (const flag_bit &f : FLAG_BITS) {
        if (f.bit == 0 || (f.bit & (f.bit - 1)) != 0 || (seen & f.bit) != 0) return false;
        seen |= f.bit;
    }
    return true;
}
static_assert(distinct_single_bits());

}  // namespace conversion_loop

#endif
