// Whole zor-sim runs on a server whose registers fail on every access: the monitor samples
// as fast as it can, and each failing access is still said once, on standard error and in
// the message log alike.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "text_count.h"

namespace {

#if !defined(ZOR_SIM_BIN)
TEST(AccessFaults, ProgramIsBuilt) { FAIL() << "zor-sim is not built"; }
#else

std::vector<std::string> consoleLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
    return lines;
}

struct FaultCase {
    const char* name;
    const char* faults;
    bool quiet;
    std::vector<std::string> lines;  // among what is said
};

class AccessFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(AccessFaults, EachFailingAccessIsSaidOnceOnTheConsoleAndInTheMessageLog) {
    const FaultCase& c = GetParam();
    FixtureRoot dir;
    // Processor 0: the thread every package's and core's registers are read on, whatever
    // the machine's size.
    std::vector<std::string> args = {"-mon", "-i",      "0",          "-t",       "1",
                                     "-log", "-logdir", dir / "logs", "-logname", "r"};
    if (c.quiet) args.push_back("-q");
    ProgramRun run = runProgram(programCall(
        ZOR_SIM_BIN, args, {{"ZOR_SIM_STATE", dir / "state"}, {"ZOR_SIM_FAULTS", c.faults}, kQuickClock},
        dir.path()));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string msgLog = readFile(dir / "logs/r_zormsg.txt");
    for (const std::string& line : c.lines) {
        EXPECT_EQ(occurrences(run.err, line), 1u) << line;
        EXPECT_EQ(occurrences(msgLog, line), 1u) << line;
    }
    // Nothing else is said more than once either, and the log has every line of the console.
    const std::vector<std::string> said = consoleLines(run.err);
    EXPECT_LT(said.size(), 100u);
    for (const std::string& line : said) {
        EXPECT_EQ(occurrences(run.err, line), 1u) << line;
        EXPECT_EQ(occurrences(msgLog, line), 1u) << line;
    }
    EXPECT_EQ(occurrences(run.err, "recovered"), 0u) << "the faults never go away";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AccessFaults,
    testing::Values(FaultCase{"OneRegister",
                              "msr-read:0x19c@0",
                              false,
                              {"rdmsr: read error (MSR 0x19c, processor 0): Input/output error\n"}},
                    FaultCase{"SeveralRegistersAndAWrite",
                              "msr-read:0x19c@0,msr-read:0x1b1,msr-write:0x38d",
                              true,
                              {"rdmsr: read error (MSR 0x19c, processor 0): Input/output error\n",
                               "rdmsr: read error (MSR 0x1b1, processor 0): Input/output error\n",
                               "wrmsr: write error (MSR 0x38d, processor 0): Input/output error\n"}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

#endif

}  // namespace
