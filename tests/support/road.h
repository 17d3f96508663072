// The one chooser of the entry point that the helpers convert through, in the
// pair under test (support/pair.h). Its _icv_iconv takes the module's pair
// road for the module's records (and the general road for any other record);
// its _generic_iconv takes the general road, reading every slot from the
// record. The helpers take _icv_iconv, or, when
// ctest runs a program a second time with ICV_TEST_ROAD=general,
// _generic_iconv: so every case through them runs on both roads. The chooser
// counts the calls of each road, so that the second run can show that it
// reached the general road and never took the other (support/road_check.cpp).
#ifndef TEST_SUPPORT_ROAD_H
#define TEST_SUPPORT_ROAD_H

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "generic_iconv.h"
#include "pair.h"

namespace icv_test {

using entry_point = size_t (*)(void *, char **, size_t *, char **, size_t *);

struct road_use {
    std::atomic<unsigned long> pair{0};
    std::atomic<unsigned long> general{0};
};

inline road_use &roads_taken() {
    static road_use use;
    return use;
}

inline size_t pair_road(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
    roads_taken().pair.fetch_add(1, std::memory_order_relaxed);
    return pair_under_test().iconv(cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

inline size_t general_road(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                           size_t *outbytesleft) {
    roads_taken().general.fetch_add(1, std::memory_order_relaxed);
    return pair_under_test().generic_iconv(static_cast<conv_state *>(cd), inbuf, inbytesleft,
                                           outbuf, outbytesleft);
}

// Whether this is the run on the general road.
inline bool general_road_run() {
    static const bool general = [] {
        const char *road = std::getenv("ICV_TEST_ROAD");
        return road != nullptr && std::string_view(road) == "general";
    }();
    return general;
}

inline entry_point chosen_road() { return general_road_run() ? general_road : pair_road; }

}  // namespace icv_test

#endif
