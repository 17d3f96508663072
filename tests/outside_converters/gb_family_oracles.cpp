// Every code of GBK and GB18030, both ways, against the converters outside
// the modules that have them: the C library's GBK, CP936 and GB18030
// (iconv(3) in this process), Python's gbk and gb18030 codecs (their outcomes
// computed when the test runs, by one interpreter process per codec and
// direction) and ICU's gbk and gb18030 (where ICU links into the build).
//
// The inputs, each converted alone from the initial state with the default
// policy (stop at the first illegal input or character the target lacks):
// every single
// byte, every one of the 65,536 two-byte inputs, and for GB18030 every
// four-byte code of the BMP, a sample of every supplementary plane and of the
// four-byte codes without a character; the other way, the UTF-8 of every
// scalar value of the BMP and of the same sample of the supplementary planes.
// The oracles disagree with each other (see the GB18030 data's README), so
// the cells where a module differs from an oracle are listed below with the
// reason; every other input must give the oracle's outcome, and every input
// of a listed range must differ. The command and the bridge then convert
// every cell that a module and the C library agree on, joined into one text,
// and must give the C library's bytes. Last, where illegal sequences end,
// against Python's codecs, and GB2312 text through the three forward modules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#ifdef ICV_HAVE_ICU
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#endif

#include "call.h"
#include "gb_family_cells.h"
#include "outside_converters.h"
#include "pair.h"
#include "stream_driver.h"
#include "utf8_reference.h"

namespace {

using icv_test::cell_key;
using icv_test::four_byte_code;
using icv_test::outcome;
using icv_test::packed_bytes;

#ifdef ICV_GCONV_DIR
// Before the first iconv_open of the process; one set already wins.
const bool gconv_path_set = setenv("GCONV_PATH", ICV_GCONV_DIR, 0) == 0;
#endif

enum class way { decode, encode };

// One module and the oracles of its encoding, by the name each gives it.
struct family_pair {
    const char *unit;  // the module file's name without ".so"
    way direction;
    bool four_byte;           // GB18030: its inputs include four-byte codes
    const char *name;         // the encoding as the command and the C library name it
    const char *bridge_name;  // the bridge's charset
    std::vector<const char *> library;
    const char *python;
    const char *icu;
};

void PrintTo(const family_pair &pair, std::ostream *os) { *os << pair.unit; }

const family_pair PAIRS[] = {
    {"GBK%UTF-8", way::decode, false, "GBK", "GBK-ICV", {"GBK", "CP936"}, "gbk", "gbk"},
    {"UTF-8%GBK", way::encode, false, "GBK", "GBK-ICV", {"GBK", "CP936"}, "gbk", "gbk"},
    {"GB18030%UTF-8",
     way::decode,
     true,
     "GB18030",
     "GB18030-ICV",
     {"GB18030"},
     "gb18030",
     "gb18030"},
    {"UTF-8%GB18030",
     way::encode,
     true,
     "GB18030",
     "GB18030-ICV",
     {"GB18030"},
     "gb18030",
     "gb18030"},
};

// An input as the list of cells names it (support/gb_family_cells.h).
struct cell_input {
    cell_key key;
    std::string bytes;
};

constexpr uint32_t BMP_POINTERS = 39420;        // the four-byte codes of the BMP's ranges
constexpr uint32_t PLANE_ONE_POINTER = 189000;  // U+10000
constexpr uint32_t LAST_POINTER = 1587599;      // FE 39 FE 39

// The sample of the supplementary planes: each plane's first and last value
// and every 257th between, and the six characters of plane 2 that the C
// library reads from two-byte codes.
std::vector<uint32_t> supplementary_sample() {
    std::vector<uint32_t> values;
    for (uint32_t plane = 1; plane <= 16; ++plane) {
        for (uint32_t low = 0; low < 0xFFFF; low += 257) values.push_back(plane << 16 | low);
        values.push_back(plane << 16 | 0xFFFF);
    }
    for (const uint32_t value : {0x20087, 0x20089, 0x200CC, 0x215D7, 0x2298F, 0x241FE})
        values.push_back(value);
    return values;
}

std::vector<cell_input> decode_inputs(bool four_byte) {
    std::vector<cell_input> inputs;
    for (uint32_t b = 0; b < 0x100; ++b) inputs.push_back({{1, b}, packed_bytes(b, 1)});
    for (uint32_t code = 0; code < 0x10000; ++code)
        inputs.push_back({{2, code}, packed_bytes(code, 2)});
    if (!four_byte) return inputs;
    const auto add_pointer = [&inputs](uint32_t pointer) {
        const uint32_t code = four_byte_code(pointer);
        inputs.push_back({{4, code}, packed_bytes(code, 4)});
    };
    for (uint32_t pointer = 0; pointer < BMP_POINTERS; ++pointer) add_pointer(pointer);
    // The codes between the BMP's and the supplementary planes', and after
    // the last plane's, which have no character.
    for (uint32_t pointer = BMP_POINTERS; pointer < PLANE_ONE_POINTER; pointer += 997)
        add_pointer(pointer);
    for (const uint32_t value : supplementary_sample())
        add_pointer(PLANE_ONE_POINTER + value - 0x10000);
    for (uint32_t pointer = PLANE_ONE_POINTER + 0x100000; pointer < LAST_POINTER; pointer += 997)
        add_pointer(pointer);
    add_pointer(LAST_POINTER);
    return inputs;
}

std::vector<cell_input> encode_inputs() {
    std::vector<cell_input> inputs;
    for (uint32_t value = 0; value < 0x10000; ++value)
        if (value < 0xD800 || value > 0xDFFF)
            inputs.push_back({{0, value}, icv_test::utf8_form(value)});
    for (const uint32_t value : supplementary_sample())
        inputs.push_back({{0, value}, icv_test::utf8_form(value)});
    return inputs;
}

const std::vector<cell_input> &inputs_of(const family_pair &pair) {
    static const std::vector<cell_input> gbk = decode_inputs(false);
    static const std::vector<cell_input> gb18030 = decode_inputs(true);
    static const std::vector<cell_input> utf8 = encode_inputs();
    if (pair.direction == way::encode) return utf8;
    return pair.four_byte ? gb18030 : gbk;
}

// ---------------------------------------------------------------------------
// The cells where a module differs from an oracle, and why: for the C library
// (its GBK and CP936 alike) support/gb_family_cells.h's, which the pairs'
// references share, and for the others the lists below.

// A range of inputs of one length, each of which differs. An oracle is named
// by the start of its name.
struct listed_cells {
    const char *unit;
    const char *oracle;
    cell_key first;
    uint32_t last;  // the last value of the range, of first's length
    const char *why;
};

using icv_test::GB2312_OWN;
constexpr const char *MOVED_2022 =
    "moved out of private use by the 2022 revision, which the C library follows; this oracle "
    "still has the 2005 mapping";
constexpr const char *PYTHON_2000 =
    "Python's codec keeps the 2000 revision's pair A8BC = U+E7C7, 81 35 F4 37 = U+1E3F, which "
    "2005 swapped (oracle quirk)";
constexpr const char *EURO_BYTE =
    "the euro sign as the single byte 0x80, as the C library's GBK has it; Python's gbk has no "
    "such byte";

const listed_cells LISTED[] = {
    {"GBK%UTF-8", "Python", {2, 0xD7FA}, 0xD7FE, GB2312_OWN},
    {"GBK%UTF-8", "Python", {1, 0x80}, 0x80, EURO_BYTE},
    {"UTF-8%GBK", "Python", {0, 0xE810}, 0xE814, GB2312_OWN},
    {"UTF-8%GBK", "Python", {0, 0x20AC}, 0x20AC, EURO_BYTE},

    {"GB18030%UTF-8", "Python", {2, 0xA8BC}, 0xA8BC, PYTHON_2000},
    {"GB18030%UTF-8", "Python", {4, 0x8135F437}, 0x8135F437, PYTHON_2000},
    {"UTF-8%GB18030", "Python", {0, 0x1E3F}, 0x1E3F, PYTHON_2000},
    {"UTF-8%GB18030", "Python", {0, 0xE7C7}, 0xE7C7, PYTHON_2000},
};

// The 18 codes that the 2022 revision moved, which ICU and Python read and
// write as 2005 did, both ways: the two-byte codes and their characters.
constexpr uint32_t MOVED_CODES[] = {0xA6D9, 0xA6DA, 0xA6DB, 0xA6DC, 0xA6DD, 0xA6DE,
                                    0xA6DF, 0xA6EC, 0xA6ED, 0xA6F3, 0xFE59, 0xFE61,
                                    0xFE66, 0xFE67, 0xFE6D, 0xFE7E, 0xFE90, 0xFEA0};
constexpr uint32_t MOVED_VALUES[] = {0xFE10, 0xFE12, 0xFE11, 0xFE13, 0xFE14, 0xFE15,
                                     0xFE16, 0xFE17, 0xFE18, 0xFE19, 0x9FB4, 0x9FB5,
                                     0x9FB6, 0x9FB7, 0x9FB8, 0x9FB9, 0x9FBA, 0x9FBB};

bool in_list(const uint32_t (&list)[18], uint32_t value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

bool moved_by_2022(const family_pair &pair, const std::string &oracle, cell_key key) {
    if (std::string_view(pair.unit).find("GB18030") == std::string_view::npos) return false;
    if (oracle.rfind("ICU", 0) != 0 && oracle.rfind("Python", 0) != 0) return false;
    return key.length == 2 ? in_list(MOVED_CODES, key.value)
                           : key.length == 0 && in_list(MOVED_VALUES, key.value);
}

bool listed_in(const listed_cells &range, const char *unit, const std::string &oracle,
               cell_key key) {
    return std::string_view(range.unit) == unit && oracle.rfind(range.oracle, 0) == 0 &&
           range.first.length == key.length && range.first.value <= key.value &&
           key.value <= range.last;
}

// Why an input differs, as the lists say; nullptr where they do not list it.
const char *listing(const family_pair &pair, const std::string &oracle, cell_key key) {
    if (oracle.rfind("C library", 0) == 0) {
        const icv_test::family_cell *cell = icv_test::family_cell_of(pair.unit, key);
        return cell != nullptr ? cell->why : nullptr;
    }
    for (const listed_cells &range : LISTED)
        if (listed_in(range, pair.unit, oracle, key)) return range.why;
    if (moved_by_2022(pair, oracle, key)) return MOVED_2022;
    return nullptr;
}

// Whether a listed single byte explains a two-byte input that is two single
// bytes: one whose first byte starts no two-byte code.
bool two_listed_bytes(const family_pair &pair, const std::string &oracle, cell_key key) {
    const uint32_t first = key.value >> 8, second = key.value & 0xFF;
    return key.length == 2 && (first < 0x81 || first == 0xFF) &&
           (listing(pair, oracle, {1, first}) != nullptr ||
            listing(pair, oracle, {1, second}) != nullptr);
}

// Differences of a kind, where an oracle does something of its own over
// many cells, each told by the two outcomes.
struct listed_kind {
    const char *unit;
    const char *oracle;
    bool (*applies)(cell_key key, const outcome &ours, const outcome &theirs);
    const char *why;
};

bool private_use(uint32_t value) { return value >= 0xE000 && value <= 0xF8FF; }

// The oracle reads a private-use value where ours stops at illegal input
// (and goes on after it).
bool reads_private_use(cell_key, const outcome &ours, const outcome &theirs) {
    if (ours.err != EILSEQ || theirs.consumed <= ours.consumed ||
        theirs.out.size() < ours.out.size() + 3 ||
        theirs.out.compare(0, ours.out.size(), ours.out) != 0)
        return false;
    const icv_test::decoded value = icv_test::decode_utf8_at(theirs.out, ours.out.size());
    return value.span == 3 && !value.illegal && private_use(value.value);
}

// The oracle writes a code for a private-use value that ours lacks.
bool writes_private_use(cell_key key, const outcome &ours, const outcome &theirs) {
    return key.length == 0 && private_use(key.value) && ours.err == EILSEQ && theirs.err == 0 &&
           !theirs.out.empty();
}

// The oracle writes nothing for a character that ours lacks, and goes on.
bool writes_nothing(cell_key, const outcome &ours, const outcome &theirs) {
    return ours.err == EILSEQ && ours.out.empty() && theirs.err == 0 && theirs.out.empty();
}

const listed_kind LISTED_KINDS[] = {
    {"GBK%UTF-8", "ICU", reads_private_use,
     "ICU's gbk reads private-use values from the user-defined areas, from the codes that GBK "
     "leaves unassigned (as GB18030 reads them) and from 0xFF (U+F8F5) (oracle quirk)"},
    {"UTF-8%GBK", "ICU", writes_private_use,
     "ICU's gbk writes those private-use values as those codes (oracle quirk)"},
    {"UTF-8%GBK", "ICU", writes_nothing,
     "ICU drops the characters that Unicode says to ignore by default (U+00AD, U+200B, the "
     "variation selectors, ...) where GBK has no code for them (oracle quirk)"},
};

const char *kind_of_difference(const family_pair &pair, const std::string &oracle, cell_key key,
                               const outcome &ours, const outcome &theirs) {
    for (const listed_kind &kind : LISTED_KINDS)
        if (std::string_view(kind.unit) == pair.unit && oracle.rfind(kind.oracle, 0) == 0 &&
            kind.applies(key, ours, theirs))
            return kind.why;
    return nullptr;
}

// ---------------------------------------------------------------------------
// The outcomes: ours and the oracles'.

// The module of a pair, opened by its file as the host opens it, once.
const icv_test::pair_module *module_of(const family_pair &pair, std::string &error) {
    static std::map<std::string, std::pair<icv_test::pair_module, std::string>> opened;
    auto found = opened.find(pair.unit);
    if (found == opened.end()) {
        std::string why;
        const icv_test::pair_module entries =
            icv_test::open_pair(std::string(ICV_MODULE_DIR) + "/" + pair.unit + ".so", why);
        found = opened.emplace(pair.unit, std::make_pair(entries, why)).first;
    }
    error = found->second.second;
    return error.empty() ? &found->second.first : nullptr;
}

using outcomes = std::vector<outcome>;

const outcomes &ours(const family_pair &pair, std::string &error) {
    static std::map<std::string, outcomes> computed;
    const icv_test::pair_module *module = module_of(pair, error);
    static const outcomes none;
    if (module == nullptr) return none;
    auto found = computed.find(pair.unit);
    if (found != computed.end()) return found->second;
    icv_test::set_pair_under_test(module);
    // A character the target lacks stops the conversion, as the oracles do
    // (and as the command and the bridge ask the reverse modules to).
    // One conversion for all: every input ends with a flush, which starts it
    // afresh.
    const icv_test::record r(pair.direction == way::encode ? FLAG_NONID_STOP : 0);
    outcomes all;
    for (const cell_input &input : inputs_of(pair))
        all.push_back(icv_test::convert_whole(r.cd(), input.bytes));
    icv_test::set_pair_under_test(nullptr);
    return computed.emplace(pair.unit, std::move(all)).first->second;
}

outcomes library_outcomes(const family_pair &pair, const char *name, std::string &error) {
    const bool decoding = pair.direction == way::decode;
    icv_test::iconv3 library(decoding ? "UTF-8" : name, decoding ? name : "UTF-8");
    if (!library.ok()) {
        error = std::string("the C library has no ") + name;
        return {};
    }
    outcomes all;
    for (const cell_input &input : inputs_of(pair)) all.push_back(library.convert(input.bytes));
    return all;
}

std::string from_hex(std::string_view hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// Python's outcomes of the inputs; decoding under `handler` where given.
outcomes python_outcomes(const family_pair &pair, const std::vector<cell_input> &inputs,
                         std::string &error, const char *handler = nullptr) {
    std::string lines;
    for (const cell_input &input : inputs) {
        std::string hex = icv_test::to_hex(input.bytes);
        std::erase(hex, ' ');
        lines += hex + "\n";
    }
    const icv_test::scratch files;
    std::vector<std::string> args = {ICV_PYTHON, ICV_FAMILY_CODEC_ORACLE, pair.python,
                                     pair.direction == way::decode ? "decode" : "encode"};
    if (handler != nullptr) args.push_back(handler);
    const icv_test::process_result r = icv_test::run(files, args, lines);
    error = "no outcomes from " ICV_PYTHON " " ICV_FAMILY_CODEC_ORACLE ": " + r.err;
    if (r.status != 0) return {};
    outcomes all;
    std::istringstream text(r.out);
    for (const cell_input &input : inputs) {
        std::string field;
        if (!(text >> field)) return {};
        const size_t colon = field.find(':');
        if (colon == std::string::npos) return {};
        const long stop = std::stol(field.substr(colon + 1));
        all.push_back({from_hex(std::string_view(field).substr(0, colon)), stop < 0 ? 0 : EILSEQ,
                       stop < 0 ? input.bytes.size() : static_cast<size_t>(stop)});
    }
    error.clear();
    return all;
}

#ifdef ICV_HAVE_ICU
std::string utf8_of_utf16(const UChar *text, int32_t length) {
    std::string out(static_cast<size_t>(length) * 3, '\0');
    int32_t written = 0;
    UErrorCode e = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text, length, &e);
    out.resize(U_SUCCESS(e) ? static_cast<size_t>(written) : 0);
    return out;
}

std::u16string utf16_of_utf8(const std::string &text) {
    std::u16string out(text.size() + 1, u'\0');
    int32_t written = 0;
    UErrorCode e = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text.data(),
                  static_cast<int32_t>(text.size()), &e);
    out.resize(U_SUCCESS(e) ? static_cast<size_t>(written) : 0);
    return out;
}

int icu_errno(UErrorCode e) { return e == U_TRUNCATED_CHAR_FOUND ? EINVAL : EILSEQ; }

outcome icu_decode(UConverter *cnv, const std::string &in) {
    ucnv_reset(cnv);
    std::u16string buffer(in.size() * 2 + 8, u'\0');
    UChar *target = buffer.data();
    const char *source = in.data();
    UErrorCode e = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, buffer.data() + buffer.size(), &source, in.data() + in.size(),
                   nullptr, true, &e);
    const std::string out =
        utf8_of_utf16(buffer.data(), static_cast<int32_t>(target - buffer.data()));
    if (U_SUCCESS(e)) return {out, 0, in.size()};
    char invalid[32];
    int8_t invalid_length = sizeof invalid;
    UErrorCode asked = U_ZERO_ERROR;
    ucnv_getInvalidChars(cnv, invalid, &invalid_length, &asked);
    return {out, icu_errno(e), static_cast<size_t>(source - in.data()) - invalid_length};
}

outcome icu_encode(UConverter *cnv, const std::string &in) {
    ucnv_reset(cnv);
    const std::u16string text = utf16_of_utf8(in);
    std::string buffer(text.size() * 4 + 8, '\0');
    char *target = buffer.data();
    const UChar *source = text.data();
    UErrorCode e = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv, &target, buffer.data() + buffer.size(), &source,
                     text.data() + text.size(), nullptr, true, &e);
    buffer.resize(static_cast<size_t>(target - buffer.data()));
    if (U_SUCCESS(e)) return {buffer, 0, in.size()};
    UChar invalid[8];
    int8_t invalid_length = 8;
    UErrorCode asked = U_ZERO_ERROR;
    ucnv_getInvalidUChars(cnv, invalid, &invalid_length, &asked);
    const int32_t before = static_cast<int32_t>(source - text.data()) - invalid_length;
    return {buffer, icu_errno(e), utf8_of_utf16(text.data(), before).size()};
}

outcomes icu_outcomes(const family_pair &pair, std::string &error) {
    UErrorCode e = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(pair.icu, &e);
    if (U_FAILURE(e)) {
        error = std::string("ICU has no ") + pair.icu + ": " + u_errorName(e);
        return {};
    }
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    outcomes all;
    for (const cell_input &input : inputs_of(pair))
        all.push_back(pair.direction == way::decode ? icu_decode(cnv, input.bytes)
                                                    : icu_encode(cnv, input.bytes));
    ucnv_close(cnv);
    return all;
}
#endif

// ---------------------------------------------------------------------------
// The comparison.

std::string key_text(cell_key key) {
    char text[16];
    if (key.length == 0)
        std::snprintf(text, sizeof text, "U+%04X", key.value);
    else
        std::snprintf(text, sizeof text, "%0*X", 2 * key.length, key.value);
    return text;
}

// The differences that no listed range explains, as runs of consecutive
// inputs with the first of each shown in full; and the listed ranges with an
// input that does not differ.
class difference_report {
  public:
    difference_report(const family_pair &pair, std::string oracle)
        : pair_(pair), oracle_(std::move(oracle)) {}

    // Without tells_incomplete, the oracle reports EILSEQ for a sequence cut
    // short by the end of the input too.
    void compare(const std::vector<cell_input> &inputs, const outcomes &got, const outcomes &want,
                 bool tells_incomplete = true) {
        ASSERT_EQ(got.size(), inputs.size());
        ASSERT_EQ(want.size(), inputs.size());
        size_t run_end = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            outcome ours = got[i];
            if (!tells_incomplete && ours.err == EINVAL) ours.err = EILSEQ;
            const bool differs = !(ours == want[i]);
            if (listing(pair_, oracle_, inputs[i].key) != nullptr) {
                ++listed_;
                if (!differs) agreeing_listed_ << " " << key_text(inputs[i].key);
                continue;
            }
            if (!differs || two_listed_bytes(pair_, oracle_, inputs[i].key) ||
                kind_of_difference(pair_, oracle_, inputs[i].key, ours, want[i]) != nullptr)
                continue;
            ++unexplained_;
            if (i != run_end || runs_ == 0 || inputs[i].key.length != inputs[i - 1].key.length) {
                if (++runs_ <= 200)
                    unexplained_runs_ << "\n  " << key_text(inputs[i].key) << ": got "
                                      << icv_test::describe(got[i]) << ", expected "
                                      << icv_test::describe(want[i]);
            } else if (runs_ <= 200) {
                unexplained_runs_ << " .. " << key_text(inputs[i].key);
            }
            run_end = i + 1;
        }
    }

    void expect_clean() const {
        EXPECT_EQ(unexplained_, 0u)
            << pair_.unit << " against " << oracle_
            << ": inputs that differ and are not listed, in runs:" << unexplained_runs_.str();
        EXPECT_TRUE(agreeing_listed_.str().empty())
            << pair_.unit << " against " << oracle_
            << ": listed inputs on which they agree:" << agreeing_listed_.str();
        std::cout << pair_.unit << " against " << oracle_ << ": " << listed_
                  << " listed inputs differ\n";
    }

  private:
    const family_pair &pair_;
    std::string oracle_;
    size_t unexplained_ = 0;
    size_t listed_ = 0;
    size_t runs_ = 0;
    std::ostringstream unexplained_runs_;
    std::ostringstream agreeing_listed_;
};

class FamilyOracles : public testing::TestWithParam<family_pair> {};

#define REQUIRE_OURS(pair, got)                     \
    std::string module_error;                       \
    const outcomes &got = ours(pair, module_error); \
    ASSERT_TRUE(module_error.empty()) << pair.unit << ": " << module_error;

TEST_P(FamilyOracles, AgreeWithTheCLibraryButOnTheListedCells) {
    const family_pair &pair = GetParam();
    REQUIRE_OURS(pair, got);
    for (const char *name : pair.library) {
        std::string error;
        const outcomes want = library_outcomes(pair, name, error);
        ASSERT_TRUE(error.empty()) << error;
        difference_report report(pair, std::string("C library ") + name);
        report.compare(inputs_of(pair), got, want);
        report.expect_clean();
    }
}

TEST_P(FamilyOracles, AgreeWithPythonButOnTheListedCells) {
    const family_pair &pair = GetParam();
    REQUIRE_OURS(pair, got);
    std::string error;
    const outcomes want = python_outcomes(pair, inputs_of(pair), error);
    ASSERT_TRUE(error.empty()) << error;
    difference_report report(pair, std::string("Python ") + pair.python);
    report.compare(inputs_of(pair), got, want, false);
    report.expect_clean();
}

TEST_P(FamilyOracles, AgreeWithIcuButOnTheListedCells) {
#ifndef ICV_HAVE_ICU
    GTEST_SKIP() << "ICU does not link into this build";
#else
    const family_pair &pair = GetParam();
    REQUIRE_OURS(pair, got);
    std::string error;
    const outcomes want = icu_outcomes(pair, error);
    ASSERT_TRUE(error.empty()) << error;
    difference_report report(pair, std::string("ICU ") + pair.icu);
    report.compare(inputs_of(pair), got, want);
    report.expect_clean();
#endif
}

// The cells on which a module and the C library agree and which convert,
// each followed by a newline: the text that the command and the bridge
// convert, and what they must write.
struct agreed_text {
    std::string in;
    std::string out;
};

agreed_text agreed_cells(const family_pair &pair, const outcomes &got, const outcomes &library) {
    const std::vector<cell_input> &inputs = inputs_of(pair);
    const std::string oracle = std::string("C library ") + pair.library[0];
    agreed_text text;
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (got[i].err != 0 || !(got[i] == library[i]) ||
            listing(pair, oracle, inputs[i].key) != nullptr)
            continue;
        text.in += inputs[i].bytes + "\n";
        text.out += got[i].out + "\n";
    }
    return text;
}

// A long outcome against the one expected, a failure showing where the
// output first differs.
testing::AssertionResult same_outcome(const outcome &got, const outcome &want) {
    if (got == want) return testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.out.size() && at < want.out.size() && got.out[at] == want.out[at]) ++at;
    const auto around = [at](const std::string &out) {
        const size_t from = at < 8 ? 0 : at - 8;
        return icv_test::to_hex(std::string_view(out).substr(from, 24));
    };
    return testing::AssertionFailure()
           << "err " << got.err << " consumed " << got.consumed << ", expected err " << want.err
           << " consumed " << want.consumed << "; the output differs at byte " << at << ": ["
           << around(got.out) << "], expected [" << around(want.out) << "]";
}

// The agreed text of a pair, computed once; empty, with `error` saying why,
// when a module or the C library's converter is missing.
const agreed_text &agreed_text_of(const family_pair &pair, std::string &error) {
    static std::map<std::string, agreed_text> computed;
    static const agreed_text none;
    const auto found = computed.find(pair.unit);
    if (found != computed.end()) return found->second;
    const outcomes &got = ours(pair, error);
    if (!error.empty()) return none;
    const outcomes library = library_outcomes(pair, pair.library[0], error);
    if (!error.empty()) return none;
    return computed.emplace(pair.unit, agreed_cells(pair, got, library)).first->second;
}

TEST_P(FamilyOracles, TheCommandWritesTheCLibrarysBytes) {
    const family_pair &pair = GetParam();
    std::string error;
    const agreed_text &text = agreed_text_of(pair, error);
    ASSERT_TRUE(error.empty()) << error;
    const bool decoding = pair.direction == way::decode;
    const outcome want{text.out, 0, text.in.size()};
    icv_test::iconv3 joined(decoding ? "UTF-8" : pair.library[0],
                            decoding ? pair.library[0] : "UTF-8");
    EXPECT_TRUE(same_outcome(joined.convert(text.in), want)) << "the C library, the cells joined";
    const icv_test::scratch files;
    ASSERT_TRUE(files.ok());
    for (const char *name : pair.library) {
        const icv_test::process_result r = icv_test::run(
            files, {ICV_COMMAND, "-f", decoding ? name : "UTF-8", "-t", decoding ? "UTF-8" : name},
            text.in);
        EXPECT_TRUE(same_outcome({r.out, r.status, text.in.size()}, want))
            << "icv, " << name << ": " << r.err;
    }
}

TEST_P(FamilyOracles, TheBridgeWritesTheCLibrarysBytes) {
#ifndef ICV_GCONV_DIR
    GTEST_SKIP() << "no bridge in this build";
#else
    const family_pair &pair = GetParam();
    std::string error;
    const agreed_text &text = agreed_text_of(pair, error);
    ASSERT_TRUE(error.empty()) << error;
    const bool decoding = pair.direction == way::decode;
    icv_test::iconv3 bridge(decoding ? "UTF-8" : pair.bridge_name,
                            decoding ? pair.bridge_name : "UTF-8");
    ASSERT_TRUE(bridge.ok()) << pair.bridge_name << ", GCONV_PATH=" << std::getenv("GCONV_PATH");
    EXPECT_TRUE(same_outcome(bridge.convert(text.in), {text.out, 0, text.in.size()}))
        << "the bridge's " << pair.bridge_name;
#endif
}

// Where an illegal sequence ends: every lead byte before every byte, and
// after a lead byte and a digit a sample of the bytes that may follow, then
// ASCII, under substitution (a U+FFFD for each illegal sequence), against
// Python's codec with its replace handler, which ends them by the same rule
// but for the kinds listed below.
std::vector<cell_input> broken_inputs() {
    std::vector<cell_input> inputs;
    const auto add = [&inputs](std::string bytes) { inputs.push_back({{0, 0}, bytes + "ZZZZ"}); };
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int second = 0; second <= 0xFF; ++second) {
            const std::string two{static_cast<char>(lead), static_cast<char>(second)};
            add(two);
            if (second < '0' || second > '9') continue;
            for (const int third : {0x00, 0x30, 0x41, 0x7F, 0x80, 0x81, 0xFE, 0xFF}) {
                add(two + static_cast<char>(third));
                for (const int fourth : {0x30, 0x39, 0x41, 0x80, 0xFF})
                    add(two + static_cast<char>(third) + static_cast<char>(fourth));
            }
        }
    }
    return inputs;
}

bool is_lead(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool is_trail(unsigned char b) { return b >= 0x40 && b <= 0xFE && b != 0x7F; }
bool is_digit(unsigned char b) { return b >= 0x30 && b <= 0x39; }

uint32_t packed(std::string_view bytes) {
    uint32_t value = 0;
    for (const unsigned char b : bytes) value = value << 8 | b;
    return value;
}

// The kinds of input on which Python's codec ends an illegal sequence
// elsewhere than the rule, or reads a code otherwise, and why; nullptr for
// any other input. `plain` converts with the module under test, stopping at
// illegal input, `substituting` with one U+FFFD for each illegal sequence:
// where the rule makes bytes one sequence, the module must write one U+FFFD
// for them.
const char *python_splits(const family_pair &pair, const std::string &in,
                          const icv_test::record &plain, const icv_test::record &substituting) {
    const auto byte = [&in](size_t i) { return static_cast<unsigned char>(in[i]); };
    const auto one_sequence = [&substituting](const std::string &bytes) {
        return icv_test::convert_whole(substituting.cd(), bytes).out == "\xEF\xBF\xBD";
    };
    for (size_t i = 0; i + 1 < in.size(); ++i) {
        if (!is_lead(byte(i))) {
            if (byte(i) == 0x80 && listing(pair, "Python", {1, 0x80}) != nullptr) return EURO_BYTE;
            continue;
        }
        if (byte(i + 1) == 0xFF && one_sequence(in.substr(i, 2)))
            return "Python takes a lead byte alone before FF, which cannot end a code and is no "
                   "ASCII: the rule takes both as one illegal sequence";
        const bool four = pair.four_byte && i + 3 < in.size() && is_digit(byte(i + 1)) &&
                          is_lead(byte(i + 2)) && is_digit(byte(i + 3));
        const size_t length = four ? 4 : is_trail(byte(i + 1)) ? 2 : 0;
        if (length == 0) continue;
        const std::string code = in.substr(i, length);
        const outcome alone = icv_test::convert_whole(plain.cd(), code);
        if (alone.err == EILSEQ && alone.consumed == 0 && one_sequence(code))
            return "Python reads a well-formed code without a character as its first byte "
                   "alone and reads the rest again: the rule makes it one illegal sequence of "
                   "its length";
        if (const char *why = listing(pair, "Python", {static_cast<int>(length), packed(code)}))
            return why;
    }
    return nullptr;
}

TEST(IllegalSequences, EndWhereThePythonCodecEndsThemButForTheListedKinds) {
    const std::vector<cell_input> inputs = broken_inputs();
    for (const family_pair &pair : PAIRS) {
        if (pair.direction != way::decode) continue;
        std::string error;
        const icv_test::pair_module *module = module_of(pair, error);
        ASSERT_TRUE(error.empty()) << pair.unit << ": " << error;
        const outcomes want = python_outcomes(pair, inputs, error, "replace");
        ASSERT_TRUE(error.empty()) << error;
        icv_test::set_pair_under_test(module);
        const icv_test::record substituting(FLAG_ILSEQ_SUBST);
        const icv_test::record plain(0);
        size_t unexplained = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            const outcome got = icv_test::convert_whole(substituting.cd(), inputs[i].bytes);
            if (got.out == want[i].out ||
                python_splits(pair, inputs[i].bytes, plain, substituting) != nullptr)
                continue;
            if (++unexplained <= 20)
                ADD_FAILURE() << pair.unit << ", [" << icv_test::to_hex(inputs[i].bytes)
                              << "]: " << icv_test::describe(got) << ", Python "
                              << icv_test::describe(want[i]);
        }
        icv_test::set_pair_under_test(nullptr);
        EXPECT_EQ(unexplained, 0u) << pair.unit;
    }
}

// GB2312 text converts alike through GB2312%UTF-8, GBK%UTF-8 and
// GB18030%UTF-8: every single byte and two-byte input that the GB2312 module
// converts whole gives the same through the other two.
TEST(Gb2312Text, ConvertsAlikeThroughTheThreeModules) {
    static const family_pair gb2312{"GB2312%UTF-8", way::decode, false,    "GB2312",
                                    "GB2312-ICV",   {"EUC-CN"},  "gb2312", "gb2312"};
    REQUIRE_OURS(gb2312, reference);
    const std::vector<cell_input> &inputs = inputs_of(gb2312);
    for (const family_pair &pair : PAIRS) {
        if (pair.direction != way::decode) continue;
        std::string error;
        const outcomes &got = ours(pair, error);
        ASSERT_TRUE(error.empty()) << pair.unit << ": " << error;
        size_t compared = 0;
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (reference[i].err != 0) continue;
            ++compared;
            EXPECT_EQ(got[i], reference[i]) << pair.unit << ", " << key_text(inputs[i].key);
        }
        EXPECT_GT(compared, 7445u + 128);  // GB2312's characters and ASCII, at least
    }
}

std::string pair_test_name(const testing::TestParamInfo<family_pair> &info) {
    std::string name = info.param.unit;
    for (char &c : name)
        if (c == '%') c = '_';
    std::erase(name, '-');
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryCode, FamilyOracles, testing::ValuesIn(PAIRS), pair_test_name);

}  // namespace
