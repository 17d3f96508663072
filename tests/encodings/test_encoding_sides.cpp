// Each encoding as the source or the target of a pair names the operations
// that its descriptor's slots hold, so that a pair road calling them by name
// (and inlined) does what the descriptor's slots do.
#include <gtest/gtest.h>

#include "encoding_operations.h"

namespace {

// The operation a side names for a slot, in the slot's own type (nullptr for
// a side that names none).
template <class Slot, class Named>
Slot as_slot(Named named) {
    return named;
}

template <class Side>
void expect_source_as_descriptor() {
    const encoding_desc &desc = *Side::desc;
    EXPECT_EQ(desc.read_char, as_slot<decltype(desc.read_char)>(Side::read_char));
    EXPECT_EQ(desc.inc_to_ucs4, as_slot<decltype(desc.inc_to_ucs4)>(Side::inc_to_ucs4));
    EXPECT_EQ(desc.init_udata, as_slot<decltype(desc.init_udata)>(Side::init_udata));
}

template <class Side>
void expect_target_as_descriptor() {
    const encoding_desc &desc = *Side::desc;
    EXPECT_EQ(desc.ucs4_to_inc, as_slot<decltype(desc.ucs4_to_inc)>(Side::ucs4_to_inc));
    EXPECT_EQ(desc.output_char, as_slot<decltype(desc.output_char)>(Side::output_char));
    EXPECT_EQ(desc.init_udata, as_slot<decltype(desc.init_udata)>(Side::init_udata));
}

TEST(EncodingSides, NameTheOperationsOfTheirDescriptorsSlots) {
    expect_source_as_descriptor<gb2312_source>();
    expect_source_as_descriptor<gbk_source>();
    expect_source_as_descriptor<gb18030_source>();
    expect_source_as_descriptor<utf8_source>();
    expect_target_as_descriptor<gb2312_target>();
    expect_target_as_descriptor<gbk_target>();
    expect_target_as_descriptor<gb18030_target>();
    expect_target_as_descriptor<utf8_target>();
}

}  // namespace
