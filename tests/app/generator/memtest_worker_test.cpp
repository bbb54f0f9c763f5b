// The memory worker's record checks and its end with a negative run flag.
#include <gtest/gtest.h>

#include "memtest_recorder.h"
#include "memtest_worker.h"

namespace {

// A default record cut to ten 64-byte elements (640 bytes), so each case below fails only through
// the one field it spoils.
_WORKLOAD_DATA smallRecord() {
    _WORKLOAD_DATA d;
    d.memSize = 64 * 10;
    return d;
}

TEST(MemTestWorker, TheDefaultRecordIsTheProgramsLoad) {
    const _WORKLOAD_DATA d;
    EXPECT_EQ(d.pwrLevel, 100);
    EXPECT_EQ(d.memSize, 104857600u);
    EXPECT_EQ(d.stride, 64);
    EXPECT_EQ(d.mode, 2);
    EXPECT_EQ(d.pattern, 1);
    EXPECT_EQ(d.writeRatio, 8);
    EXPECT_EQ(d.runFlag, 0);
    // With these defaults the record must pass the same check that the spoiled records below fail.
    EXPECT_TRUE(memTestRecordUsable(d));
}

TEST(MemTestWorker, AnUnusableRecordIsLeftAtOnce) {
    struct Case {
        const char* what;
        void (*spoil)(_WORKLOAD_DATA&);
    };
    // Each entry changes a single field of the small record; every one must both fail
    // memTestRecordUsable and make the worker return with no pass recorded.
    const Case cases[] = {
        {"mode 3", [](_WORKLOAD_DATA& d) { d.mode = 3; }},
        {"mode -1", [](_WORKLOAD_DATA& d) { d.mode = -1; }},
        {"pattern 3", [](_WORKLOAD_DATA& d) { d.pattern = 3; }},
        {"pattern -1", [](_WORKLOAD_DATA& d) { d.pattern = -1; }},
        {"stride 0", [](_WORKLOAD_DATA& d) { d.stride = 0; }},
        {"stride -64", [](_WORKLOAD_DATA& d) { d.stride = -64; }},
        {"stride 24 (unaligned elements)", [](_WORKLOAD_DATA& d) { d.stride = 24; }},
        {"no whole element", [](_WORKLOAD_DATA& d) { d.memSize = 63; }},
        {"size that wraps with the alignment room", [](_WORKLOAD_DATA& d) { d.memSize = UINT64_MAX - 10; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _WORKLOAD_DATA d = smallRecord();
        c.spoil(d);
        EXPECT_FALSE(memTestRecordUsable(d));
        // Without forwarding, no real loop touches memory, so only the recorded passes show what
        // the worker attempted.
        memrec::reset();
        runMemTestWorker(d, memrec::loops());  // an endless worker would hang here
        EXPECT_TRUE(memrec::passes().empty());
    }
}

TEST(MemTestWorker, ANegativeRunFlagRunsNoRound) {
    // Only the pre-fill of a reading mode runs; the worker then returns.
    const struct {
        int mode;
        const char* passes;
    } cases[] = {{0, "W1"}, {1, ""}, {2, "W1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        _WORKLOAD_DATA d = smallRecord();
        d.mode = c.mode;
        d.runFlag = -1;
        // Forwarding is on here, so the pre-fill really writes the worker's buffer.
        memrec::reset(true);
        runMemTestWorker(d, memrec::loops());
        EXPECT_EQ(memrec::sequence(memrec::passes()), c.passes);
    }
}

}  // namespace
