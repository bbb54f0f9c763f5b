// The start-up road through the programs themselves: who may run, the refused command
// line, the processor gate, the library that cannot initialise, -s on every simulated
// server, the version texts and the help text, each with its exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "program_run.h"

namespace {

#if !defined(ZOR_SIM_BIN) || !defined(ZOR_V2_4_BIN)
// Stands in for the whole suite when either program's path is not defined, so such a build fails
// loudly instead of running no start-up tests.
TEST(ProgramStartUp, ProgramsAreBuilt) {
    FAIL() << "zor-sim and zor-v2.4 are not built (app/main.cpp is missing)";
}
#else

// Each case stops zor-sim before any load: it is run as an unprivileged user, it is given an
// unknown option, the profile has a processor it does not support, or library initialisation
// fails. Every case must exit with 1, print its line on standard output and never print
// "started.".
TEST(ProgramStartUp, EveryEarlyEndHasItsMessageAndStatusOne) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string> > env;
        bool asNobody;
        // Only a substring is checked, so other text may come before or after it.
        const char* out;  // text the output must hold
    };
    const Case cases[] = {
        // clang-format off
        {"not root", {"-s"}, {}, true, "You must be Root to run this program.\n"},
        {"refused option", {"-ct", "5", "-nosuch"}, {}, false, "Invalid option: -nosuch\n"},
        {"unsupported processor",
         {"-q", "-ct", "5"},
         {{"ZOR_SIM_PROFILE", "unsupported"}},
         false,
         "Error: Unsupported Processor (0x000306F2).\n"},
        {"library init fails",
         {"-q", "-ct", "5"},
         {{"ZOR_SIM_FAULTS", "access-init"}},
         false,
         "ZOR: init failed.\n"},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot cwd;
        // The last argument runs the program as nobody for the "not root" case only.
        ProgramRun run = runProgram(programCall(ZOR_SIM_BIN, c.args, c.env, cwd.path(), c.asNobody));
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_TRUE(has(run.out, c.out)) << run.out;
        EXPECT_FALSE(has(run.out, "started.")) << run.out;
    }
}

// The whole output is compared, so with a full load command line nothing may be printed before or
// after the root refusal.
TEST(ProgramStartUp, NotRootSaysOnlyThat) {
    FixtureRoot cwd;
    ProgramRun run = runProgram(programCall(ZOR_SIM_BIN, {"-ct", "5", "-t", "1"}, {}, cwd.path(), true));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "You must be Root to run this program.\n");
}

// The library's reason goes to standard error, apart from the short "ZOR: init failed." line that
// the table case finds on standard output.
TEST(ProgramStartUp, InitFailureNamesTheLibrarysReason) {
    FixtureRoot cwd;
    ProgramRun run =
        runProgram(programCall(ZOR_SIM_BIN, {"-q"}, {{"ZOR_SIM_FAULTS", "access-init"}}, cwd.path()));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "System init failed: the hardware access cannot be opened\n")) << run.err;
}

// On every profile, -s prints the banner and the system information for CPU_0 and exits with 0,
// without starting load or asking for Ctrl-C.
TEST(ProgramStartUp, SystemInfoOnEveryProfileEndsWithZeroAndStartsNothing) {
    for (const char* profile : {"default", "cvt", "cvt_d", "cvt_fpga", "umb", "fmt", "ndl", "ndl_d", "qrv",
                                "two_package", "large"}) {
        SCOPED_TRACE(profile);
        FixtureRoot cwd;
        ProgramRun run =
            runProgram(programCall(ZOR_SIM_BIN, {"-s"}, {{"ZOR_SIM_PROFILE", profile}}, cwd.path()));
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(has(run.out, "Varno(R) Zorvane 2.5.5\n"));
        EXPECT_TRUE(has(run.out, "System Info:"));
        EXPECT_TRUE(has(run.out, "Processor: [CPU_0]"));
        EXPECT_FALSE(has(run.out, "started."));
        EXPECT_FALSE(has(run.out, "Press <Ctrl-C>"));
    }
}

// Both builds end -v with status 1 and exactly the banner, the release line and a blank line.
TEST(ProgramStartUp, VersionOfEachBuild) {
    struct Case {
        const char* program;
        const char* banner;
    };
    for (const Case& c :
         {Case{ZOR_SIM_BIN, "Varno(R) Zorvane 2.5.5\n"}, Case{ZOR_V2_4_BIN, "Varno(R) Zorvane v2.4\n"}}) {
        SCOPED_TRACE(c.program);
        FixtureRoot cwd;
        ProgramRun run = runProgram(programCall(c.program, {"-v"}, {}, cwd.path()));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, std::string(c.banner) + "Release Date: 03/05/2021\n\n");
    }
}

// The clock scale is a setting of the simulated server: zor-sim refuses one it cannot
// honour before anything else; the real program never reads it.
TEST(ProgramStartUp, OnlyTheSimulatedServerReadsItsClockScale) {
    FixtureRoot cwd;
    const Env fast = {{"ZOR_SIM_TIME_SCALE", "fast"}};
    ProgramRun sim = runProgram(programCall(ZOR_SIM_BIN, {"-v"}, fast, cwd.path()));
    EXPECT_EQ(sim.status, 1);
    EXPECT_EQ(sim.out, "");
    // Nothing reaches standard output, so the refusal comes before the version banner would be
    // printed.
    EXPECT_EQ(sim.err,
              "simulated server: ZOR_SIM_TIME_SCALE: 'fast' is not a number above 0 and at most 1\n");
    // The same bad variable has no effect on zor-v2.4.
    ProgramRun real = runProgram(programCall(ZOR_V2_4_BIN, {"-v"}, fast, cwd.path()));
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(real.out, "Varno(R) Zorvane v2.4\nRelease Date: 03/05/2021\n\n");
    EXPECT_EQ(real.err, "");
}

// With -h, zor_usage.txt is copied byte for byte from the working directory, and the run exits
// with 1.
TEST(ProgramStartUp, HelpCopiesTheUsageFileOrSaysItIsMissing) {
    const std::string usage = readFile(ZOR_SOURCE_DIR "/zor_usage.txt");
    // An empty usage text would make the copied case look the same as the absent one, which also
    // prints nothing.
    ASSERT_FALSE(usage.empty());
    {
        FixtureRoot cwd;
        std::ofstream(cwd / "zor_usage.txt") << usage;
        ProgramRun run = runProgram(programCall(ZOR_SIM_BIN, {"-h"}, {}, cwd.path()));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, usage);
    }
    {
        // This fresh directory has no usage file, so the error text from the system goes to
        // standard error and nothing goes to standard output.
        FixtureRoot cwd;
        ProgramRun run = runProgram(programCall(ZOR_SIM_BIN, {"-h"}, {}, cwd.path()));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(has(run.err, "zor_usage.txt: No such file or directory")) << run.err;
    }
}

#endif

}  // namespace
