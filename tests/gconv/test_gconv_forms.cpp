// The bridge's direct steps between each charset and UTF-8, UTF-16 and
// UTF-32 (each byte order, and with a byte-order mark), through the C
// library's iconv(3), against the C library's own converter of the same
// charset for the same conversion: call for call the same values, errors,
// positions and bytes, in random pieces and output room, plain and under
// //IGNORE, with resets between texts; and each of these ways one step of
// the bridge, never followed by a step the framework loaded.
#include <gconv.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <tuple>

#include "framework.h"
#include "samples.h"

namespace gconv_test {
namespace {

// A charset of the bridge and the C library's converter of the same text.
struct charset_row {
    const char *ours;
    const char *library;
    // Text in the charset, with illegal input or without, never the cells
    // where the two converters differ on purpose.
    std::string (*text)(std::mt19937 &rng, std::size_t characters, bool illegal);
    // Characters as UCS-4 values, some of which the charset lacks.
    std::uint32_t (*character)(std::mt19937 &rng);
};

// The C library reads 8E and 8F as the start of a code of another plane of
// its EUC, and so reports a different span there: they are left out.
std::string gb2312_text(std::mt19937 &rng, std::size_t characters, bool illegal) {
    std::string s = random_gb2312(rng, characters, {illegal, false, false});
    for (char &c : s)
        if (c == '\x8E' || c == '\x8F') c = '\x80';
    if (illegal && rng() % 4 == 0) s += static_cast<char>(0xB0 + rng() % 0x20);  // cut at the end
    return s;
}

const charset_row charsets[] = {
    {"GB2312-ICV", "EUC-CN", gb2312_text, random_character},
};

// A Unicode side, as iconv_open names it.
struct form_row {
    const char *name;
    unsigned unit;  // 1 for UTF-8, 2 for UTF-16, 4 for UTF-32
    bool big_endian;
    bool marked;  // no suffix: the machine's order, a byte-order mark
};

constexpr bool machine_big = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// UTF-8 first (the step to it is the module's own conversion).
const form_row forms[] = {
    {"UTF-8", 1, false, false},   {"UTF-16", 2, machine_big, true}, {"UTF-16LE", 2, false, false},
    {"UTF-16BE", 2, true, false}, {"UTF-32", 4, machine_big, true}, {"UTF-32LE", 4, false, false},
    {"UTF-32BE", 4, true, false},
};

void put_unit(std::string &s, std::uint32_t v, unsigned size, bool big) {
    for (unsigned i = 0; i < size; ++i) {
        const unsigned shift = 8 * (big ? size - 1 - i : i);
        s += static_cast<char>(v >> shift & 0xFF);
    }
}

void put_utf8(std::string &s, std::uint32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
        return;
    }
    const unsigned length = c < 0x800       ? 2
                            : c < 0x10000   ? 3
                            : c < 0x200000  ? 4
                            : c < 0x4000000 ? 5
                                            : 6;
    static constexpr unsigned char marks[] = {0, 0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    std::string form(length, '\0');
    for (unsigned i = length - 1; i > 0; --i, c >>= 6)
        form[i] = static_cast<char>(0x80 | (c & 0x3F));
    form[0] = static_cast<char>(marks[length] | c);
    s += form;
}

// A value as the form writes it; what the form cannot hold (a surrogate in
// UTF-16, a value beyond U+10FFFF) is written as it stands, illegal there.
void put_character(std::string &s, const form_row &f, std::uint32_t c) {
    if (f.unit == 1) {
        put_utf8(s, c);
    } else if (f.unit == 4 || c < 0x10000) {
        put_unit(s, c, f.unit, f.big_endian);
    } else if (c <= 0x10FFFF) {
        put_unit(s, 0xD800 + ((c - 0x10000) >> 10), 2, f.big_endian);
        put_unit(s, 0xDC00 + ((c - 0x10000) & 0x3FF), 2, f.big_endian);
    } else {
        put_unit(s, 0xDC00, 2, f.big_endian);
    }
}

// Bytes that are no character of the form, or cut one: over-long and
// surrogate UTF-8 forms, forms of five and six bytes, stray bytes, a lead
// byte before ASCII; a lone surrogate; a byte-order mark in either order.
void put_defect(std::string &s, const form_row &f, std::mt19937 &rng) {
    if (f.unit == 1) {
        static const char *const bad[] = {"\x80",
                                          "\xFF",
                                          "\xC0\x80",
                                          "\xC1\xBF",
                                          "\xE0\x80\x80",
                                          "\xE0\x9F\xBF",
                                          "\xED\xA0\x80",
                                          "\xF0\x80\x80\x80",
                                          "\xF4\x90\x80\x80",
                                          "\xF5\x80\x80\x80",
                                          "\xF8\x88\x80\x80\x80",
                                          "\xFC\x84\x80\x80\x80\x80",
                                          "\xE4\xBD",
                                          "\xE4",
                                          "\xC3",
                                          "\xF0\x9F\x98",
                                          "\xFE"};
        s += bad[rng() % std::size(bad)];
        return;
    }
    switch (rng() % 4) {
        case 0:
            put_unit(s, 0xDC00 + rng() % 0x400, 2, f.big_endian);
            if (f.unit == 4) put_unit(s, 0xD800, 2, f.big_endian);
            break;
        case 1:
            put_unit(s, 0xD800 + rng() % 0x400, f.unit, f.big_endian);
            break;
        case 2:
            put_unit(s, 0xFEFF, f.unit, rng() % 2 == 0);
            break;
        default:
            put_unit(s, 0x110000 + rng() % 0x1000, 4, f.big_endian);
            break;
    }
}

std::string random_text_in(const form_row &f, const charset_row &c, std::mt19937 &rng,
                           std::size_t characters, bool defects) {
    std::string s;
    if (f.unit > 1 && rng() % 3 == 0) put_unit(s, 0xFEFF, f.unit, rng() % 2 == 0);
    while (characters-- > 0) {
        if (defects && rng() % 40 == 0)
            put_defect(s, f, rng);
        else
            put_character(s, f, c.character(rng));
    }
    if (defects && rng() % 4 == 0 && !s.empty()) s.resize(s.size() - 1);  // cut at the end
    return s;
}

using way = std::tuple<const charset_row *, const form_row *>;

std::string way_name(const ::testing::TestParamInfo<way> &info) {
    std::string name =
        std::string(std::get<0>(info.param)->ours) + "_" + std::get<1>(info.param)->name;
    for (char &ch : name)
        if (ch == '-') ch = '_';
    return name;
}

class GconvForms : public ::testing::TestWithParam<way> {
  protected:
    const charset_row &charset() const { return *std::get<0>(GetParam()); }
    const form_row &form() const { return *std::get<1>(GetParam()); }
    std::string form_with(const char *suffix) const { return std::string(form().name) + suffix; }
    std::string ours_with(const char *suffix) const { return std::string(charset().ours) + suffix; }
    std::string library_with(const char *suffix) const {
        return std::string(charset().library) + suffix;
    }
};

// Texts one after another on the same two descriptors, each converted in
// random pieces with random room, both reset after each text (a mark is
// written again after a reset; a byte order read from one is kept).
template <typename Text, typename Skip>
void expect_same_texts(const descriptor &ours, const descriptor &library, Text &&text, Skip &&skip,
                       std::mt19937 &rng, int texts, std::size_t piece, std::size_t room) {
    ASSERT_TRUE(ours.ok());
    ASSERT_TRUE(library.ok());
    for (int t = 0; t < texts; ++t) {
        const std::string in = text(rng);
        expect_same_calls(through(ours), through(library), in, skip, rng, piece, room);
        if (::testing::Test::HasFatalFailure()) {
            ADD_FAILURE() << "text " << t << " of " << in.size() << " bytes";
            return;
        }
        if (rng() % 2 == 0) {
            EXPECT_EQ(iconv(ours.cd(), nullptr, nullptr, nullptr, nullptr),
                      iconv(library.cd(), nullptr, nullptr, nullptr, nullptr));
        } else {
            char a[8], b[8];
            char *pa = a, *pb = b;
            std::size_t la = sizeof a, lb = sizeof b;
            EXPECT_EQ(iconv(ours.cd(), nullptr, nullptr, &pa, &la),
                      iconv(library.cd(), nullptr, nullptr, &pb, &lb));
            EXPECT_EQ(la, lb);
        }
    }
}

// To UTF-16 and UTF-32. The step to UTF-8 is the module's own conversion,
// call for call (test_gconv_forward.cpp): where the output is full to the
// byte before illegal or cut input, the module reports the full output.
class GconvToWideForms : public GconvForms {};

TEST_P(GconvToWideForms, ToTheFormCallForCallLikeTheLibrary) {
    for (const char *policy : {"", "//IGNORE"}) {
        SCOPED_TRACE(policy);
        const descriptor ours(form_with(policy).c_str(), charset().ours);
        const descriptor library(form_with(policy).c_str(), charset().library);
        std::mt19937 rng(1600 + form().unit);
        const auto text = [this](std::mt19937 &r) {
            return charset().text(r, 1 + r() % 300, r() % 4 != 0);
        };
        expect_same_texts(ours, library, text, skip_gb2312_character, rng, 300, 24, 16);
        expect_same_texts(ours, library, text, skip_gb2312_character, rng, 100, 600, 12);
        if (HasFatalFailure()) return;
    }
}

TEST_P(GconvToWideForms, ToTheFormInLargePiecesLikeTheLibrary) {
    const descriptor ours(form().name, charset().ours);
    const descriptor library(form().name, charset().library);
    std::mt19937 rng(61);
    const auto text = [this](std::mt19937 &r) { return charset().text(r, 30000, r() % 2 == 0); };
    expect_same_texts(ours, library, text, skip_gb2312_character, rng, 8, 30000, 20000);
}

TEST_P(GconvForms, FromTheFormCallForCallLikeTheLibrary) {
    const std::size_t unit = form().unit;
    const auto skip_unit = [unit](const std::string &, std::size_t) { return unit; };
    for (const char *policy : {"", "//IGNORE"}) {
        SCOPED_TRACE(policy);
        const descriptor ours(ours_with(policy).c_str(), form().name);
        const descriptor library(library_with(policy).c_str(), form().name);
        std::mt19937 rng(3200 + unit);
        const auto text = [this](std::mt19937 &r) {
            return random_text_in(form(), charset(), r, 1 + r() % 200, r() % 4 != 0);
        };
        expect_same_texts(ours, library, text, skip_unit, rng, 300, 48, 16);
        expect_same_texts(ours, library, text, skip_unit, rng, 100, 1000, 8);
        if (HasFatalFailure()) return;
    }
}

TEST_P(GconvForms, FromTheFormInLargePiecesLikeTheLibrary) {
    const std::size_t unit = form().unit;
    const auto skip_unit = [unit](const std::string &, std::size_t) { return unit; };
    const descriptor ours(charset().ours, form().name);
    const descriptor library(charset().library, form().name);
    std::mt19937 rng(77);
    const auto text = [this](std::mt19937 &r) {
        return random_text_in(form(), charset(), r, 20000, r() % 2 == 0);
    };
    expect_same_texts(ours, library, text, skip_unit, rng, 8, 60000, 30000);
}

// The steps of a descriptor, as the framework's public records show them.
std::vector<std::string> steps_of(const descriptor &d) {
    std::vector<std::string> steps;
    const auto *info = reinterpret_cast<const __gconv_info *>(d.cd());
    for (std::size_t i = 0; i < info->__nsteps; ++i) {
        const __gconv_step &s = info->__steps[i];
        steps.push_back(std::string(s.__from_name) + " -> " + s.__to_name +
                        (s.__shlib_handle != nullptr ? " (loaded)" : ""));
    }
    return steps;
}

TEST_P(GconvForms, EachWayIsOneStepOfTheBridge) {
    const descriptor to(form().name, charset().ours);
    const descriptor from(charset().ours, form().name);
    ASSERT_TRUE(to.ok());
    ASSERT_TRUE(from.ok());
    EXPECT_EQ(steps_of(to).size(), 1u) << ::testing::PrintToString(steps_of(to));
    EXPECT_EQ(steps_of(from).size(), 1u) << ::testing::PrintToString(steps_of(from));
    // The C library's other names of the form (UTF16 for UTF-16) too.
    std::string alias = form().name;
    alias.erase(alias.find('-'), 1);
    const descriptor to_alias(alias.c_str(), charset().ours);
    ASSERT_TRUE(to_alias.ok()) << alias;
    EXPECT_EQ(steps_of(to_alias), steps_of(to));
}

template <typename Row, std::size_t N>
std::vector<const Row *> rows_of(const Row (&table)[N], std::size_t first = 0) {
    std::vector<const Row *> rows;
    for (std::size_t i = first; i < N; ++i) rows.push_back(&table[i]);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Ways, GconvForms,
                         ::testing::Combine(::testing::ValuesIn(rows_of(charsets)),
                                            ::testing::ValuesIn(rows_of(forms))),
                         way_name);
INSTANTIATE_TEST_SUITE_P(Ways, GconvToWideForms,
                         ::testing::Combine(::testing::ValuesIn(rows_of(charsets)),
                                            ::testing::ValuesIn(rows_of(forms, 1))),
                         way_name);

// Every other charset goes through the bridge's UTF-8 and the framework's
// built-in UTF-8 decoder (or its UCS-4, the other way): a step of the
// bridge is followed by built-in steps only, and the text comes out as the
// C library's own converter writes it.
TEST(GconvFormsChains, OtherCharsetsGoThroughUtf8AndOnlyBuiltInStepsFollow) {
    std::mt19937 rng(5);
    for (const charset_row &c : charsets) {
        const std::string text = c.text(rng, 2000, false);
        for (const char *other :
             {"WCHAR_T", "UCS-2", "UCS-4", "UNICODE", "ISO-8859-1", "UTF-7", "BIG5", "GB18030"}) {
            SCOPED_TRACE(std::string(c.ours) + " and " + other);
            const descriptor to(other, c.ours);
            ASSERT_TRUE(to.ok());
            const std::vector<std::string> steps = steps_of(to);
            ASSERT_GE(steps.size(), 2u);
            EXPECT_EQ(steps[1].find("(loaded)"), std::string::npos)
                << ::testing::PrintToString(steps);
            const descriptor theirs(other, c.library);
            const call_result ours = convert_all(to, text);
            const call_result library = convert_all(theirs, text);
            EXPECT_EQ(ours, library);
            const descriptor back(c.ours, other);
            const descriptor library_back(c.library, other);
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(convert_all(back, library.out), convert_all(library_back, library.out))
                << ::testing::PrintToString(steps_of(back));
        }
    }
}

// The bridge's gconv-modules declares exactly the steps the bridge starts.
TEST(GconvFormsChains, EveryDeclaredStepStarts) {
    std::ifstream file(std::string(ICV_GCONV_DIR) + "/gconv-modules");
    ASSERT_TRUE(file) << ICV_GCONV_DIR;
    std::size_t declared = 0;
    for (std::string line; std::getline(file, line);) {
        std::istringstream words(line);
        std::string kind, from, to;
        if (!(words >> kind >> from >> to) || kind != "module") continue;
        ++declared;
        const auto name = [](std::string n) {
            return n == "INTERNAL" ? std::string("WCHAR_T") : n.substr(0, n.find("//"));
        };
        const descriptor d(name(to).c_str(), name(from).c_str());
        EXPECT_TRUE(d.ok()) << line;
    }
    EXPECT_GT(declared, 0u);
}

}  // namespace
}  // namespace gconv_test
