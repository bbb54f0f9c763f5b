#pragma once
// Where a test's workload processes go in one package: the logical-thread ordinals that
// the core and thread-slot masks select, each with its core and slot. Pure.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "thread_place.h"

// The selected ordinals of a package of threadCount logical processors, in ordinal order:
// bit c of coreMask selects core c (cores past bit 63 are never selected), bit t of
// threadMask selects slot t.
std::vector<ThreadPlace> placeThreads(unsigned threadCount, bool smt, uint64_t coreMask, uint64_t threadMask);
