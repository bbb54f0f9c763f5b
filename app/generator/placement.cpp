/*
 * Keeps ordinals 0 to threadCount - 1 whose core and slot from placeOf are both selected, in
 * ordinal order. The result is empty when no mask bit matches.
 */
#include "placement.h"

#include "regbits.h"

std::vector<ThreadPlace> placeThreads(unsigned threadCount, bool smt, uint64_t coreMask,
                                      uint64_t threadMask) {
    std::vector<ThreadPlace> places;
    for (unsigned j = 0; j < threadCount; ++j) {
        ThreadPlace p = placeOf(j, smt);
        if (regbits::bit(coreMask, p.core) && regbits::bit(threadMask, p.slot)) places.push_back(p);
    }
    return places;
}
