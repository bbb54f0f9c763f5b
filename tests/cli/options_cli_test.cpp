// The refused command lines, run through the program itself: the same output, exit 1.
#include <gtest/gtest.h>
#include <unistd.h>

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
        ScratchDir cwd;
        ProgramRun run = runProgram(programCall(ZOR_SIM_BIN, c.args, {}, cwd.path()));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
    }
}
#endif

}  // namespace
