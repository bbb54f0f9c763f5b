// The overclocked test of a whole zor-sim run on an engineering sample: Ctrl-C reaches the
// whole process group while the voltage ramp is stepping, and the offsets are reset once.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "program_run.h"
#include "text_count.h"

namespace {

#if !defined(ZOR_SIM_BIN) || !defined(ZOR_SIM_STATE_BIN)
TEST(OverclockRun, ProgramsAreBuilt) { FAIL() << "zor-sim or zor-sim-state is not built"; }
#else

constexpr unsigned kUnread = ~0u;

// A voltage offset of package 0, core 0, as the simulated server's state file holds it.
unsigned offsetIn(const std::string& state, unsigned domain) {
    const std::string which = "0.0." + std::to_string(domain);
    const std::string out = runProgram(programCall(ZOR_SIM_STATE_BIN, {state, "oc:" + which})).out;
    unsigned offset = 0;
    return std::sscanf(out.c_str(), ("oc " + which + ": %u").c_str(), &offset) == 1 ? offset : kUnread;
}

TEST(OverclockRun, InterruptOfTheGroupDuringTheRampRestoresTheVoltagesOnce) {
    constexpr unsigned kCore = 0, kClm = 2;
    FixtureRoot dir;
    // A power target the load never reaches keeps the ramp stepping until the interrupt.
    std::ofstream(dir / "es.prof") << "base = default\nengineering_sample = yes\ntdp = 4000\n";
    // A fifth of real time: the ramp's hundred steps still take two seconds.
    ProgramCall call = programCall(ZOR_SIM_BIN, {"-ct", "2"},
                                   {{"ZOR_SIM_PROFILE", dir / "es.prof"},
                                    {"ZOR_SIM_STATE", dir / "state"},
                                    {"ZOR_SIM_TIME_SCALE", "0.2"}},
                                   dir.path());
    call.input = "Y\n";
    // Output to a pipe reaches the runner only when the program flushes it, so the ramp is
    // seen in the state file: the interrupt follows its first offset.
    bool ramped = false;
    call.actions.push_back({"are you sure (Y/N)?", 0, [&](pid_t pid) {
                                for (int look = 0; look < 1000 && !ramped; ++look) {
                                    const unsigned offset = offsetIn(dir / "state", kClm);
                                    ramped = offset != 0 && offset != kUnread;
                                    if (!ramped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                }
                                ::kill(-pid, SIGINT);
                            }});
    call.timeLimitMs = 60000;
    ProgramRun run = runProgram(call);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(ramped) << "the ramp wrote no offset";
    EXPECT_EQ(occurrences(run.out, "[OVERCLOCK] Power="), 1u) << run.out;  // interrupted before "(after)"
    EXPECT_EQ(occurrences(run.out, "CPU_0: [OVERCLOCK] Restoring voltages.\n"), 1u) << run.out;
    EXPECT_EQ(occurrences(run.out, "ZOR stopped."), 1u) << run.out;
    EXPECT_EQ(offsetIn(dir / "state", kCore), 0u);
    EXPECT_EQ(offsetIn(dir / "state", kClm), 0u);
}

#endif

}  // namespace
