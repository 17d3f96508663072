// The assertion reporter's line for a source unit, a function and an
// expression, as a death-test pattern that matches the text literally.
#ifndef TEST_SUPPORT_ASSERTION_REPORT_H
#define TEST_SUPPORT_ASSERTION_REPORT_H

#include <string>
#include <string_view>

namespace icv_test {

inline std::string assertion_report(std::string_view unit, std::string_view func,
                                    std::string_view expr) {
    std::string pattern;
    const auto literal = [&pattern](std::string_view text) {
        for (const char ch : text) {
            if (std::string_view("\\^$.|?*+()[]{}").find(ch) != std::string_view::npos) {
                pattern += '\\';
            }
            pattern += ch;
        }
    };
    literal(unit);
    pattern += ":[0-9]+: ";
    literal(func);
    pattern += ": Assertion `";
    literal(expr);
    pattern += "' failed";
    return pattern;
}

}  // namespace icv_test

#endif
