// The overclocked test of a whole zor-sim run on an engineering sample: Ctrl-C reaches the
// whole process group while the voltage ramp is stepping, and the offsets are reset once.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "program_run.h"

namespace {

#if !defined(ZOR_SIM_BIN)
TEST(OverclockRun, ProgramIsBuilt) { FAIL() << "zor-sim is not built"; }
#else

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(OverclockRun, InterruptOfTheGroupDuringTheRampRestoresTheVoltagesOnce) {
    ScratchDir dir;
    // A power target the load never reaches keeps the ramp stepping until the interrupt.
    std::ofstream(dir / "es.prof") << "base = default\nengineering_sample = yes\ntdp = 4000\n";
    ProgramCall call =
        programCall(ZOR_SIM_BIN, {"-ct", "2"},
                    {{"ZOR_SIM_PROFILE", dir / "es.prof"}, {"ZOR_SIM_STATE", dir / "state"}}, dir.path());
    call.input = "Y\n";
    // Output to a pipe reaches the runner when the program flushes it, so the interrupt is
    // timed from the question: the ramp starts about 12 s later and steps for about 10 s.
    call.actions.push_back({"are you sure (Y/N)?", 16000, [](pid_t pid) { ::kill(-pid, SIGINT); }});
    call.timeLimitMs = 60000;
    ProgramRun run = runProgram(call);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(countOf(run.out, "[OVERCLOCK] Power="), 1u) << run.out;  // interrupted before "(after)"
    EXPECT_EQ(countOf(run.out, "CPU_0: [OVERCLOCK] Restoring voltages.\n"), 1u) << run.out;
    EXPECT_EQ(countOf(run.out, "ZOR stopped."), 1u) << run.out;
}

#endif

}  // namespace
