// The refused command lines, run through the program itself: the same output, exit 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "option_cases.h"
#include "program_run.h"

namespace {

// Registered once the build has the program: a missing program then fails with its reason.
#ifdef ZOR_SIM_BIN
TEST(ProgramOptions, RefusedCommandLines) {
    ASSERT_EQ(::access(ZOR_SIM_BIN, X_OK), 0) << "zor-sim is not built: " << ZOR_SIM_BIN;
    ASSERT_EQ(::getuid(), 0u) << "the program runs as root only: run the tests as root";
    for (const auto& c : refusedCases()) {
        SCOPED_TRACE(c.name);
        FixtureRoot cwd;
        ProgramRun run = runProgram(programCall(ZOR_SIM_BIN, c.args, {}, cwd.path()));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
    }
}
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A word where a number belongs ends the run before anything is touched: "-b on" must not
// switch turbo off, "-u fast" must not write an uncore ratio of 0, and "-t abc" must not
// start a load that runs until Ctrl-C. The simulated server's state file stays as it was.
TEST(ProgramOptions, NumberWordLeavesTheServerAlone) {
    FixtureRoot dir;
    const Env env = {{"ZOR_SIM_STATE", dir / "state"}};
    ASSERT_EQ(runProgram(programCall(ZOR_SIM_BIN, {"-s", "-q"}, env, dir.path())).status, 0);
    const std::string before = fileBytes(dir / "state");
    ASSERT_FALSE(before.empty());
    const struct {
        std::vector<std::string> word;
        std::string out;
    } cases[] = {
        {{"-t", "abc"}, "Invalid -t abc\nExpect a value between 1 and 1000000.\n"},
        {{"-t", "1", "-b", "on"}, "Invalid -b on\nExpect a value of 0 or 1.\n"},
        {{"-t", "1", "-u", "fast"}, "Invalid -u fast\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word.back());
        std::vector<std::string> args = {"-ct", "5", "-cp", "100", "-cpucore", "0x1", "-cputhr", "0x1"};
        args.insert(args.end(), c.word.begin(), c.word.end());
        ProgramCall call = programCall(ZOR_SIM_BIN, args, env, dir.path());
        call.timeLimitMs = 10000;
        ProgramRun run = runProgram(call);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(fileBytes(dir / "state") == before) << "the state file was written";
    }
}
#endif

}  // namespace
