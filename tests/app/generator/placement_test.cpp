// Placement over cores and thread slots, and the catalogue's texts and configuration line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "placement.h"
#include "test_catalogue.h"
#include "zorgen.h"

namespace {

// Joins each place as "ordinal:core.slot", separated by single spaces and empty when no place is
// given, so a whole placement compares as one string against a table entry.
std::string ordinals(const std::vector<ThreadPlace>& places) {
    std::string text;
    for (const ThreadPlace& p : places)
        text += (text.empty() ? "" : " ") + std::to_string(p.ordinal) + ":" + std::to_string(p.core) + "." +
                std::to_string(p.slot);
    return text;
}

// The expected strings show that with SMT on, ordinal n sits on core n/2 at slot n%2. The thread
// mask keeps slots: 0x1 keeps slot 0 and 0x2 keeps slot 1. The core mask keeps cores: 0x5 keeps
// cores 0 and 2, which gives ordinals 0, 1, 4 and 5. With 0xA and 0x2, cores 1 and 3 at slot 1
// give ordinals 3 and 7. With SMT off, ordinal equals core and slot is always 0.
TEST(Placement, Table) {
    struct Case {
        unsigned threads;
        bool smt;
        uint64_t coreMask, threadMask;
        const char* expected;  // ordinal:core.slot
    } cases[] = {
        {8, true, ~0ull, 0xff, "0:0.0 1:0.1 2:1.0 3:1.1 4:2.0 5:2.1 6:3.0 7:3.1"},
        {8, true, ~0ull, 0x1, "0:0.0 2:1.0 4:2.0 6:3.0"},
        {8, true, ~0ull, 0x2, "1:0.1 3:1.1 5:2.1 7:3.1"},
        {8, true, 0x5, 0xff, "0:0.0 1:0.1 4:2.0 5:2.1"},
        {8, true, 0xA, 0x2, "3:1.1 7:3.1"},
        {8, true, ~0ull, 0x0, ""},
        {4, false, ~0ull, 0xff, "0:0.0 1:1.0 2:2.0 3:3.0"},
        {4, false, ~0ull, 0x2, ""},  // SMT off: thread mask bit 0 alone decides
        {4, false, 0x9, 0x1, "0:0.0 3:3.0"},
        {4, true, 0xF0, 0xff, ""},  // core bits past the package select nothing
        {0, true, ~0ull, 0xff, ""},
    };
    // On failure the case is named in the message; std::hex stays set once streamed, so both masks
    // print in hex.
    for (const Case& c : cases)
        EXPECT_EQ(ordinals(placeThreads(c.threads, c.smt, c.coreMask, c.threadMask)), c.expected)
            << c.threads << " threads, smt " << c.smt << ", cores 0x" << std::hex << c.coreMask
            << ", threads 0x" << c.threadMask;
}

// Real servers: cores 0 to 63 are selectable by the 64-bit mask, the rest never.
TEST(Placement, LargePackagesStopAtCore63) {
    // 140 threads with SMT make 70 cores, but only cores 0 to 63 fit the mask: 64 cores times 2
    // slots gives 128 places.
    auto all = placeThreads(2 * 70, true, ~0ull, 0xff);
    ASSERT_EQ(all.size(), 128u);
    EXPECT_EQ(all.back().core, 63u);
    // Core 63 at slot 1 is ordinal 2*63+1 = 127.
    auto high = placeThreads(2 * 70, true, 1ull << 63, 0x2);
    ASSERT_EQ(high.size(), 1u);
    EXPECT_EQ(high[0].ordinal, 127u);
}

// Test numbers 0 and 9 have no name and give empty text, like any number outside 1 to 8.
TEST(TestCatalogue, NamesAndLevels) {
    const char* names[] = {"",         "TDP",   "NTDP", "Core KQ/SSE", "Core AVX2", "Core AVX-512", "Pmax",
                           "Pmax.app", "Turbo", ""};
    // names holds ten entries, so t runs 0 to 9 inclusive and indexes it directly.
    for (int t = 0; t <= 9; ++t) EXPECT_EQ(ZORGen::parseCPUTestName(t), names[t]) << t;
    EXPECT_EQ(ZORGen::parseMEMTestName(1), "Read");
    EXPECT_EQ(ZORGen::parseMEMTestName(2), "write");
    EXPECT_EQ(ZORGen::parseMEMTestName(3), "Rd/Wr");
    EXPECT_EQ(ZORGen::parseMEMTestName(4), "");
    // By the cases, test 1 gives "TDP", test 3 to 5 the level number, test 6 "Max" and test 8
    // "NA". Test 7 names the instruction set from avx 1 to 3 with " TDP" added, and avx 0 gives
    // nothing. Tests 2 and 9 give empty text.
    struct Level {
        int test;
        unsigned level;
        int avx;
        const char* text;
    } levels[] = {
        // clang-format off
        {1, 80, 1, "TDP"},  {2, 80, 1, ""},       {3, 80, 1, "80"},          {4, 50, 1, "50"},
        {5, 100, 1, "100"}, {6, 100, 1, "Max"},   {7, 100, 1, "KQ/SSE TDP"}, {7, 100, 2, "AVX2 TDP"},
        {7, 100, 3, "AVX-512 TDP"}, {7, 100, 0, ""}, {8, 100, 1, "NA"},      {9, 100, 1, ""},
        // clang-format on
    };
    for (const Level& l : levels)
        EXPECT_EQ(cpuPowerLevelText(l.test, l.level, l.avx), l.text) << l.test << "/" << l.avx;
}

TEST(TestCatalogue, ConfigurationLine) {
    // The fields are test, core mask, thread mask, whether the thread mask is shown, power-level
    // text and turbo. The second case shows that false drops the ThreadMask field entirely. Masks
    // print as uppercase hex without padding.
    EXPECT_EQ(cpuTestConfigLine({5, ~0ull, 0xff, true, "100", true}),
              "[TESTCFG] TestSel=5 (Core AVX-512), CoreMask=0xFFFFFFFFFFFFFFFF, ThreadMask=0xFF, "
              "PwrLevel=100, Turbo=1");
    EXPECT_EQ(cpuTestConfigLine({3, 0xa5, 0x1, false, "60", false}),
              "[TESTCFG] TestSel=3 (Core KQ/SSE), CoreMask=0xA5, PwrLevel=60, Turbo=0");
    // Only the low 32 bits of the thread mask are shown.
    EXPECT_EQ(cpuTestConfigLine({6, 0x1, 0x1234567800000002ull, true, "Max", true}),
              "[TESTCFG] TestSel=6 (Pmax), CoreMask=0x1, ThreadMask=0x2, PwrLevel=Max, Turbo=1");
    // This fixed line stands in place of a configuration line for a CPU the test does not run on.
    EXPECT_STREQ(kCpuNotSelectedLine, "[TESTCFG] This CPU is not selected. Test Skipped.");
}

// The memory test's number only names the load; the whole thread mask is shown.
TEST(TestCatalogue, MemoryConfigurationLine) {
    // Unlike the CPU line, the full 64 bits of the thread mask appear, and test 4 leaves empty
    // parentheses because it has no memory-test name.
    const struct {
        CpuTestConfig cfg;
        const char* line;
    } cases[] = {
        // clang-format off
        {{1, 0xff, 0x3, true, "100", true},
         "[TESTCFG] TestSel=1 (Read), CoreMask=0xFF, ThreadMask=0x3, PwrLevel=100, Turbo=1"},
        {{2, 0xabc, 0x1, false, "50", false}, "[TESTCFG] TestSel=2 (write), CoreMask=0xABC, PwrLevel=50, Turbo=0"},
        {{3, ~0ull, 0x1234567800000001ull, true, "80", true},
         "[TESTCFG] TestSel=3 (Rd/Wr), CoreMask=0xFFFFFFFFFFFFFFFF, ThreadMask=0x1234567800000001, PwrLevel=80, "
         "Turbo=1"},
        {{4, 0x1, 0x1, false, "100", true}, "[TESTCFG] TestSel=4 (), CoreMask=0x1, PwrLevel=100, Turbo=1"},
        // clang-format on
    };
    for (const auto& c : cases) EXPECT_EQ(memTestConfigLine(c.cfg), c.line);
    // The MEM counterpart of the CPU skip line.
    EXPECT_STREQ(kMemNotSelectedLine, "[TESTCFG] This MEM is not selected. Test Skipped.");
}

}  // namespace
