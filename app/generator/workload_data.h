#pragma once
// The memory worker's only argument. The defaults are the load the program runs; the
// launcher hands the worker a pointer, and the forked worker reads its own copy, so the
// generator's record is needed only until the fork.
#include <cstdint>

// Values of `mode` and `pattern`.
enum MEM_TEST_MODE { MEM_MODE_READ = 0, MEM_MODE_WRITE = 1, MEM_MODE_READ_WRITE = 2 };
enum MEM_TEST_PATTERN { MEM_PATTERN_ZEROS = 0, MEM_PATTERN_ONES = 1, MEM_PATTERN_BLOCK = 2 };

struct _WORKLOAD_DATA {
    int pwrLevel = 100;                 // memory power level (50 to 100): selects the delay
    std::uint64_t memSize = 0x6400000;  // buffer size in bytes (100 MiB)
    int stride = 64;                    // bytes from one element to the next
    int mode = MEM_MODE_READ_WRITE;
    int pattern = MEM_PATTERN_ONES;  // what the writes store
    int writeRatio = 8;              // of 10 steps, how many write (the rest read)
    int runFlag = 0;                 // the worker runs while this is not negative
};
