// zor-sim and zor-sim-state on inputs that would crash or hang them, or that they would take
// for something else: a profile that is no regular file, a state file on a full disk, and a
// fault word that cannot be honoured (a number beyond what it names, hardware the server lacks). Each ends at
// once with a message and status 1, and leaves nothing a later run refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "private_disk.h"
#include "program_run.h"
#include "wait_until.h"

namespace {

#if !defined(ZOR_SIM_BIN) || !defined(ZOR_SIM_STATE_BIN)
TEST(SimInputs, ProgramsAreBuilt) { FAIL() << "zor-sim or zor-sim-state is not built"; }
#else

// A run that ends at once, before any load; bounded, should it wait on its input.
ProgramRun startUp(const std::string& program, const std::vector<std::string>& args, const Env& env,
                   const std::string& cwd) {
    ProgramCall call = programCall(program, args, env, cwd);
    call.timeLimitMs = int(kStateWait.count());
    return runProgram(call);
}

// A FIFO would wait for a writer for ever, /dev/zero grow the memory until it runs out.
TEST(SimInputs, ProfileThatIsNoRegularFileIsRefusedAtOnce) {
    FixtureRoot dir;
    const std::string fifo = dir / "fifo.prof", zero = dir / "zero.prof";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", zero.c_str()), 0);
    const struct {
        std::string path;
        const char* kind;
    } cases[] = {{fifo, "a FIFO"}, {zero, "a character device"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const ProgramRun run = startUp(ZOR_SIM_BIN, {"-ct", "5", "-t", "2", "-q"},
                                       {{"ZOR_SIM_PROFILE", c.path}, kQuickClock}, dir.path());
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.termSignal, 0);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "simulated server: profile file '" + c.path + "' is " + c.kind + ", not a regular file\n");
        EXPECT_FALSE(has(run.out, "started")) << run.out;
    }
}

// A fault word zor-sim refuses: it stops before it prints or loads anything, naming the word.
void expectRefusedAtOnce(const FixtureRoot& dir, const std::string& word, Env env) {
    SCOPED_TRACE(word);
    env.push_back({"ZOR_SIM_FAULTS", word});
    env.push_back(kQuickClock);
    const ProgramRun run = startUp(ZOR_SIM_BIN, {"-ct", "5", "-t", "2", "-q"}, env, dir.path());
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.termSignal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "simulated server: bad fault '" + word + "'\n");
    EXPECT_EQ(run.out, "");
}

// A number with a sign, or one that does not fit what it names, was wrapped round: processor
// 0's device removed, a fault on every processor, bus 0x1ff.
TEST(SimInputs, FaultWordThatCannotBeHonouredStopsZorSimAtOnce) {
    FixtureRoot dir;
    for (const char* word : {"msr-device:4294967296", "msr-write:0x1a0@-1/1", "msr-write:0x1a0@+1/1",
                             "msr-write:0x1a0@4294967296/1", "msr-write:-0x1a0", "msr-write:0x1000001a0/1",
                             "pci-write:0:1ff:a.2"})
        expectRefusedAtOnce(dir, word, {});
}

// A word on a processor, package, core or PCI function the server lacks would never fire, and
// the run would pass without its fault: on large (2 packages of 28 cores, 112 processors, PCI
// segment 0 alone) words on processor 112, package 2, core 28 and segments 5, 256 and 65280
// (whose low byte is 0) are refused.
TEST(SimInputs, FaultWordOnHardwareTheServerLacksStopsZorSimAtOnce) {
    FixtureRoot dir;
    const Env large = {{"ZOR_SIM_PROFILE", "large"}};
    for (const char* word :
         {"msr-write:0x1a0@112/1", "msr-read:0x1a2@112", "msr-device:112", "pci-read:5:0:0.0",
          "pci-device:5:0:0.0", "oc-voltage:0@2.0", "oc-voltage:0@0.28", "pci-read:256:0:1f.0",
          "pci-write:65280:0:1f.0/1", "pci-device:512:0:1f.0"})
        expectRefusedAtOnce(dir, word, large);
}

// A run refused for its fault words creates nothing: a state file named but not there stays
// absent, and one there keeps every byte.
TEST(SimInputs, FaultWordRefusedLeavesTheStateFileAsItWas) {
    FixtureRoot dir;
    const std::string kept = dir / "kept.state";
    ASSERT_EQ(runProgram(programCall(ZOR_SIM_BIN, {"-s"}, {{"ZOR_SIM_STATE", kept}, kQuickClock}, dir.path()))
                  .status,
              0);
    const std::string before = readFile(kept);
    for (const char* word : {"msr-read:0x10@100000", "msr-write:-0x1a0", "pci-read:256:0:1f.0"}) {
        for (const std::string& state : {dir / "absent.state", kept}) {
            SCOPED_TRACE(state);
            expectRefusedAtOnce(dir, word, {{"ZOR_SIM_STATE", state}});
        }
        EXPECT_NE(access((dir / "absent.state").c_str(), F_OK), 0) << word << ": a state file was created";
        EXPECT_TRUE(readFile(kept) == before) << word << ": the state file was changed";
    }
}

// A copy of the file that writes only the blocks holding something, as a sparse copy does.
void sparseCopy(const std::string& from, const std::string& to) {
    const std::string bytes = readFile(from);
    const int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (size_t at = 0; at < bytes.size(); at += 4096) {
        const std::string block = bytes.substr(at, 4096);
        if (block.find_first_not_of('\0') == std::string::npos) continue;
        ASSERT_EQ(pwrite(fd, block.data(), block.size(), off_t(at)), ssize_t(block.size()));
    }
    ASSERT_EQ(ftruncate(fd, off_t(bytes.size())), 0);
    close(fd);
}

// On a full disk each program refuses its state file with a message, where a page of it the
// disk cannot give ended it with a bus error; it leaves the file as it was (a new one empty,
// a private one gone), and once the disk has room again the same command works on it.
TEST(SimInputs, StateFileOnAFullDiskIsRefusedAndLaterUsed) {
    FixtureRoot dir;
    PrivateDisk disk("16m");
    ASSERT_TRUE(disk.ready()) << "no disk of its own: " << disk.reason();
    const std::string original = dir / "run.state";
    ASSERT_EQ(
        runProgram(programCall(ZOR_SIM_BIN, {"-s"}, {{"ZOR_SIM_STATE", original}, kQuickClock}, dir.path()))
            .status,
        0);
    const std::string registers = simState(original, {"msr:0x1a0@0"});
    ASSERT_TRUE(has(registers, "msr 0x1a0 cpu 0: ")) << registers;

    const std::string named = disk / "s", empty = disk / "e", copy = disk / "copy";
    const std::string noRoom = " has no room for its table on its disk: No space left on device\n";
    const std::vector<std::string> run = {"-ct", "5", "-t", "2", "-q"};
    const struct {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        Env env;
        std::string file;     // the file it is given, or "" for a private one
        std::string refusal;  // on standard error
        const char* left;     // the names on the disk after it
    } cases[] = {
        {"new named file",
         ZOR_SIM_BIN,
         run,
         {{"ZOR_SIM_STATE", named}},
         named,
         "simulated server: '" + named + "'" + noRoom,
         "fill s"},
        {"empty file",
         ZOR_SIM_BIN,
         run,
         {{"ZOR_SIM_STATE", empty}},
         empty,
         "simulated server: '" + empty + "'" + noRoom,
         "e fill"},
        {"private file",
         ZOR_SIM_BIN,
         run,
         {{"TMPDIR", disk.path()}},
         "",
         "simulated server: private state file in '" + disk.path() + "'" + noRoom,
         "fill"},
        {"sparse copy, read",
         ZOR_SIM_STATE_BIN,
         {copy, "msr:0x1a0@0"},
         {},
         copy,
         "zor-sim-state: '" + copy + "'" + noRoom,
         "copy fill"},
        {"sparse copy, run",
         ZOR_SIM_BIN,
         run,
         {{"ZOR_SIM_STATE", copy}},
         copy,
         "simulated server: '" + copy + "'" + noRoom,
         "copy fill"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        disk.clear();
        if (c.file == empty) writeFile(empty, "");
        if (c.file == copy) sparseCopy(original, copy);
        const std::string before = readFile(c.file);
        disk.fill();
        Env env = c.env;
        env.push_back(kQuickClock);
        const ProgramRun full = startUp(c.program, c.args, env, dir.path());
        EXPECT_FALSE(full.timedOut);
        EXPECT_EQ(full.termSignal, 0);
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, c.refusal);
        EXPECT_FALSE(has(full.out, "started")) << full.out;
        EXPECT_TRUE(readFile(c.file) == before) << "the file was changed";
        EXPECT_EQ(disk.names(), c.left);

        disk.free();
        if (c.program == ZOR_SIM_STATE_BIN) {
            EXPECT_EQ(simState(copy, {"msr:0x1a0@0"}), registers);
            continue;
        }
        const ProgramRun later = startUp(ZOR_SIM_BIN, {"-s"}, env, dir.path());
        EXPECT_EQ(later.status, 0) << later.err;
        if (c.file.empty())
            EXPECT_EQ(disk.names(), "") << "a private file is left";
        else
            EXPECT_TRUE(has(simState(c.file, {"msr:0x1a0@0"}), "msr 0x1a0 cpu 0: "));
    }
}

#endif

}  // namespace
