// Whole runs of zor-sim whose turbo and uncore settings cannot be saved: the package is never
// set, so every register ends as it began, and a line names the package and the setting.
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

#if !defined(ZOR_SIM_BIN) || !defined(ZOR_SIM_STATE_BIN)
TEST(ProgramSettings, ProgramsAreBuilt) { FAIL() << "zor-sim or zor-sim-state is not built"; }
#else

// Core turbo of the first two threads of package 0 (the fault hits the first; the run used
// to write the others) and package 0's uncore ratio limits.
const std::vector<std::string> kWatchedSettings = {"msr:0x1a0@0", "msr:0x1a0@1", "msr:0x620@0"};

TEST(ProgramSettings, SettingThatCannotBeSavedIsNeverChanged) {
    struct Case {
        const char* faults;
        const char* lines;  // on standard error, without -debug
    } cases[] = {
        {"msr-read:0x1a0@0,msr-read:0x620@0",
         "CPU_0: core turbo not set: its setting could not be saved\n"
         "CPU_0: uncore maximum ratio not set: its setting could not be saved\n"},
        // Processor 0 cannot be reached at all: its package's settings are not saved either.
        {"msr-device:0",
         "CPU_0: core turbo not set: its setting could not be saved\n"
         "CPU_0: uncore maximum ratio not set: its setting could not be saved\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.faults);
        FixtureRoot dir;
        const std::string state = dir / "state";
        runProgram(programCall(ZOR_SIM_BIN, {"-s"}, {{"ZOR_SIM_STATE", state}}, dir.path()));
        const std::string before = simState(state, kWatchedSettings);
        ASSERT_TRUE(has(before, "msr 0x1a0 cpu 1:")) << before;
        ProgramRun run =
            runProgram(programCall(ZOR_SIM_BIN, {"-q", "-ct", "5", "-b", "0", "-u", "20", "-t", "1"},
                                   {{"ZOR_SIM_STATE", state}, {"ZOR_SIM_FAULTS", c.faults}}, dir.path()));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(has(run.err, c.lines)) << run.err;
        EXPECT_TRUE(has(run.err, "(MSR 0x1a0, processor 0)")) << run.err;
        EXPECT_EQ(simState(state, kWatchedSettings), before);
    }
}

#endif

}  // namespace
