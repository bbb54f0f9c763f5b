// The simulated platform's environment variables, as a run meets them: a value it cannot
// honour stops the program at once with a message naming what is wrong, instead of running
// on a server, faults or cards nobody asked for. Each case runs this test program again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fixture_root.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_scheduler.h"
#include "sim/sim_server.h"

namespace {

// Started again by the cases below, under their environment.
TEST(SimEnvironment, ProcessServerStarts) { EXPECT_TRUE(SimServer::instance().ready()); }

// Started again below: the process's server refuses the real-time policies exactly when
// its faults say "rt-priority".
TEST(SimEnvironment, ProcessServerRefusesRealTimeAsAsked) {
    ASSERT_TRUE(SimServer::instance().ready());
    const char* faults = getenv("ZOR_SIM_FAULTS");
    EXPECT_EQ((SimScheduler::refusals() & SimScheduler::kRealTime) != 0,
              faults && std::string(faults).find("rt-priority") != std::string::npos);
}

struct Outcome {
    int status;
    std::string output;
};

Outcome runWith(const std::string& environment, const std::string& test = "ProcessServerStarts") {
    std::string command = "env " + environment + " /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=SimEnvironment." + test + " 2>&1";
    Outcome run{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[512];
    while (fgets(buf, sizeof buf, pipe)) run.output += buf;
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(SimEnvironment, RefusedSettingsStopTheProgramWithAMessage) {
    FixtureRoot dir;
    const std::string notes = dir / "notes.txt", profile = dir / "profile.txt", nan = dir / "nan.txt";
    std::ofstream(notes) << "not a state file\n";
    std::ofstream(profile) << "base = cvt\npackages = 2\ncores = 20000000\n";
    std::ofstream(nan) << "base = cvt\ntdp = nan\n";
    // The default server adapts to the machine: its processors are the machine's.
    const std::string pastLastProcessor = "msr-device:" + std::to_string(simMachineCpus());

    const struct {
        std::string environment;
        std::string message;
    } cases[] = {
        {"ZOR_SIM_FAULTS=mailbox-bussy", "simulated server: unknown fault 'mailbox-bussy'"},
        {"ZOR_SIM_FAULTS=msr-write:0x1a0@0/x", "simulated server: bad fault 'msr-write:0x1a0@0/x'"},
        {"ZOR_SIM_FAULTS=" + pastLastProcessor, "simulated server: bad fault '" + pastLastProcessor + "'"},
        {"ZOR_SIM_PROFILE=large ZOR_SIM_FAULTS=oc-voltage:0@1.28",
         "simulated server: bad fault 'oc-voltage:0@1.28'"},
        {"ZOR_SIM_FPGA=2,nodrivr", "simulated FPGA cards: ZOR_SIM_FPGA: unknown word 'nodrivr'"},
        {"ZOR_SIM_STATE=" + notes, "is not a simulated server's state file"},
        {"ZOR_SIM_PROFILE=" + profile, "line 3: bad value for 'cores'"},
        {"ZOR_SIM_PROFILE=" + nan, "line 2: bad value for 'tdp': nan is outside"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        Outcome run = runWith(c.environment);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
    // The text file is left as it was.
    std::ifstream back(notes);
    std::string line;
    std::getline(back, line);
    EXPECT_EQ(line, "not a state file");
    // And a sound environment runs.
    EXPECT_EQ(runWith("ZOR_SIM_FAULTS=mailbox-busy ZOR_SIM_FPGA=2,loaded").status, 0);
    EXPECT_EQ(runWith("ZOR_SIM_FAULTS=msr-device:" + std::to_string(simMachineCpus() - 1)).status, 0);
    EXPECT_EQ(runWith("ZOR_SIM_PROFILE=large ZOR_SIM_FAULTS=msr-write:0x1a0@111/1,oc-voltage:0@1.27").status,
              0);
    for (const char* faults : {"ZOR_SIM_FAULTS=mailbox-busy,rt-priority", "ZOR_SIM_FAULTS=mailbox-busy"}) {
        const Outcome run = runWith(faults, "ProcessServerRefusesRealTimeAsAsked");
        EXPECT_EQ(run.status, 0) << faults << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << faults << run.output;
    }
}

}  // namespace
