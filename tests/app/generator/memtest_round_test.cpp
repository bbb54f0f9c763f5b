// The passes of one round by mode, write share, pattern and delay, run against
// recording stand-ins for the loops.
#include <gtest/gtest.h>

#include "memtest_recorder.h"
#include "workload_data.h"

namespace {

struct RoundCase {
    int mode, writeRatio, pattern;
    std::uint64_t delay;
    const char* passes;
};

TEST(MemTestRound, PassesByModeShareAndPattern) {
    const RoundCase cases[] = {
        // The program's record: 2 reads and 8 writes, reads and writes alternating first.
        {2, 8, 1, 0, "R W1 R W1 W1 W1 W1 W1 W1 W1"},
        {2, 8, 1, 1400, "Rd W1d Rd W1d W1d W1d W1d W1d W1d W1d"},
        {2, 8, 0, 450, "Rd W0d Rd W0d W0d W0d W0d W0d W0d W0d"},
        {2, 8, 2, 0, "R W2 R W2 W2 W2 W2 W2 W2 W2"},
        {2, 8, 2, 700, "Rd W2d Rd W2d W2d W2d W2d W2d W2d W2d"},
        {2, 5, 1, 0, "R W1 R W1 R W1 R W1 R W1"},
        {2, 3, 0, 0, "R W0 R W0 R W0 R R R R"},
        {2, 0, 1, 0, "R R R R R R R R R R"},
        {2, 10, 1, 0, "W1 W1 W1 W1 W1 W1 W1 W1 W1 W1"},
        // A share outside 0 to 10 counts as the nearer end.
        {2, 12, 1, 0, "W1 W1 W1 W1 W1 W1 W1 W1 W1 W1"},
        {2, -3, 1, 0, "R R R R R R R R R R"},
        // Modes 0 and 1: one pass a round, done only when the share leaves room for it.
        {0, 8, 1, 0, "R"},
        {0, 8, 1, 240, "Rd"},
        {0, 10, 1, 0, ""},
        {1, 8, 2, 0, "W2"},
        {1, 8, 0, 220, "W0d"},
        {1, 0, 1, 0, ""},
        // Unknown modes and patterns do no pass of their kind.
        {3, 8, 1, 0, ""},
        {-1, 8, 1, 0, ""},
        {2, 8, 3, 0, "R R"},
    };
    for (const RoundCase& c : cases) {
        memrec::reset();
        MemTestSweep s;
        s.mode = c.mode;
        s.writeRatio = c.writeRatio;
        s.pattern = c.pattern;
        s.delay = c.delay;
        runMemTestRound(s, memrec::loops());
        EXPECT_EQ(memrec::sequence(memrec::passes()), c.passes)
            << "mode " << c.mode << " share " << c.writeRatio << " pattern " << c.pattern << " delay "
            << c.delay;
    }
}

TEST(MemTestRound, EveryPassSweepsTheWholeBufferWithTheSweepsDelay) {
    alignas(64) static char buffer[64];
    alignas(16) static const char block[16] = {};
    for (std::uint64_t delay : {0u, 450u}) {
        memrec::reset();
        MemTestSweep s;
        s.buffer = buffer;
        s.block = block;
        s.count = 1638400;
        s.stride = 64;
        s.delay = delay;
        s.mode = MEM_MODE_READ_WRITE;
        s.pattern = MEM_PATTERN_BLOCK;
        s.writeRatio = 8;
        runMemTestRound(s, memrec::loops());
        ASSERT_EQ(memrec::passes().size(), 10u);
        for (const memrec::Pass& p : memrec::passes()) {
            SCOPED_TRACE(memrec::token(p));
            EXPECT_EQ(p.buffer, static_cast<void*>(buffer));
            EXPECT_EQ(p.block, p.kind == '2' ? static_cast<const void*>(block) : nullptr);
            EXPECT_EQ(p.count, 1638400u);
            EXPECT_EQ(p.stride, 64u);
            EXPECT_EQ(p.delay, delay);
        }
    }
}

}  // namespace
