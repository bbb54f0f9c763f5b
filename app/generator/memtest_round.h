#pragma once
// One round of the memory worker: its read and write passes over the buffer, in order.
// The loops come in a table so that the round can be run against recording stand-ins.
#include <cstdint>

struct MemTestLoops {
    void (*readNoDelay)(void*, std::uint64_t, std::uint64_t);
    void (*readDelay)(void*, std::uint64_t, std::uint64_t, std::uint64_t);
    void (*write0NoDelay)(void*, std::uint64_t, std::uint64_t);
    void (*write0Delay)(void*, std::uint64_t, std::uint64_t, std::uint64_t);
    void (*write1NoDelay)(void*, std::uint64_t, std::uint64_t);
    void (*write1Delay)(void*, std::uint64_t, std::uint64_t, std::uint64_t);
    void (*write2NoDelay)(void*, const void*, std::uint64_t, std::uint64_t);
    void (*write2Delay)(void*, const void*, std::uint64_t, std::uint64_t, std::uint64_t);
};

// The hand-written loops.
const MemTestLoops& memTestLoops();

// What every pass of one worker sweeps and how.
struct MemTestSweep {
    void* buffer = nullptr;       // 64-byte aligned
    const void* block = nullptr;  // the 16-byte pattern block, 16-byte aligned
    std::uint64_t count = 0;      // elements, at least 1
    std::uint64_t stride = 0;
    std::uint64_t delay = 0;  // units after every element; 0: the loops without delay
    int mode = 0;             // MEM_TEST_MODE
    int pattern = 0;          // MEM_TEST_PATTERN
    int writeRatio = 0;       // of 10 steps, how many write
};

// Read and write passes of a round: mode 2 has 10 steps, a step reading while it is
// below 10 - writeRatio and writing while it is below writeRatio; modes 0 and 1 have
// one step. A ratio outside 0 to 10 counts as the nearer end.
void runMemTestRound(const MemTestSweep& sweep, const MemTestLoops& loops);

// One write pass with the pattern's loop (the delay variant when the sweep has a delay).
void runMemTestWritePass(const MemTestSweep& sweep, const MemTestLoops& loops);
