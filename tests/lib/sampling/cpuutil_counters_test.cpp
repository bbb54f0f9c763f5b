// The sampler's performance-counter controls: what initialize writes per generation and per
// allowPmuWrites, what clean-up writes back, saves that failed and write-backs that fail.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "sim_msr_trace.h"
#include "sim_sampler_fixture.h"

namespace {

using Write = SamplerBench::Write;

struct ControlCase {
    const char* profile;
    bool allowWrites;
    uint64_t globalValue;  // written to 0x38F
    unsigned fixedCounters;
};

TEST(CPUUtilCounters, InitializeWritesPerGenerationAndPermission) {
    const ControlCase cases[] = {
        // clang-format off
        {"cvt", true, 0x70000000Full, 3},  {"cvt", false, 0, 3}, {"umb", true, 0x70000000Full, 3},
        {"ndl", true, 0xF0000000Full, 4},  {"ndl", false, 0, 4}, {"qrv", true, 0xF0000000Full, 4},
        {"ndl_d", true, 0x70000000Full, 3},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.profile << (c.allowWrites ? " with" : " without") << " writes");
        SamplerBench b(samplerProfile(c.profile, 2, 2));
        const uint64_t fixedBefore = b.server().peekMsr(b.os(0), 0x38D);
        uint64_t mark = b.mark();
        b.util->initialize(c.allowWrites);

        std::vector<Write> expected;
        for (unsigned t = 0; t < 4; ++t) {
            unsigned os = b.os(t);
            if (c.allowWrites) {
                expected.push_back({os, 0x38F, c.globalValue});
                expected.push_back({os, 0x38D, (fixedBefore & ~0xFFFFFFFFull) | 0x377});
            }
            for (unsigned n = 0; n < c.fixedCounters; ++n) expected.push_back({os, 0x309 + n, 0});
        }
        EXPECT_EQ(b.writesSince(mark), expected);

        // Clean-up puts back what was found, once.
        mark = b.mark();
        b.util->cleanUp();
        b.util->cleanUp();
        std::vector<Write> restored;
        for (unsigned t = 0; t < 4; ++t)
            restored.push_back({b.os(t), 0x38F, b.server().msrDef(0x38F)->initial});
        for (unsigned t = 0; t < 4; ++t) restored.push_back({b.os(t), 0x38D, fixedBefore});
        EXPECT_EQ(b.writesSince(mark), restored);
        EXPECT_EQ(b.server().peekMsr(b.os(3), 0x38D), fixedBefore);
    }
}

TEST(CPUUtilCounters, ControlThatCouldNotBeSavedIsNotRestored) {
    SamplerBench b(samplerProfile("cvt", 2, 2));
    b.server().faults().failMsrRead(0x38D, int(b.os(1)));
    b.util->initialize(true);
    b.server().faults().clear();
    ASSERT_EQ(b.util->savedFixedCtrl.size(), 4u);
    EXPECT_FALSE(b.util->savedFixedCtrl[1].saved);
    EXPECT_TRUE(b.util->savedFixedCtrl[0].saved);

    uint64_t mark = b.mark();
    b.util->cleanUp();
    unsigned fixedWrites = 0;
    for (const Write& w : b.writesSince(mark)) {
        EXPECT_FALSE(w.msr == 0x38D && w.cpu == b.os(1)) << w;
        fixedWrites += w.msr == 0x38D;
    }
    EXPECT_EQ(fixedWrites, 3u);
    // Unread, it was not reprogrammed either: it holds what it held, not zeros or a
    // neighbour's value.
    EXPECT_EQ(b.server().peekMsr(b.os(1), 0x38D), b.server().msrDef(0x38D)->initial);
}

std::string controlText(const CPUUtil::ControlLeft& c) {
    std::ostringstream out;
    out << std::hex << "MSR 0x" << c.msr << " thread " << c.thread << (c.saved ? " saved" : " not saved");
    if (c.known) out << " holds 0x" << c.value;
    if (c.saved) out << " found 0x" << c.found;
    return out.str();
}

// Controls the run wrote that clean-up cannot write back are returned with what they hold
// once every write-back is done, and what was found (the caller tells which are left
// changed); those the run never wrote are not, whatever their write-back does.
TEST(CPUUtilCounters, ControlsThatCannotBePutBackAreReturned) {
    using Faults = std::function<void(SimFaults&, int os)>;
    const struct {
        const char* name;
        Faults duringInit;  // while the controls are saved and programmed
        Faults atCleanUp;   // from then on
        std::vector<std::string> left;
    } cases[] = {
        {"write-back refused",
         nullptr,
         [](SimFaults& f, int os) { f.failMsrWrite(0x38D, os); },
         {"MSR 0x38d thread 1 saved holds 0x377 found 0xb0"}},
        {"write-back refused and unreadable",
         nullptr,
         [](SimFaults& f, int os) {
             f.failMsrWrite(0x38D, os);
             f.failMsrRead(0x38D, os);
         },
         {"MSR 0x38d thread 1 saved found 0xb0"}},
        // The global control is programmed as it is found after boot.
        {"written as found, write-back refused",
         nullptr,
         [](SimFaults& f, int os) { f.failMsrWrite(0x38F, os); },
         {"MSR 0x38f thread 1 saved holds 0x70000000f found 0x70000000f"}},
        {"programmed without being saved",
         [](SimFaults& f, int os) { f.failMsrRead(0x38F, os); },
         nullptr,
         {"MSR 0x38f thread 1 not saved holds 0x70000000f"}},
        {"never changed",
         [](SimFaults& f, int os) { f.failMsrWrite(0x38D, os); },
         [](SimFaults& f, int os) { f.failMsrWrite(0x38D, os); },
         {}},
        {"put back", nullptr, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SamplerBench b(samplerProfile("cvt", 2, 2));
        const int os1 = int(b.os(1));
        if (c.duringInit) c.duringInit(b.server().faults(), os1);
        b.util->initialize(true);
        b.server().faults().clear();
        if (c.atCleanUp) c.atCleanUp(b.server().faults(), os1);
        const uint64_t mark = b.mark();
        std::vector<std::string> left;
        for (const CPUUtil::ControlLeft& l : b.util->cleanUp()) left.push_back(controlText(l));
        EXPECT_EQ(left, c.left);
        EXPECT_FALSE(readBeforeTheLastWrite(b.server(), mark)) << "read back before every write-back";
        EXPECT_TRUE(b.util->cleanUp().empty()) << "once";
    }
}

TEST(CPUUtilCounters, ProgrammingStartsTheFixedCounters) {
    SamplerBench b(samplerProfile("cvt", 1, 2));
    b.live->scriptClock(2.4e9);
    b.scriptBusy({1.0, 1.0});
    // As found after boot only fixed counter 1 runs.
    b.live->advanceClock(0.1);
    EXPECT_EQ(b.cpu->fixedCounter(0, 0), 0u);
    EXPECT_GT(b.cpu->fixedCounter(0, 1), 0u);

    b.util->initialize(true);
    b.live->advanceClock(0.1);
    EXPECT_GT(b.cpu->fixedCounter(0, 0), 0u);
    EXPECT_GT(b.cpu->fixedCounter(1, 2), 0u);

    // Back to the found controls: instructions stop counting.
    b.util->cleanUp();
    uint64_t instructions = b.cpu->fixedCounter(0, 0);
    b.live->advanceClock(0.1);
    EXPECT_EQ(b.cpu->fixedCounter(0, 0), instructions);
}

}  // namespace
