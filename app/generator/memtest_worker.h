#pragma once
// The memory worker's body, with the loops it sweeps with given: ZORGen::MEMTestFunc
// runs it with the hand-written loops.
#include "memtest_round.h"
#include "workload_data.h"

// A record the worker can sweep with: a known mode and pattern, a positive stride that
// keeps elements 16-byte aligned, and room for at least one element.
bool memTestRecordUsable(const _WORKLOAD_DATA& data);

// Sleeps 3 ms, allocates memSize + 64 bytes (on failure prints the allocation message
// and ends the process with status 255), pre-fills when the mode reads, then runs rounds
// while runFlag, read once, is not negative. Returns at once for an unusable record.
void runMemTestWorker(const _WORKLOAD_DATA& data, const MemTestLoops& loops);
