// Test names for a GoogleTest table of cases whose rows have a `name`.
#ifndef TEST_SUPPORT_CASE_NAME_H
#define TEST_SUPPORT_CASE_NAME_H

#include <gtest/gtest.h>

#include <string>

namespace icv_test {

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case> &param) {
    std::string name = param.param.name;
    for (char &ch : name) {
        const bool alnum =
            (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
        if (!alnum) ch = '_';
    }
    return name;
}

}  // namespace icv_test

#endif
