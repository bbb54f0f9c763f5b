// Whole zor-sim runs whose write-back of a setting fails (a fault that lets the run's own
// writes pass and fails the later ones): a setting left other than it was found is named
// once, with the value left, on standard error and in the message log, and the run ends with
// status 1 whether its time ran out or a stop signal ended it; one that reads back as found
// is no line and fails nothing, its failed write named once by the access line. The state
// file holds what the line says.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "program_run.h"
#include "text_count.h"
#include "wait_until.h"

namespace {

#if !defined(ZOR_SIM_BIN) || !defined(ZOR_SIM_STATE_BIN)
TEST(RestoreFaults, ProgramsAreBuilt) { FAIL() << "zor-sim or zor-sim-state is not built"; }
#else

struct RestoreCase {
    const char* name;
    std::vector<std::string> args;   // without -t: one second, unless a signal ends the run
    std::string faults;              // "{processors}": the default server's count of logical processors
    int stopSignal;                  // 0: the run time ends the run; else sent once reg holds left
    std::vector<std::string> lines;  // the settings named, in order
    std::vector<std::string> regs;   // read from the state file afterwards
    std::string left;                // what they hold
    std::string accessLine{};        // named once on standard error ("": not looked for)
    // An engineering sample of that many cores (0: the default server), one thread slot each
    // and its TDP never reached, the ramp confirmed.
    unsigned sampleCores = 0;
    friend void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }
};

const std::string kOffsetUnknown =
    " domain voltage offset not restored: the mailbox did not take it; value left: unknown\n";

const RestoreCase kRestoreCases[] = {
    // The processors share the register: the others' write-backs put it back as found.
    {"TurboOnOneProcessor",
     {"-ct", "5", "-b", "0"},
     "msr-write:0x1a0@0/1",
     0,
     {},
     {"msr:0x1a0@0"},
     "msr 0x1a0 cpu 0: 0x0000000000050001\n",
     "wrmsr: write error (MSR 0x1a0, processor 0): "},
    // Every logical processor sets turbo once, so every write-back fails.
    {"TurboOnEveryProcessor",
     {"-ct", "5", "-b", "0"},
     "msr-write:0x1a0/{processors}",
     0,
     {"CPU_0: core turbo not restored: the register could not be changed; value left: off\n"},
     {"msr:0x1a0@0"},
     "msr 0x1a0 cpu 0: 0x0000004000050001\n"},
    {"FixedCounterControl",
     {"-mon"},
     "msr-write:0x38d@0/1",
     0,
     {"CPU_0: counter control MSR 0x38d not restored on processor 0: the register could not be changed; "
      "value "
      "left: 0x0000000000000377\n"},
     {"msr:0x38d@0"},
     "msr 0x38d cpu 0: 0x0000000000000377\n",
     "wrmsr: write error (MSR 0x38d, processor 0): "},
    // The global control is programmed as it is found: its failed write-back leaves it so.
    {"CounterControlWrittenAsFound",
     {"-mon"},
     "msr-write:0x38f@0/1",
     0,
     {},
     {"msr:0x38f@0"},
     "msr 0x38f cpu 0: 0x000000070000000f\n",
     "wrmsr: write error (MSR 0x38f, processor 0): "},
    {"UncoreRatio",
     {"-ct", "5", "-u", "20"},
     "msr-write:0x620@0/1",
     0,
     {"CPU_0: uncore maximum ratio not restored: the register could not be changed; value left: 20\n"},
     {"msr:0x620@0"},
     "msr 0x620 cpu 0: 0x0000000000000c14\n"},
    {"StopSignal",
     {"-ct", "5", "-mon"},
     "msr-write:0x38d@0/1",
     SIGTERM,
     {"CPU_0: counter control MSR 0x38d not restored on processor 0: the register could not be changed; "
      "value "
      "left: 0x0000000000000377\n"},
     {"msr:0x38d@0"},
     "msr 0x38d cpu 0: 0x0000000000000377\n"},
    // Nothing is put back, so nothing fails: turbo stays as the run set it.
    {"NorestoreAsksForNothing",
     {"-ct", "5", "-b", "0", "-norestore"},
     "msr-write:0x1a0@0/1",
     0,
     {},
     {"msr:0x1a0@0"},
     "msr 0x1a0 cpu 0: 0x0000004000050001\n"},
    // Seven commands before the ramp, two a step: the mailbox's writes fail from the CLM
    // domain's offset 14 on, and so does every command of the reset, which cannot even ask.
    {"VoltageOffsets",
     {"-ct", "2", "-t", "4"},
     "msr-write:0x150/20",
     0,
     {"CPU_0: KQ" + kOffsetUnknown, "CPU_0: CLM" + kOffsetUnknown},
     {"oc:0.0.0"},
     "oc 0.0.0: 14\n",
     "",
     1},
    {"VoltageOffsetsStopSignal",
     {"-ct", "2"},
     "msr-write:0x150/20",
     SIGTERM,
     {"CPU_0: KQ" + kOffsetUnknown, "CPU_0: CLM" + kOffsetUnknown},
     {"oc:0.0.0"},
     "oc 0.0.0: 14\n",
     "",
     1},
    // Two cores written per core, three commands a step. The mailbox's read-backs fail from
    // the core 1 write of offset 6 on, which ends the ramp: its writes still reach the
    // mailbox, so the reset puts both cores back, though it can confirm neither.
    {"VoltageOffsetsPerCoreUnanswered",
     {"-ct", "2", "-t", "4"},
     "msr-read:0x150/28",
     0,
     {"CPU_0: KQ" + kOffsetUnknown, "CPU_0: CLM" + kOffsetUnknown},
     {"oc:0.0.0", "oc:0.1.0", "oc:0.0.2"},
     "oc 0.0.0: 0\noc 0.1.0: 0\noc 0.0.2: 0\n",
     "",
     2},
    // Only the package's first thread refuses writes, from the CLM domain's offset 6 on: core
    // 1 goes back to 0, core 0 and the CLM domain keep what the ramp left.
    {"VoltageOffsetsPerCoreFirstThreadRefused",
     {"-ct", "2", "-t", "4"},
     "msr-write:0x150@0/12",
     0,
     {"CPU_0: KQ domain voltage offset not restored on core 0: the mailbox did not take it; value left: "
      "unknown\n",
      "CPU_0: CLM" + kOffsetUnknown},
     {"oc:0.0.0", "oc:0.1.0", "oc:0.0.2"},
     "oc 0.0.0: 6\noc 0.1.0: 0\noc 0.0.2: 4\n",
     "",
     2},
};

class RestoreFaults : public testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreFaults, FailedWriteBackIsNamedWhenLeftChanged) {
    const RestoreCase& c = GetParam();
    FixtureRoot dir;
    std::string faults = c.faults;
    const size_t processors = faults.find("{processors}");
    if (processors != std::string::npos) {
        const Shape shape = defaultShape();
        faults.replace(processors, std::string("{processors}").size(),
                       std::to_string(shape.cores * shape.threads));
    }
    std::vector<std::string> args = c.args;
    const bool timed = std::find(args.begin(), args.end(), "-t") != args.end();
    if (!c.stopSignal && !timed) args.insert(args.end(), {"-t", "1"});
    args.insert(args.end(), {"-log", "-logdir", dir / "logs", "-logname", "r"});
    Env env = {{"ZOR_SIM_STATE", dir / "state"}, {"ZOR_SIM_FAULTS", faults}, kQuickClock};
    if (c.sampleCores) {
        // The same cores on every machine: the count of mailbox commands before the fault is
        // fixed, and the ramp runs on until the fault ends it.
        std::ofstream(dir / "es.prof")
            << "base = default\nengineering_sample = yes\ncores = " << c.sampleCores
            << "\nthreads = 1\ntdp = 4000\n";
        env.push_back({"ZOR_SIM_PROFILE", dir / "es.prof"});
    }
    ProgramCall call = programCall(ZOR_SIM_BIN, args, env, dir.path());
    if (c.sampleCores) call.input = "Y\n";
    bool reached = true;
    if (c.stopSignal)
        call.actions.push_back({"ZOR started.", 0, [&](pid_t pid) {
                                    reached =
                                        waitUntil([&] { return simState(dir / "state", c.regs) == c.left; });
                                    ::kill(pid, c.stopSignal);
                                }});
    const ProgramRun run = runProgram(call);
    EXPECT_TRUE(reached) << "the state file never held " << c.left;
    EXPECT_EQ(run.status, c.lines.empty() ? 0 : 1) << run.out << run.err;
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(occurrences(run.out, "ZOR stopped."), 1u) << run.out;
    const std::string msgLog = readFile(dir / "logs/r_zormsg.txt");
    EXPECT_EQ(linesWith(run.err, " not restored"), c.lines) << run.err;
    EXPECT_EQ(linesWith(msgLog, " not restored"), c.lines) << msgLog;
    EXPECT_EQ(simState(dir / "state", c.regs), c.left);
    if (!c.accessLine.empty()) {
        EXPECT_EQ(occurrences(run.err, c.accessLine), 1u) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, RestoreFaults, testing::ValuesIn(kRestoreCases),
                         [](const testing::TestParamInfo<RestoreCase>& info) {
                             return std::string(info.param.name);
                         });

#endif

}  // namespace
