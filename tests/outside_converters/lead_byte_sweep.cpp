// Every lead byte 0xA1-0xF7 before every ASCII byte 0x00-0x7F and then "Z":
// the lead byte alone is an illegal sequence, and the ASCII byte is read again
// as itself. Swept under stop, drop and substitution through _icv_iconv,
// _icv_iconvstr, the icv command and the bridge (the C library's iconv(3)
// with GCONV_PATH at the bridge's folder), against the C library's EUC-CN and
// Python's gb2312 codec, which must agree on every input; under hex escapes
// against the rule and a round trip through unescaping.
//
// Python's outcomes are computed when the test runs, by one interpreter
// process for the whole sweep: the codec of the machine is the oracle, and no
// fixture has to be kept in step with the sweep. The command runs once per
// policy on all inputs one after the other (each ends in ASCII, so each
// starts afresh); under stop it ends at the first, where the in-process
// surfaces sweep every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "call.h"
#include "gb2312_reference.h"
#include "generic_iconv.h"
#include "outside_converters.h"
#include "stream_driver.h"

namespace {

using icv_test::outcome;

#ifdef ICV_GCONV_DIR
// Before the first iconv_open of the process; one set already wins.
const bool gconv_path_set = setenv("GCONV_PATH", ICV_GCONV_DIR, 0) == 0;
#endif

constexpr unsigned char FIRST_LEAD = 0xA1;
constexpr unsigned char LAST_LEAD = 0xF7;

std::vector<std::string> sweep_inputs() {
    std::vector<std::string> inputs;
    for (unsigned lead = FIRST_LEAD; lead <= LAST_LEAD; ++lead)
        for (unsigned ascii = 0; ascii < 0x80; ++ascii)
            inputs.push_back({static_cast<char>(lead), static_cast<char>(ascii), 'Z'});
    return inputs;
}

const std::vector<std::string> INPUTS = sweep_inputs();

std::string joined(const std::vector<std::string> &inputs) {
    std::string all;
    for (const std::string &in : inputs) all += in;
    return all;
}

// A policy as each surface and oracle names it; nullptr where one has none.
struct policy_case {
    const char *name;
    int flags;               // the module's
    int string_options;      // _icv_iconvstr's, or -1
    const char *python;      // Python's error handler
    const char *library_to;  // the C library's iconv(3) target
    const char *icv_option;  // the icv command's, "" for none
    const char *iconv_option;
};

const policy_case POLICIES[] = {
    {"stop", 0, 0, "strict", "UTF-8", "", ""},
    {"drop", FLAG_ILSEQ_DROP, -1, "ignore", "UTF-8//IGNORE", "-c", "-c"},
    {"substitution", FLAG_ILSEQ_SUBST, FLAG_ILSEQ_SUBST, "replace", nullptr, "--substitute",
     nullptr},
};
constexpr size_t POLICY_COUNT = std::size(POLICIES);

// An outcome as a failure shows it: 24 bytes of output from `from` on (the
// command's output holds every input), its error and its count.
std::string brief(const outcome &o, size_t from) {
    const std::string_view out = std::string_view(o.out).substr(std::min(from, o.out.size()), 24);
    return "out [" + icv_test::to_hex(out) + "] from byte " + std::to_string(from) + ", err " +
           std::to_string(o.err) + " consumed " + std::to_string(o.consumed);
}

size_t first_difference(const std::string &a, const std::string &b) {
    return static_cast<size_t>(
        std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
        a.begin());
}

// The differences a surface shows against an oracle, the first few in full.
class tally {
  public:
    void check(const std::string &what, const std::string &in, const outcome &got,
               const outcome &want) {
        ++compared_;
        if (got == want) return;
        if (++differing_ > 5) return;
        const size_t from = first_difference(got.out, want.out);
        report_ << what << " [" << icv_test::to_hex(in.substr(0, 24)) << "]: got "
                << brief(got, from) << ", expected " << brief(want, from) << "\n";
    }
    void expect_none(const char *surface) const {
        EXPECT_EQ(differing_, 0u) << report_.str();
        std::cout << surface << ": " << compared_ << " comparisons, " << differing_
                  << " differing\n";
    }

  private:
    size_t compared_ = 0;
    size_t differing_ = 0;
    std::ostringstream report_;
};

// A command's conversion of `size` input bytes: where the message names an
// offset after `marker` it stopped there, else (status 0, or 1 after a drop
// with nothing said) it converted everything.
outcome command_outcome(const icv_test::process_result &r, size_t size, const char *marker) {
    const size_t at = r.err.find(marker);
    if (at != std::string::npos)
        return {r.out, EILSEQ, std::stoul(r.err.substr(at + std::string_view(marker).size()))};
    if (r.status == 0 || (r.status == 1 && r.err.empty())) return {r.out, 0, size};
    return {r.out + r.err, icv_test::BROKEN_CONTRACT, static_cast<size_t>(r.status)};
}

// Python's outcome of every input and, last, of all of them joined, for each
// policy.
using python_outcomes = std::vector<std::array<outcome, POLICY_COUNT>>;

python_outcomes ask_python(const icv_test::scratch &files) {
    std::string lines;
    std::vector<std::string> inputs = INPUTS;
    inputs.push_back(joined(INPUTS));
    for (const std::string &in : inputs) lines += icv_test::to_hex(in) + "\n";
    std::vector<std::string> args = {ICV_PYTHON, ICV_CODEC_ORACLE};
    for (const policy_case &p : POLICIES) args.push_back(p.python);
    const icv_test::process_result r = icv_test::run(files, args, lines);
    python_outcomes outcomes;
    if (r.status != 0) return outcomes;
    std::istringstream text(r.out);
    for (const std::string &in : inputs) {
        std::array<outcome, POLICY_COUNT> row;
        for (outcome &o : row) {
            std::string field;
            text >> field;
            const size_t colon = field.find(':');
            if (colon == std::string::npos) return {};
            for (size_t i = 0; i + 1 < colon; i += 2)
                o.out += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
            const long stop = std::stol(field.substr(colon + 1));
            o.err = stop < 0 ? 0 : EILSEQ;
            o.consumed = stop < 0 ? in.size() : static_cast<size_t>(stop);
        }
        outcomes.push_back(row);
    }
    return outcomes;
}

const python_outcomes &python() {
    static const icv_test::scratch files;
    static const python_outcomes outcomes = ask_python(files);
    return outcomes;
}

// Python's outcomes, or the test fails saying why there are none.
#define REQUIRE_PYTHON()                          \
    ASSERT_EQ(python().size(), INPUTS.size() + 1) \
        << "no outcomes from " ICV_PYTHON " " ICV_CODEC_ORACLE

// The module's escapes of an input of the sweep: the lead byte alone.
std::string escaped(const std::string &in) {
    return icv_test::hex_escape(in.substr(0, 1)) + in.substr(1);
}

// Whole-string conversion ends at the first NUL (with FLAG_SKIP_NUL it
// writes nothing for it): a NUL after a lead byte is read as itself.
outcome as_whole_string(outcome stream, const std::string &in, int options) {
    const size_t nul = in.find('\0');
    if (nul == std::string::npos || (stream.err != 0 && stream.consumed <= nul)) return stream;
    if (options & FLAG_SKIP_NUL) {
        std::erase(stream.out, '\0');
        return stream;
    }
    stream.out.resize(stream.out.find('\0'));
    stream.consumed = nul;
    return stream;
}

TEST(LeadByteSweep, ThroughTheEntryPoint) {
    REQUIRE_PYTHON();
    tally t;
    for (size_t p = 0; p < POLICY_COUNT; ++p) {
        const policy_case &policy = POLICIES[p];
        std::optional<icv_test::iconv3> library;
        if (policy.library_to != nullptr) library.emplace(policy.library_to, "EUC-CN");
        ASSERT_TRUE(!library || library->ok());
        for (size_t i = 0; i < INPUTS.size(); ++i) {
            const icv_test::record module(policy.flags);
            const outcome got = icv_test::convert_whole(module.cd(), INPUTS[i]);
            const std::string what = std::string("_icv_iconv, ") + policy.name;
            t.check(what + ", Python", INPUTS[i], got, python()[i][p]);
            if (library) t.check(what + ", C library", INPUTS[i], got, library->convert(INPUTS[i]));
        }
    }
    for (const std::string &in : INPUTS) {
        const icv_test::record escaping(FLAG_ILSEQ_HEX);
        const outcome got = icv_test::convert_whole(escaping.cd(), in);
        t.check("_icv_iconv, hex escapes", in, got, {escaped(in), 0, in.size()});
        const icv_test::record restoring(FLAG_ILSEQ_UNHEX);
        const outcome back = icv_test::convert_whole(restoring.cd(), got.out);
        t.check("_icv_iconv, escapes restored", in, back, {in, 0, got.out.size()});
    }
    t.expect_none("_icv_iconv");
}

TEST(LeadByteSweep, ThroughWholeStringConversion) {
    REQUIRE_PYTHON();
    tally t;
    icv_test::iconv3 library("UTF-8", "EUC-CN");
    ASSERT_TRUE(library.ok());
    for (size_t p = 0; p < POLICY_COUNT; ++p) {
        const policy_case &policy = POLICIES[p];
        if (policy.string_options < 0) continue;
        for (const int options : {policy.string_options, policy.string_options | FLAG_SKIP_NUL}) {
            const std::string what = std::string("_icv_iconvstr, ") + policy.name +
                                     (options & FLAG_SKIP_NUL ? ", NUL skipped" : "");
            for (size_t i = 0; i < INPUTS.size(); ++i) {
                const std::string &in = INPUTS[i];
                const outcome got =
                    icv_test::ended(icv_test::convert_string(in, in.size() * 3 + 3, options));
                t.check(what + ", Python", in, got, as_whole_string(python()[i][p], in, options));
                if (policy.flags == 0)
                    t.check(what + ", C library", in, got,
                            as_whole_string(library.convert(in), in, options));
            }
        }
    }
    t.expect_none("_icv_iconvstr");
}

TEST(LeadByteSweep, ThroughTheCommand) {
    REQUIRE_PYTHON();
    const icv_test::scratch files;
    ASSERT_TRUE(files.ok());
    const std::string all = joined(INPUTS);
    const bool have_iconv = icv_test::run(files, {"iconv", "--version"}, "").status == 0;
    tally t;
    for (size_t p = 0; p < POLICY_COUNT; ++p) {
        const policy_case &policy = POLICIES[p];
        std::vector<std::string> args = {ICV_COMMAND, "-f", "GB2312", "-t", "UTF-8"};
        if (*policy.icv_option) args.push_back(policy.icv_option);
        const outcome got =
            command_outcome(icv_test::run(files, args, all), all.size(), "at byte offset ");
        const std::string what = std::string("icv, ") + policy.name;
        t.check(what + ", Python", all, got, python().back()[p]);
        if (policy.iconv_option == nullptr || !have_iconv) continue;
        std::vector<std::string> library = {"iconv", "-f", "EUC-CN", "-t", "UTF-8"};
        if (*policy.iconv_option) library.push_back(policy.iconv_option);
        t.check(what + ", C library's iconv", all, got,
                command_outcome(icv_test::run(files, library, all), all.size(), "at position "));
    }
    std::string all_escaped;
    for (const std::string &in : INPUTS) all_escaped += escaped(in);
    const icv_test::process_result escaping =
        icv_test::run(files, {ICV_COMMAND, "-f", "GB2312", "-t", "UTF-8", "--escape"}, all);
    t.check("icv --escape", all, {escaping.out, escaping.status, 0}, {all_escaped, 0, 0});
    const icv_test::process_result restoring = icv_test::run(
        files, {ICV_COMMAND, "-f", "UTF-8", "-t", "GB2312", "--unescape"}, escaping.out);
    t.check("icv --unescape", all, {restoring.out, restoring.status, 0}, {all, 0, 0});
    if (!have_iconv) std::cout << "no iconv command: icv was held against Python only\n";
    t.expect_none("icv");
}

TEST(LeadByteSweep, ThroughTheBridge) {
#ifndef ICV_GCONV_DIR
    GTEST_SKIP() << "no bridge in this build";
#else
    REQUIRE_PYTHON();
    tally t;
    for (size_t p = 0; p < POLICY_COUNT; ++p) {
        const policy_case &policy = POLICIES[p];
        if (policy.library_to == nullptr) continue;  // the framework substitutes nothing
        icv_test::iconv3 bridge(policy.library_to, "GB2312-ICV");
        icv_test::iconv3 library(policy.library_to, "EUC-CN");
        ASSERT_TRUE(bridge.ok()) << "GCONV_PATH=" << std::getenv("GCONV_PATH");
        ASSERT_TRUE(library.ok());
        const std::string what = std::string("bridge, ") + policy.name;
        for (size_t i = 0; i < INPUTS.size(); ++i) {
            const outcome got = bridge.convert(INPUTS[i]);
            t.check(what + ", Python", INPUTS[i], got, python()[i][p]);
            t.check(what + ", C library", INPUTS[i], got, library.convert(INPUTS[i]));
        }
    }
    t.expect_none("bridge");
#endif
}

}  // namespace
