// gb2312_unicode_tab held against the C library's EUC-CN converter, cell by
// cell, and the reverse mapping held against the forward one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "GB2312.h"
#include "UTF-8.h"
#include "gb2312_cells.h"
#include "gb2312_reference.h"
#include "generic_iconv.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The sweeps below cover 87 lead bytes by 94 trail bytes, 8178 cells, unassigned ones included, so
// a cell that wrongly gains a character is noticed as well as one that loses its own.
constexpr unsigned int FIRST_LEAD = 0xA1, LAST_LEAD = 0xF7;
constexpr unsigned int FIRST_TRAIL = 0xA1, LAST_TRAIL = 0xFE;

// The UCS-4 value of a GB2312 code through the descriptor's own slots, or
// nothing when the code has none.
std::optional<unsigned int> our_ucs4(unsigned int lead, unsigned int trail) {
    conv_state st{};
    const unsigned char mb[2] = {static_cast<unsigned char>(lead),
                                 static_cast<unsigned char>(trail)};
    unsigned int inc = 0;
    // Both conditions count: the reader must take exactly two bytes and leave no error in the
    // state, or inc is not used.
    if (gb2312_desc.read_char(&st, mb, 2, &inc) != 2 || st._errno != 0) return std::nullopt;
    unsigned int ucs4[8] = {};
    unsigned int len = 0;
    // The length is in bytes, so 4 means exactly one UCS-4 value and ucs4[0] is the whole answer.
    if (gb2312_desc.inc_to_ucs4(ucs4, &len, inc) <= 0 || len != 4) return std::nullopt;
    return ucs4[0];
}

Bytes utf8_of(unsigned int ucs4) {
    conv_state st{};
    unsigned char form[6];
    const int len = utf8_desc.output_char(&st, ucs4, form, sizeof(form));
    return Bytes(form, form + len);
}

// The C library's UTF-8 bytes of one code; empty when it refuses the code.
Bytes library_utf8(icv_test::library_converter &library, unsigned int lead, unsigned int trail) {
    // Braces make a string of these two bytes; with parentheses the lead byte would be taken as a
    // repeat count for the trail byte.
    const std::string cell{static_cast<char>(lead), static_cast<char>(trail)};
    const icv_test::library_run run = library.run(cell);
    // A run that stops before the end counts as a refusal even without an error, so a half-read
    // cell never passes for a character.
    if (run.err != 0 || run.stop != cell.size()) return {};
    return Bytes(run.out.begin(), run.out.end());
}

TEST(Gb2312Table, AgreesWithTheCLibraryButForSevenCells) {
    icv_test::library_converter library;
    // Cell -> (our value, the C library's UTF-8 bytes; empty for no character).
    std::map<unsigned int, std::pair<unsigned int, Bytes>> exceptions;
    for (const icv_test::deliberate_cell &cell : icv_test::DELIBERATE_CELLS) {
        const std::string_view theirs = cell.library_utf8;
        // Lead and trail are packed as the two-byte code, 0xA1 and 0xA4 giving 0xA1A4; the second
        // map uses the same key, which lets the two be compared whole.
        exceptions[cell.lead << 8 | cell.trail] = {cell.ucs4, Bytes(theirs.begin(), theirs.end())};
        EXPECT_EQ(utf8_of(cell.ucs4),
                  Bytes(cell.module_utf8, cell.module_utf8 + std::strlen(cell.module_utf8)));
    }
    // Differences are gathered first and compared as a map at the end, so an expected exception
    // that no longer differs fails the test just as a new difference does.
    std::map<unsigned int, std::pair<unsigned int, Bytes>> differing;
    for (unsigned int lead = FIRST_LEAD; lead <= LAST_LEAD; ++lead) {
        for (unsigned int trail = FIRST_TRAIL; trail <= LAST_TRAIL; ++trail) {
            const std::optional<unsigned int> ours = our_ucs4(lead, trail);
            // No value becomes empty bytes, the same form library_utf8 gives a refused code, so a
            // cell that both sides lack counts as agreement.
            const Bytes ours_utf8 = ours ? utf8_of(*ours) : Bytes{};
            const Bytes theirs = library_utf8(library, lead, trail);
            if (ours_utf8 != theirs)
                differing[lead << 8 | trail] = {ours.value_or(0xFFFFFFFF), theirs};
        }
    }
    EXPECT_EQ(differing, exceptions);
}

TEST(Gb2312Table, RowsHoldTheirCells) {
    // Per row: the unassigned trail ranges and the count of assigned cells.
    struct Row {
        unsigned int lead;
        std::vector<std::pair<unsigned int, unsigned int>> unassigned;
        unsigned int assigned;
    };
    // The count is stated apart from the ranges so that each checks the other: row 0xA2 leaves out
    // 16 + 2 + 2 + 2 = 22 trails, and 94 - 22 = 72.
    std::vector<Row> rows = {
        {0xA1, {}, 94},
        {0xA2, {{0xA1, 0xB0}, {0xE3, 0xE4}, {0xEF, 0xF0}, {0xFD, 0xFE}}, 72},
        {0xA3, {}, 94},
        {0xA4, {{0xF4, 0xFE}}, 83},
        {0xA5, {{0xF7, 0xFE}}, 86},
        {0xA6, {{0xB9, 0xC0}, {0xD9, 0xFE}}, 48},
        {0xA7, {{0xC2, 0xD0}, {0xF2, 0xFE}}, 66},
        {0xA8, {{0xBB, 0xC4}, {0xEA, 0xFE}}, 63},
        {0xA9, {{0xA1, 0xA3}, {0xF0, 0xFE}}, 76},
    };
    for (unsigned int lead = 0xAA; lead <= 0xAF; ++lead) rows.push_back({lead, {{0xA1, 0xFE}}, 0});
    // Row 0xD7 is expected full like its neighbours, its last five cells included.
    for (unsigned int lead = 0xB0; lead <= LAST_LEAD; ++lead) rows.push_back({lead, {}, 94});
    // 9 listed rows, 6 empty ones and 72 full ones make 87, one for each lead byte of the range.
    ASSERT_EQ(rows.size(), 87u);

    unsigned int total = 0, lowest = 0xFFFFFFFF, highest = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << "row 0x" << row.lead);
        unsigned int assigned = 0;
        for (unsigned int trail = FIRST_TRAIL; trail <= LAST_TRAIL; ++trail) {
            bool expect_empty = false;
            for (const auto &[first, last] : row.unassigned)
                expect_empty = expect_empty || (trail >= first && trail <= last);
            const std::optional<unsigned int> value = our_ucs4(row.lead, trail);
            EXPECT_EQ(value.has_value(), !expect_empty) << std::hex << "trail 0x" << trail;
            // Empty cells must leave before the bounds are updated, since there is no value to
            // dereference.
            if (!value) continue;
            ++assigned;
            lowest = std::min(lowest, *value);
            highest = std::max(highest, *value);
        }
        EXPECT_EQ(assigned, row.assigned);
        total += assigned;
    }
    // Rows 0xA1 to 0xA9 give 682 cells, and the 72 full rows give 72 * 94 = 6768.
    EXPECT_EQ(total, 7450u);
    EXPECT_EQ(lowest, 0xA4u);
    EXPECT_EQ(highest, 0xFFE5u);
}

unsigned int to_gb2312_inc(unsigned int ucs4, int *result) {
    const unsigned int in[1] = {ucs4};
    // The filler shows whether the slot wrote a code: the scan of all values expects it unchanged
    // when the result is 0.
    unsigned int inc = 0xDEADBEEF;
    *result = gb2312_desc.ucs4_to_inc(&inc, in, sizeof(in));
    return inc;
}

// This also proves that no two cells share a value: the reverse mapping gives one code per value,
// so the second of such cells would fail the comparison with its own bytes.
TEST(Gb2312Table, EveryAssignedCellComesBackToItsOwnBytes) {
    unsigned int cells = 0;
    for (unsigned int lead = FIRST_LEAD; lead <= LAST_LEAD; ++lead) {
        for (unsigned int trail = FIRST_TRAIL; trail <= LAST_TRAIL; ++trail) {
            const std::optional<unsigned int> value = our_ucs4(lead, trail);
            if (!value) continue;
            ++cells;
            int result = 0;
            const unsigned int inc = to_gb2312_inc(*value, &result);
            ASSERT_EQ(result, 4) << std::hex << *value;
            ASSERT_EQ(inc, lead << 8 | trail) << std::hex << *value;
            conv_state st{};
            unsigned char out[2];
            // The buffer has exactly the two bytes a code needs, so the writer must manage without
            // spare room.
            ASSERT_EQ(gb2312_desc.output_char(&st, inc, out, sizeof(out)), 2);
            ASSERT_EQ(out[0], lead);
            ASSERT_EQ(out[1], trail);
        }
    }
    // Without this count the test would pass with nothing checked if every cell read as empty.
    EXPECT_EQ(cells, 7450u);
}

// Scanning every value up to U+10FFFF (and a few beyond) finds exactly the
// 7450 values of the table, each mapped to the cell that holds it, and the two
// one-way fallbacks, each mapped to a cell that reads as another value.
TEST(Gb2312Table, NoValueWithoutACellHasACode) {
    unsigned int found = 0;
    size_t fallbacks = 0;
    std::vector<unsigned int> probes;
    // The scan runs straight through the surrogates, 0xD800 to 0xDFFF, which must have no code
    // either.
    for (unsigned int u = 0x80; u <= 0x10FFFF; ++u) probes.push_back(u);
    // The first value past Unicode, both sides of the sign bit, and all bits set.
    for (const unsigned int u : {0x110000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
        probes.push_back(u);
    for (const unsigned int u : probes) {
        int result = 0;
        const unsigned int inc = to_gb2312_inc(u, &result);
        if (result == 0) {
            ASSERT_EQ(inc, 0xDEADBEEFu) << std::hex << u;
            continue;
        }
        ASSERT_EQ(result, 4);
        // Fallbacks are sorted out before the round-trip check below, which they fail by design
        // because their cell reads as another value.
        const auto fallback = std::find_if(std::begin(icv_test::ONE_WAY_FALLBACKS),
                                           std::end(icv_test::ONE_WAY_FALLBACKS),
                                           [u](const auto &f) { return f.ucs4 == u; });
        if (fallback != std::end(icv_test::ONE_WAY_FALLBACKS)) {
            ++fallbacks;
            ASSERT_EQ(inc, (unsigned{fallback->lead} << 8) | fallback->trail) << std::hex << u;
            ASSERT_NE(our_ucs4(inc >> 8, inc & 0xFF), std::optional<unsigned int>(u))
                << std::hex << u;
            continue;
        }
        ++found;
        // A cell reads as one value only, so values that pass here hold different cells; 7450 of
        // them therefore fill the whole table.
        ASSERT_EQ(our_ucs4(inc >> 8, inc & 0xFF), std::optional<unsigned int>(u)) << std::hex << u;
    }
    EXPECT_EQ(found, 7450u);
    // Each probe occurs once, so equal counts mean that every listed fallback was met.
    EXPECT_EQ(fallbacks, std::size(icv_test::ONE_WAY_FALLBACKS));
    for (const unsigned int u : {0x20ACu, 0x2013u, 0x80u, 0x10000u}) {
        // Starting from -1 makes sure that the 0 expected below comes from the call.
        int result = -1;
        to_gb2312_inc(u, &result);
        EXPECT_EQ(result, 0) << std::hex << u;
    }
}

}  // namespace
