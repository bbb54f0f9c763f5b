#include "placement.h"
#include "regbits.h"

ThreadPlace placeOf(unsigned ordinal, bool smt) {
    if (smt) return {ordinal, ordinal / 2, ordinal % 2};
    return {ordinal, ordinal, 0};
}

std::vector<ThreadPlace> placeThreads(unsigned threadCount, bool smt, uint64_t coreMask,
                                      uint64_t threadMask) {
    std::vector<ThreadPlace> places;
    for (unsigned j = 0; j < threadCount; ++j) {
        ThreadPlace p = placeOf(j, smt);
        if (regbits::bit(coreMask, p.core) && regbits::bit(threadMask, p.slot)) places.push_back(p);
    }
    return places;
}
