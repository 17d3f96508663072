// Split invariance, checked for one input: the conversion of the module's
// own record in random input pieces and output room, for a set of piece and
// room limits, against one call with ample room. Every other shape goes the
// engine's general road whatever the chooser's road (support/road.h), so the
// two are held against each other too.
#ifndef TEST_SUPPORT_SPLIT_CHECK_H
#define TEST_SUPPORT_SPLIT_CHECK_H

#include <string>
#include <string_view>

#include "record.h"
#include "rng.h"
#include "road.h"
#include "stream_driver.h"

namespace icv_test {

// Piece and room limits: byte by byte, small, and larger than most characters.
struct split_shape {
    size_t max_piece;
    size_t max_room;
};
inline constexpr split_shape SPLIT_SHAPES[] = {{1, 1}, {1, 4},   {2, 3}, {3, 16},
                                               {7, 2}, {16, 32}, {64, 7}};

// Empty when every split gives the one-call outcome, else what differed.
inline std::string split_mismatch(std::string_view in, int flags, rng &gen) {
    record whole_record(flags);
    const outcome whole = convert_whole(whole_record.cd(), in);
    for (const split_shape &shape : SPLIT_SHAPES) {
        const entry_point entry = (&shape - SPLIT_SHAPES) % 2 ? general_road : chosen_road();
        record pieces_record(flags);
        const outcome pieces = convert_pieces(pieces_record.cd(), in, gen, shape.max_piece,
                                              shape.max_room, true, entry);
        if (pieces != whole) {
            return "input [" + to_hex(in) + "] pieces up to " + std::to_string(shape.max_piece) +
                   ", room up to " + std::to_string(shape.max_room) + "\n  one call " +
                   describe(whole) + "\n  in pieces " + describe(pieces);
        }
    }
    return {};
}

}  // namespace icv_test

#endif
