// The pair GB2312 to UTF-8 run converter: a table indexed by the cell that
// holds each character's UTF-8 bytes, and counted loops over as many pairs as
// surely fit.
#include "gb2312_utf8_run.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gb2312_table.h"

namespace {

constexpr utf8_form NO_FORM{{0, 0, 0}, 0};

// Every assigned cell lies in the Basic Multilingual Plane above ASCII, so
// its form has two or three bytes.
constexpr utf8_form encode_form(unsigned int ucs4) {
    if (ucs4 == NO_CHARACTER) return NO_FORM;
    if (ucs4 < 0x800) {
        return {{static_cast<unsigned char>(0xC0 | (ucs4 >> 6)),
                 static_cast<unsigned char>(0x80 | (ucs4 & 0x3F)), 0},
                2};
    }
    return {{static_cast<unsigned char>(0xE0 | (ucs4 >> 12)),
             static_cast<unsigned char>(0x80 | ((ucs4 >> 6) & 0x3F)),
             static_cast<unsigned char>(0x80 | (ucs4 & 0x3F))},
            3};
}

using form_table = std::array<utf8_form, gb2312_table::TABLE_CELLS>;

constexpr form_table derive_forms() {
    form_table forms{};
    for (std::size_t cell = 0; cell < forms.size(); ++cell)
        forms[cell] = encode_form(gb2312_table::unicode[cell]);
    return forms;
}

constexpr form_table utf8_by_cell = derive_forms();

// Reads every form back as a UTF-8 decoder does: each must give its cell's
// value, and a cell without a character must have no form.
constexpr unsigned int decode_form(const utf8_form &form) {
    if (form.length == 2) return ((form.bytes[0] & 0x1Fu) << 6) | (form.bytes[1] & 0x3Fu);
    if (form.length == 3)
        return ((form.bytes[0] & 0x0Fu) << 12) | ((form.bytes[1] & 0x3Fu) << 6) |
               (form.bytes[2] & 0x3Fu);
    return NO_CHARACTER;
}

constexpr bool forms_agree_with_table() {
    for (std::size_t cell = 0; cell < utf8_by_cell.size(); ++cell) {
        const unsigned int value = gb2312_table::unicode[cell];
        if (value != NO_CHARACTER && (value < 0x80 || value > 0xFFFF)) return false;
        if (decode_form(utf8_by_cell[cell]) != value) return false;
    }
    return true;
}
static_assert(forms_agree_with_table(), "a UTF-8 form differs from its GB2312 cell");

// The form of the pair at p, or NO_FORM when it is not an assigned pair.
inline utf8_form pair_form(const unsigned char *p) {
    const unsigned int row = p[0] - gb2312_table::FIRST_BYTE;
    const unsigned int column = p[1] - gb2312_table::FIRST_BYTE;
    if (row >= gb2312_table::ROWS || column >= gb2312_table::CELLS) return NO_FORM;
    return utf8_by_cell[std::size_t{row} * gb2312_table::CELLS + column];
}

// Converts up to count pairs, each of which surely fits (three bytes of room
// for each). A form is stored four bytes wide only once the next pair is known
// to be converted too, whose bytes then cover the fourth; the last one is
// stored exactly, so nothing is left past the run.
run_extent convert_counted(const unsigned char *in, unsigned char *out, std::size_t count) {
    utf8_form pending = pair_form(in);
    if (pending.length == 0) return {0, 0};
    std::size_t pairs = 1;
    unsigned char *q = out;
    for (; pairs < count; ++pairs) {
        const utf8_form next = pair_form(in + 2 * pairs);
        if (next.length == 0) break;
        std::memcpy(q, &pending, sizeof pending);
        q += pending.length;
        pending = next;
    }
    std::memcpy(q, pending.bytes, 2);
    if (pending.length == 3) q[2] = pending.bytes[2];
    q += pending.length;
    return {2 * pairs, static_cast<std::size_t>(q - out)};
}

// Room for the widest form of a pair.
constexpr std::size_t WIDEST_FORM = 3;

}  // namespace

utf8_form gb2312_cell_utf8(unsigned int lead, unsigned int trail) {
    const unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                   static_cast<unsigned char>(trail)};
    return lead <= 0xFF && trail <= 0xFF ? pair_form(pair) : NO_FORM;
}

run_extent convert_gb2312_pair_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                   std::size_t out_left) {
    run_extent done{0, 0};
    for (;;) {
        const std::size_t count =
            std::min((in_left - done.read) / 2, (out_left - done.written) / WIDEST_FORM);
        if (count == 0) break;
        const run_extent step = convert_counted(in + done.read, out + done.written, count);
        done.read += step.read;
        done.written += step.written;
        if (step.read < 2 * count) break;
    }
    // The last character may need less than the widest form's room.
    if (done.read + 2 <= in_left && done.written + 2 <= out_left) {
        const utf8_form last = pair_form(in + done.read);
        if (last.length != 0 && done.written + last.length <= out_left) {
            std::memcpy(out + done.written, last.bytes, last.length);
            done.read += 2;
            done.written += last.length;
        }
    }
    return done;
}

run_extent convert_gb2312_utf8_run(const unsigned char *in, std::size_t in_left, unsigned char *out,
                                   std::size_t out_left, nul_byte nul) {
    run_extent done{0, 0};
    for (;;) {
        const std::size_t in_rest = in_left - done.read;
        const std::size_t out_rest = out_left - done.written;
        if (in_rest == 0 || out_rest == 0) break;
        run_extent step{0, 0};
        if (in[done.read] < 0x80) {
            const std::size_t n = copy_ascii_run(in + done.read, out + done.written,
                                                 std::min(in_rest, out_rest), nul);
            step = {n, n};
        } else {
            step = convert_gb2312_pair_run(in + done.read, in_rest, out + done.written, out_rest);
        }
        if (step.read == 0) break;
        done.read += step.read;
        done.written += step.written;
    }
    return done;
}
