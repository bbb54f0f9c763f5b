// The generator thread's dispatch with recording test operations: the order of the memory,
// FPGA and processor tests, the start word at each, the exits for what a generation lacks,
// the overclock confirmation on standard input, the join and the stop; and the processor
// test's refusals of invalid settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zorgen_fixture.h"

namespace {

using Calls = std::vector<std::string>;

struct DispatchCase {
    const char* name;
    const char* profile;
    uint32_t mt, ft, ct;
    int avx;
    int memResult;
    Calls calls;
    std::string output;
    bool stopped;  // the run's stop requested with status 1
};

class GeneratorDispatch : public testing::TestWithParam<DispatchCase> {};

// The thread runs to its end (it launched nothing, so it does not wait for the stop).
TEST_P(GeneratorDispatch, RunsTheTestsInOrder) {
    const DispatchCase& c = GetParam();
    GenFrontEnd g(c.profile);
    ASSERT_TRUE(g.ready);
    ZORCli& z = g.cli();
    z.mt = c.mt;
    z.ft = c.ft;
    z.ct = c.ct;
    z.avx = c.avx;
    RecordedOpsGuard ops;
    RecordedOps::memResult = c.memResult;
    ZORGen gen(&z);
    testing::internal::CaptureStdout();
    ASSERT_EQ(gen.execute(), 0);
    EXPECT_EQ(gen.waitForDone(), 0);
    EXPECT_EQ(capturedStdout(), c.output);
    EXPECT_EQ(RecordedOps::taken(), c.calls);
    EXPECT_EQ(z.runStop.requested(), c.stopped);
    EXPECT_EQ(z.runStop.status(), c.stopped ? 1 : 0);
    gen.kill();
    gen.kill();  // a second stop does nothing
    EXPECT_EQ(gen.waitForDone(), 0);
}

const char* const kNotImplemented = "*** TEST IS NOT IMPLEMENTED ***\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneratorDispatch,
    testing::Values(
        // Memory before FPGA before the processor test; the word is set before the kernels.
        DispatchCase{"all_three", "default", 3, 1, 5, 1, 0, {"mem@0", "fpga@0", "cpu@1"}, "", false},
        DispatchCase{"memory_only", "default", 1, 0, 0, 1, 0, {"mem@0"}, "", false},
        // A memory test that fails ends the work: no FPGA, no processor test.
        DispatchCase{"memory_fails", "default", 2, 1, 5, 1, 1, {"mem@0"}, "", false},
        // NDL_D has no FPGA test, and then no processor test runs either.
        DispatchCase{"fpga_on_ndl_d", "ndl_d", 0, 1, 5, 1, 0, {}, "*** TEST NOT SUPPORTED *** \n", false},
        DispatchCase{"fpga_and_memory_on_ndl_d",
                     "ndl_d",
                     1,
                     1,
                     4,
                     1,
                     0,
                     {"mem@0"},
                     "*** TEST NOT SUPPORTED *** \n",
                     false},
        // QRV has no memory test: the run stops with status 1 before anything starts.
        DispatchCase{"memory_on_qrv", "qrv", 1, 1, 3, 1, 0, {}, kNotImplemented, true},
        // The turbo check: every type when avx is 0, else the one asked for; the word is set.
        DispatchCase{"turbo_avx_0",
                     "default",
                     0,
                     0,
                     8,
                     0,
                     0,
                     {"turbo0@1", "turbo1@1", "turbo2@1", "turbo3@1"},
                     "",
                     false},
        DispatchCase{"turbo_avx_2", "default", 1, 0, 8, 2, 0, {"mem@0", "turbo2@1"}, "", false},
        // An unknown processor test runs nothing of its own.
        DispatchCase{"unknown_test", "default", 1, 0, 9, 1, 0, {"mem@0"}, "", false}),
    [](const testing::TestParamInfo<DispatchCase>& info) { return std::string(info.param.name); });

// A stop that comes before the thread's tests keeps every one of them from starting.
TEST(GeneratorDispatchStop, StopBeforeTheTestsStartsNone) {
    GenFrontEnd g("default");
    ASSERT_TRUE(g.ready);
    g.cli().mt = 1;
    g.cli().ct = 5;
    RecordedOpsGuard ops;
    g.cli().runStop.request(0);
    ZORGen gen(&g.cli());
    ASSERT_EQ(gen.execute(), 0);
    EXPECT_EQ(gen.waitForDone(), 0);
    EXPECT_TRUE(RecordedOps::taken().empty());
}

struct ConfirmCase {
    const char* name;
    std::string input;
    bool accepted;
    std::string unread;
};

class OverclockConfirmation : public testing::TestWithParam<ConfirmCase> {};

// The prompt, then characters one at a time until Y or N in either case; end of input is a
// refusal; what follows the answer stays unread. A refusal starts no thread.
TEST_P(OverclockConfirmation, AnswersFromStandardInput) {
    const ConfirmCase& c = GetParam();
    GenFrontEnd g("default");
    ASSERT_TRUE(g.ready);
    g.cli().ct = 2;
    RecordedOpsGuard ops;
    StdinFeed input(c.input);
    ZORGen gen(&g.cli());
    testing::internal::CaptureStdout();
    const int result = gen.execute();
    EXPECT_EQ(gen.waitForDone(), 0);
    EXPECT_EQ(capturedStdout(),
              "\nnTDP test will overclock the Core & CLM voltages, are you sure (Y/N)? \n\n\n");
    EXPECT_EQ(result, c.accepted ? 0 : -1);
    EXPECT_EQ(RecordedOps::taken(), c.accepted ? Calls{"cpu@1"} : Calls{});
    EXPECT_EQ(input.rest(), c.unread);
}

INSTANTIATE_TEST_SUITE_P(Answers, OverclockConfirmation,
                         testing::Values(ConfirmCase{"lower_y", "y\n", true, "\n"},
                                         ConfirmCase{"upper_n", "N\n", false, "\n"},
                                         ConfirmCase{"skips_others", "abcYrest\n", true, "rest\n"},
                                         ConfirmCase{"end_of_input", "abc", false, ""}),
                         [](const testing::TestParamInfo<ConfirmCase>& info) {
                             return std::string(info.param.name);
                         });

// No other test asks for confirmation (standard input is not read).
TEST(OverclockConfirmationOnly, OtherTestsDoNotAsk) {
    GenFrontEnd g("default");
    ASSERT_TRUE(g.ready);
    g.cli().ct = 1;
    RecordedOpsGuard ops;
    StdinFeed input("n\n");
    ZORGen gen(&g.cli());
    testing::internal::CaptureStdout();
    EXPECT_EQ(gen.execute(), 0);
    EXPECT_EQ(gen.waitForDone(), 0);
    EXPECT_EQ(capturedStdout(), "");
    EXPECT_EQ(input.rest(), "n\n");
}

// kill before any thread, and the join of a generator that never started, do nothing.
TEST(GeneratorStop, KillAndJoinWithoutAThread) {
    GenFrontEnd g("default");
    ASSERT_TRUE(g.ready);
    ZORGen gen(&g.cli());
    EXPECT_EQ(gen.waitForDone(), 0);
    gen.kill();
    gen.kill();
    EXPECT_TRUE(g.cli().runStop.requested());
    EXPECT_EQ(g.cli().runStop.status(), 0);
}

// The stop ends the FPGA load on every card of the list, selected or not, once an FPGA test
// ran on a server whose FPGA driver is up; otherwise no card is touched.
TEST(GeneratorStop, KillStopsEveryFpgaCardOnceATestRan) {
    FpgaZOR::SimFpgaSetup cards = FpgaZOR::simFpgaSetupForProfile(simSystemProfile("cvt_fpga"));
    cards.cards.push_back(FpgaZOR::defaultSimFpgaCard(1));
    for (bool ran : {false, true}) {
        GenFrontEnd g("cvt_fpga", cards);
        ASSERT_TRUE(g.ready);
        ASSERT_TRUE(g.cli().fpgaPresent);
        ASSERT_EQ(g.cli().devices.size(), 2u);
        g.cli().fpgaMask = 0x1;
        g.cli().fpgaTestRan = ran;
        ZORGen gen(&g.cli());
        testing::internal::CaptureStdout();
        gen.kill();
        gen.kill();
        EXPECT_EQ(capturedStdout(),
                  ran ? "FPGA_0: Stopping GBS... SUCCESS\nFPGA_1: Stopping GBS... SUCCESS\n" : "");
    }
}

struct RefusalCase {
    const char* name;
    const char* profile;
    uint32_t ct, cp;
    int avx;
    bool quiet;
    std::string output;
    bool stopped;
};

class CpuTestRefusal : public testing::TestWithParam<RefusalCase> {};

// An invalid level goes through the message output (kept off the console by -q); an invalid
// Pmax.app level or test number straight to standard output; a test the generation lacks
// stops the run with status 1. Nothing is launched and no configuration is reported.
TEST_P(CpuTestRefusal, LaunchesNothing) {
    const RefusalCase& c = GetParam();
    GenFrontEnd g(c.profile);
    ASSERT_TRUE(g.ready);
    ZORCli& z = g.cli();
    z.ct = c.ct;
    z.cp = c.cp;
    z.avx = c.avx;
    z.quietMode = c.quiet;
    ZORGen gen(&z);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZORGen::runCPUTest(), 1);
    EXPECT_EQ(capturedStdout(), c.output);
    EXPECT_TRUE(ZORGen::m_workload.processIds().empty());
    EXPECT_EQ(z.runStop.requested(), c.stopped);
    EXPECT_EQ(z.runStop.status(), c.stopped ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CpuTestRefusal,
    testing::Values(RefusalCase{"level", "default", 3, 55, 1, false, "Invalid KQ/SSE power level.", false},
                    RefusalCase{"level_quiet", "default", 3, 55, 1, true, "", false},
                    RefusalCase{"level_ndl", "ndl", 5, 110, 1, false, "Invalid core power level.", false},
                    RefusalCase{"avx_quiet", "default", 7, 100, 0, true, "Pmax.app: Invalid avx level 0\n",
                                false},
                    RefusalCase{"test_number", "default", 9, 100, 1, true, "Invalid test number  9\n", false},
                    RefusalCase{"pmax_app_ndl_d", "ndl_d", 7, 100, 1, true, kNotImplemented, true},
                    RefusalCase{"qrv_avx2", "qrv", 4, 100, 1, true, kNotImplemented, true}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

}  // namespace
