/*
 * Runs the memory worker's passes through a table of loop pointers, so each pass picks its delay
 * or no-delay variant from the sweep alone. runMemTestRound turns mode and writeRatio into step
 * counts and calls readPass and runMemTestWritePass for each step; memTestLoops supplies the
 * assembly loops.
 */
#include "memtest_round.h"

#include "memtest.h"
#include "workload_data.h"

const MemTestLoops& memTestLoops() {
    static const MemTestLoops loops = {mem_read_no_delay,   mem_read_delay,      mem_write0_no_delay,
                                       mem_write0_delay,    mem_write1_no_delay, mem_write1_delay,
                                       mem_write2_no_delay, mem_write2_delay};
    return loops;
}

namespace {

void readPass(const MemTestSweep& s, const MemTestLoops& l) {
    if (s.delay)
        l.readDelay(s.buffer, s.count, s.stride, s.delay);
    else
        l.readNoDelay(s.buffer, s.count, s.stride);
}

}  // namespace

void runMemTestWritePass(const MemTestSweep& s, const MemTestLoops& l) {
    // A pattern outside the three known ones writes nothing, which leaves the round with only its
    // reads.
    switch (s.pattern) {
    case MEM_PATTERN_ZEROS:
        s.delay ? l.write0Delay(s.buffer, s.count, s.stride, s.delay)
                : l.write0NoDelay(s.buffer, s.count, s.stride);
        break;
    case MEM_PATTERN_ONES:
        s.delay ? l.write1Delay(s.buffer, s.count, s.stride, s.delay)
                : l.write1NoDelay(s.buffer, s.count, s.stride);
        break;
    case MEM_PATTERN_BLOCK:
        s.delay ? l.write2Delay(s.buffer, s.block, s.count, s.stride, s.delay)
                : l.write2NoDelay(s.buffer, s.block, s.count, s.stride);
        break;
    default: break;
    }
}

void runMemTestRound(const MemTestSweep& s, const MemTestLoops& l) {
    // Example: mode 2 with writeRatio 3 gives reads 7 and writes 3, so steps 0 to 2 read and
    // write, steps 3 to 6 only read, and the loop stops at step 7.
    const int writes = s.writeRatio < 0 ? 0 : s.writeRatio > 10 ? 10 : s.writeRatio;
    const int reads = 10 - writes;
    const int steps = s.mode == MEM_MODE_READ_WRITE ? 10 : 1;
    const bool modeReads = s.mode == MEM_MODE_READ || s.mode == MEM_MODE_READ_WRITE;
    const bool modeWrites = s.mode == MEM_MODE_WRITE || s.mode == MEM_MODE_READ_WRITE;
    // In modes 0 and 1 the single step runs the pass when its count is non-zero, so mode 0 with
    // writeRatio 10 makes no pass at all.
    for (int step = 0; step < steps && (step < reads || step < writes); ++step) {
        if (step < reads && modeReads) readPass(s, l);
        if (step < writes && modeWrites) runMemTestWritePass(s, l);
    }
}
