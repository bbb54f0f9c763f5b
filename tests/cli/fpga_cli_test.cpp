// The FPGA load as a newcomer runs it: what the run says for the bitstream it finds in its
// working directory and for a card that refuses it, and that the run ends as ever.
#include <gtest/gtest.h>

#include <string>

#include "program_run.h"

namespace {

#if !defined(ZOR_SIM_BIN) || !defined(ZOR_SIM_GBS_BIN)
TEST(ProgramFpgaLoad, ProgramsAreBuilt) { FAIL() << "zor-sim or zor-sim-gbs is not built"; }
#else

TEST(ProgramFpgaLoad, LoadingSaysWhatTheCardMadeOfTheBitstream) {
    enum class File { None, Bitstream, Short };
    struct Case {
        const char* name;
        File file;
        const char* cards;  // ZOR_SIM_FPGA; empty: the profile's own card
        const char* said;
    };
    const Case cases[] = {
        {"bitstream", File::Bitstream, "", "FPGA_0: Loading GBS... ->SUCCESS.\n"},
        {"no file", File::None, "", "FPGA_0: Loading GBS... ->FAILED [-77].\n"},
        {"file shorter than a header", File::Short, "", "FPGA_0: Loading GBS... ->FAILED [-79].\n"},
        {"card that refuses it", File::Bitstream, "refuse=0", "FPGA_0: Loading GBS... ->FAILED [5].\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot dir;
        if (c.file == File::Bitstream) {
            ASSERT_EQ(runProgram(programCall(ZOR_SIM_GBS_BIN, {}, {}, dir.path())).status, 0);
        }
        if (c.file == File::Short) dir.text("fpga.gbs", "hello\n");
        Env env = {{"ZOR_SIM_PROFILE", "cvt_fpga"}, kQuickClock};
        if (*c.cards) env.emplace_back("ZOR_SIM_FPGA", c.cards);
        const ProgramRun run =
            runProgram(programCall(ZOR_SIM_BIN, {"-ft", "1", "-t", "1", "-q"}, env, dir.path()));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(has(run.out, c.said)) << run.out;
        EXPECT_TRUE(has(run.out, "FPGA_0: Running GBS...")) << run.out;
    }
}

#endif

}  // namespace
