// The ways out of zor-sim before a run starts, as its exit handlers leave them: each ends with
// its status and its own message, and nothing else on standard error. The sanitizer pass
// runs these against its own zor-sim, so an exit that reaches freed memory or leaks fails.
#include <gtest/gtest.h>

#include "program_run.h"

namespace {

#if !defined(ZOR_SIM_BIN)
TEST(ProgramExit, ProgramIsBuilt) { FAIL() << "zor-sim is not built"; }
#else

TEST(ProgramExit, EarlyEndsLeaveNothingToTheExitHandlers) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        Env env;
        int status;
        const char* out;  // text the output must hold
        const char* err;  // the whole of standard error
    } cases[] = {
        {"processor gate",
         {"-q", "-ct", "5"},
         {{"ZOR_SIM_PROFILE", "unsupported"}},
         1,
         "Error: Unsupported Processor (0x000306F2).\n",
         ""},
        {"-s at the processor gate",
         {"-s"},
         {{"ZOR_SIM_PROFILE", "unsupported"}},
         1,
         "Error: Unsupported Processor (0x000306F2).\n",
         ""},
        {"-s", {"-s"}, {}, 0, "System Info:", ""},
        {"library init fails",
         {"-q"},
         {{"ZOR_SIM_FAULTS", "access-init"}},
         1,
         "ZOR: init failed.\n",
         "System init failed: the hardware access cannot be opened\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot dir;
        Env env = c.env;
        env.push_back({"ZOR_SIM_STATE", dir / "state"});
        ProgramRun run = runProgram(programCall(ZOR_SIM_BIN, c.args, env, dir.path()));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(run.termSignal, 0);
        EXPECT_TRUE(has(run.out, c.out)) << run.out;
        EXPECT_EQ(run.err, c.err);
    }
}

#endif

}  // namespace
