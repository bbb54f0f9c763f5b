#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "fixture_root.h"
#include "planted_terminal.h"
#include "private_disk.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_robust_mutex.h"
#include "sim/sim_server.h"
#include "state_lock_holder.h"
#include "stop_check_fake.h"
#include "wait_until.h"

namespace {

// A named state file in a scratch directory.
class StateFileTest : public testing::Test {
protected:
    void SetUp() override {
        path = scratch.file("state", 0);
        simBuiltinProfile("default", simMachineCpus(), &profile);
        options.populate = false;
        options.identity = SimServer::identityOf(profile, "default");
    }

    // Runs body in a child that then kills itself; returns the signal it died of.
    template <class Body>
    int inKilledChild(Body body) {
        pid_t pid = fork();
        if (pid == 0) {
            body();
            raise(SIGKILL);
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }

    FixtureRoot scratch;
    std::string path;
    SimProfile profile;
    SimServer::Options options;
};

TEST_F(StateFileTest, KilledRunLeavesItsChangesBehind) {
    ASSERT_EQ(inKilledChild([&] {
                  SimServer server(profile, path, options);
                  server.defineMsr(0x1A0, SimRegisterDef(SimScope::Package, 0x850089));
                  server.writeMsr(0, 0x1A0, 0x4000850089ull);  // e.g. turbo switched off
                  uint64_t v;
                  server.readMsr(0, 0xDEAD, &v);
              }),
              SIGKILL);
    SimServer after(profile, path, options);
    after.defineMsr(0x1A0, SimRegisterDef(SimScope::Package, 0x850089));
    uint64_t v = 0;
    ASSERT_EQ(after.readMsr(0, 0x1A0, &v), SimStatus::Ok);
    EXPECT_EQ(v, 0x4000850089ull);
    ASSERT_EQ(after.state().undefined().size(), 1u);
    EXPECT_EQ(after.state().undefined()[0].address, 0xDEADu);

#ifdef ZOR_SIM_STATE_BIN
    // The reader shows the same from outside.
    std::string command = std::string(ZOR_SIM_STATE_BIN) + " " + path + " msr:0x1a0@0";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_STREQ(line, "msr 0x1a0 cpu 0: 0x0000004000850089\n");
#endif
}

TEST_F(StateFileTest, LockOfAKilledHolderIsTakenOver) {
    SimServer server(profile, path, options);
    // The child dies holding the lock: its destructor never runs.
    ASSERT_EQ(inKilledChild([&] {
                  SimStateFile::Lock held(server.state());
                  raise(SIGKILL);
              }),
              SIGKILL);
    alarm(30);  // a wedged lock fails the test instead of hanging it
    EXPECT_TRUE(server.state().store(1, 0, 0x10, 42));
    uint64_t v = 0;
    EXPECT_TRUE(server.state().lookup(1, 0, 0x10, &v));
    EXPECT_EQ(v, 42u);
    alarm(0);
}

TEST_F(StateFileTest, ConcurrentProcessesDoNotCorruptTheFile) {
    SimServer server(profile, path, options);
    const unsigned children = 4, registers = 3000;
    std::vector<pid_t> pids;
    for (unsigned c = 0; c < children; ++c) {
        pid_t pid = fork();
        if (pid == 0) {
            // Each child inserts its own registers while the others do the same.
            for (unsigned r = 0; r < registers; ++r) server.state().store(1, c, r, uint64_t(c) << 32 | r);
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(server.state().entries().size(), size_t(children) * registers);
    for (unsigned c = 0; c < children; ++c)
        for (unsigned r = 0; r < registers; r += 97) {
            uint64_t v = 0;
            ASSERT_TRUE(server.state().lookup(1, c, r, &v));
            EXPECT_EQ(v, uint64_t(c) << 32 | r);
        }
}

TEST_F(StateFileTest, FileOfAnotherServerIsStartedAfresh) {
    {
        SimServer server(profile, path, options);
        server.state().store(1, 0, 0x10, 1);
    }
    SimProfile other;
    simBuiltinProfile("qrv", simMachineCpus(), &other);
    SimServer::Options otherOptions = options;
    otherOptions.identity = SimServer::identityOf(other, "qrv");
    SimServer::Options attach = otherOptions;
    attach.attachOnly = true;
    EXPECT_FALSE(SimServer(other, path, attach).ready());
    SimServer fresh(other, path, otherOptions);
    ASSERT_TRUE(fresh.ready());
    EXPECT_TRUE(fresh.state().entries().empty());

    // A file that is no state file is never taken over by a reader.
    SimStateFile reader;
    std::string error;
    EXPECT_FALSE(reader.open("/etc/hostname", "", SimStateFile::Mode::AttachOnly, &error));
}

// A file that is not a state file is refused with a message and left as it was, whoever
// opens it; an empty file is laid out.
TEST_F(StateFileTest, FileThatIsNoStateFileIsRefusedAndLeftAlone) {
    const std::string text = "my notes, not a state file\n";
    const struct {
        std::string content;
        bool attachOnly;
    } cases[] = {{text, false}, {text, true}, {std::string(20000, 'x'), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.size());
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs(c.content.c_str(), f);
        fclose(f);
        SimServer::Options o = options;
        o.attachOnly = c.attachOnly;
        SimServer server(profile, path, o);
        EXPECT_FALSE(server.ready());
        EXPECT_NE(server.error().find("is not a simulated server's state file"), std::string::npos)
            << server.error();
        EXPECT_NE(server.error().find(path), std::string::npos);
        std::ifstream back(path);
        std::string content((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
        EXPECT_EQ(content, c.content);
    }
    truncate(path.c_str(), 0);
    EXPECT_TRUE(SimServer(profile, path, options).ready());
}

// A FIFO or a device at the path is refused, whoever opens it: neither holds a table.
TEST_F(StateFileTest, PathThatIsNoRegularFileIsRefused) {
    const std::string fifo = scratch / "fifo", device = scratch / "null";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/null", device.c_str()), 0);
    for (const std::string& at : {fifo, device})
        for (bool attachOnly : {false, true}) {
            SCOPED_TRACE(at + (attachOnly ? ", read" : ""));
            SimServer::Options o = options;
            o.attachOnly = attachOnly;
            SimServer server(profile, at, o);
            EXPECT_FALSE(server.ready());
            EXPECT_EQ(server.error(), "'" + at + "' is not a regular file; not used");
        }
}

// A terminal there is refused as well, and never becomes the run's terminal.
TEST_F(StateFileTest, TerminalPlantedAtThePathNeverBecomesTheRunsTerminal) {
    const PlantedTerminal outcome = openWithTerminalAt(path, [&] {
        SimServer server(profile, path, options);
        return !server.ready() && server.error() == "'" + path + "' is not a regular file; not used";
    });
    EXPECT_EQ(outcome, PlantedTerminal::Refused) << plantedTerminalText(outcome);
}

// A state file that another process uses is never laid out anew under it: an opener for
// another server is refused while it is in use, and may start it afresh once it is not.
TEST_F(StateFileTest, StateFileInUseIsNeverLaidOutAnew) {
    SimProfile other;
    simBuiltinProfile("qrv", simMachineCpus(), &other);
    SimServer::Options otherOptions = options;
    otherOptions.identity = SimServer::identityOf(other, "qrv");
    {
        SimServer user(profile, path, options);  // another open of the file: another user
        ASSERT_TRUE(user.ready());
        ASSERT_TRUE(user.state().store(1, 0, 0x10, 42));
        SimServer intruder(other, path, otherOptions);
        EXPECT_FALSE(intruder.ready());
        EXPECT_NE(intruder.error().find("in use"), std::string::npos) << intruder.error();
        uint64_t v = 0;
        EXPECT_TRUE(user.state().lookup(1, 0, 0x10, &v));
        EXPECT_EQ(v, 42u);
        // The same server may attach while it is in use.
        SimServer same(profile, path, options);
        ASSERT_TRUE(same.ready());
        EXPECT_TRUE(same.state().lookup(1, 0, 0x10, &v));
    }
    SimServer fresh(other, path, otherOptions);
    ASSERT_TRUE(fresh.ready());
    EXPECT_TRUE(fresh.state().entries().empty());
}

// The header as the file lays it out, written out here on its own: magic, version, capacity,
// the count of undefined accesses, the identity, padding, the table's lock (a pthread mutex:
// the lock word, the recursion count, the owner, the user count, the kind, the spin and
// elision words, the robust list's links), the list of undefined accesses, then zeros.
// clang-format off
constexpr size_t kMagicAt = 0, kVersionAt = 8, kCapacityAt = 12, kCountAt = 16, kIdentityAt = 20,
                 kPaddingAt = 276, kLockAt = 280, kLockCountAt = 284, kOwnerAt = 288, kUsersAt = 292,
                 kKindAt = 296, kSpinsAt = 300, kLinksAt = 304, kListAt = 320, kEntryBytes = 24,
                 kListEnd = kListAt + 256 * kEntryBytes, kHeaderBytes = 16384;
// clang-format on

// A process id that was just in use and is not any more.
pid_t goneProcess() {
    pid_t pid = fork();
    if (pid == 0) _exit(0);
    waitpid(pid, nullptr, 0);
    return pid;
}

// A wait that never ends fails the test instead of hanging it.
class AlarmGuard {
public:
    AlarmGuard() { alarm(60); }
    ~AlarmGuard() { alarm(0); }
};

// The waits' limits, process-wide, for one test.
class WaitLimits {
public:
    explicit WaitLimits(double patience, const StopCheck* stop = nullptr)
        : before(SimStateFile::setPatience(patience)) {
        SimStateFile::watchStop(stop);
    }
    ~WaitLimits() {
        SimStateFile::setPatience(before);
        SimStateFile::watchStop(nullptr);
    }

private:
    double before;
};

// A state file as a run leaves it: a register stored and two undefined accesses recorded.
// Each case opens it with one word of its header overwritten.
class HeaderTrustTest : public StateFileTest {
protected:
    void SetUp() override {
        StateFileTest::SetUp();
        {
            SimServer server(profile, path, options);
            ASSERT_TRUE(server.ready()) << server.error();
            ASSERT_TRUE(server.state().store(1, 0, 0x10, 7));
            uint64_t v = 0;
            server.readMsr(0, 0xDEAD, &v);
            server.writeMsr(0, 0xDEAD, 1);
            ASSERT_EQ(server.state().undefined().size(), 2u);
        }
        pristine = header();
    }

    std::string header() {
        std::string bytes(kHeaderBytes, '\0');
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(pread(fd, &bytes[0], kHeaderBytes, 0), ssize_t(kHeaderBytes));
        close(fd);
        return bytes;
    }

    void writeAt(const std::string& bytes, size_t at) {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), off_t(at)), ssize_t(bytes.size()));
        close(fd);
    }

    struct Outcome {
        std::string refusal;  // empty: opened, and a register stored and read back
        bool leftAlone = true;
    };

    // The pristine header with one word set; whatever the file holds, opening ends.
    Outcome openWith(size_t at, uint32_t value, SimStateFile::Mode mode) {
        return openWith(at, std::string(reinterpret_cast<const char*>(&value), 4), mode);
    }
    Outcome openWith(size_t at, const std::string& bytes, SimStateFile::Mode mode) {
        writeAt(pristine, 0);
        writeAt(bytes, at);
        const std::string before = header();
        SimStateFile file;
        Outcome o;
        if (file.open(path, mode == SimStateFile::Mode::Open ? options.identity : "", mode, &o.refusal)) {
            uint64_t v = 0;
            EXPECT_TRUE(file.store(1, 0, 0x10, 42) && file.lookup(1, 0, 0x10, &v) && v == 42 &&
                        !file.broken());
        } else {
            EXPECT_FALSE(o.refusal.empty());
            o.leftAlone = header() == before;
        }
        return o;
    }

    uint32_t pristineWord(size_t at) const {
        uint32_t w = 0;
        memcpy(&w, pristine.data() + at, 4);
        return w;
    }

    std::string pristine;
};

// The words whose value decides: each one that cannot be trusted is refused with a message
// naming the file and what is wrong, and the file is left as it was; a value the words
// take in use (a lock of a holder the kernel marked dead, the count's entry being written)
// opens and works.
TEST_F(HeaderTrustTest, UntrustedWordsAreRefusedAndTrustedOnesWork) {
    const pid_t gone = goneProcess();
    const std::string goneText = std::to_string(gone);
    const struct {
        size_t at;
        uint32_t value;
        std::string refusal;  // empty: it works
    } cases[] = {
        // clang-format off
        {kMagicAt,                      0xFFFFFFFF, "is not a simulated server's state file"},
        {kVersionAt,                    3,          ""},  // another layout: laid out anew
        {kCapacityAt,                   1024,       "cannot be trusted: its capacity (1024) or size"},
        {kCountAt,                      257,        "cannot be trusted: it counts 257 undefined accesses in a list of 256"},
        {kIdentityAt,                   0x41414141, ""},  // another server's: laid out anew
        {kIdentityAt + 240,             0x41414141, "its identity is followed by stray bytes"},
        {kPaddingAt,                    1,          "the padding before its lock is not zero"},
        {kLockAt,                       0x3FFFFFFF, "its lock is held by thread 1073741823, which cannot exist"},
        {kLockAt,                       uint32_t(gone), "its lock is held by thread " + goneText + ", which no longer exists"},
        {kLockAt,                       uint32_t(getpid()), "its lock is held by this very thread, which has not taken it"},
        {kLockAt,                       0x40000000u | uint32_t(gone), "is marked dead but names a holder"},
        {kLockAt,                       0x80000000, "its lock word 0x80000000 marks waiters but names no holder"},
        {kLockAt,                       0x40000000, ""},  // its holder died: taken over
        {kLockAt,                       0xC0000000, ""},
        {kLockCountAt,                  2,          "its lock holds a recursion count of 2"},
        {kOwnerAt,                      0x7FFFFFFE, "its lock was left unrecoverable"},
        {kOwnerAt,                      0x12345678, "its lock names owner 0x12345678, which is no thread"},
        {kOwnerAt,                      0x7FFFFFFF, ""},  // taken over, not yet made consistent
        {kOwnerAt,                      uint32_t(gone), ""},  // the owner a dead holder left
        {kUsersAt,                      0xFFFFFFFF, ""},
        {kKindAt,                       0,          "its lock is not a robust process-shared mutex"},
        {kSpinsAt,                      1,          "its lock is not a robust process-shared mutex"},
        {kLinksAt,                      0xFFFFFFFF, ""},
        {kListAt,                       7,          "its undefined access 0 names no register the server records"},
        {kListAt + 4,                   5000,       "its undefined access 0 names no register the server records"},
        {kListAt + kEntryBytes + 16,    2,          "its undefined access 1 names no register the server records"},
        {kListAt + kEntryBytes + 20,    1,          "its undefined access 1 names no register the server records"},
        {kListAt + 2 * kEntryBytes,     0xFFFFFFFF, ""},  // a recording cut short at the count
        {kListAt + 3 * kEntryBytes + 8, 1,          "its undefined-access list holds entry 3 beyond its count 2"},
        {kListEnd,                      1,          "the rest of its header is not zero"},
        {kHeaderBytes - 4,              1,          "the rest of its header is not zero"},
        // clang-format on
    };
    AlarmGuard guard;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.at << " = 0x" << std::hex << c.value);
        const Outcome o = openWith(c.at, c.value, SimStateFile::Mode::Open);
        if (c.refusal.empty()) {
            EXPECT_EQ(o.refusal, "");
            continue;
        }
        EXPECT_NE(o.refusal.find("'" + path + "' "), std::string::npos) << o.refusal;
        EXPECT_NE(o.refusal.find(c.refusal), std::string::npos) << o.refusal;
        EXPECT_TRUE(o.leftAlone);
    }
    const Outcome full = openWith(kIdentityAt, std::string(256, 'A'), SimStateFile::Mode::Open);
    EXPECT_NE(full.refusal.find("cannot be trusted: its identity is not terminated"), std::string::npos)
        << full.refusal;
    EXPECT_TRUE(full.leftAlone);
}

// Every word of the header in turn, set to values a damaged or hostile file may hold: zor-sim
// (which opens for its server) and the reader (which attaches to any) either refuse the file
// with a message and leave it alone, or open it and work; none waits for ever.
TEST_F(HeaderTrustTest, EveryHeaderWordEitherWorksOrIsRefused) {
    std::vector<size_t> words;
    for (size_t at = 0; at < kListAt; at += 4) words.push_back(at);
    // The list's entries are alike: the recorded ones, the one at the count, one beyond, the last.
    for (size_t entry : {0, 1, 2, 3, 255})
        for (size_t at = 0; at < kEntryBytes; at += 4) words.push_back(kListAt + entry * kEntryBytes + at);
    for (size_t at : {kListEnd, size_t(10000), kHeaderBytes - 4}) words.push_back(at);
    AlarmGuard guard;
    unsigned refused = 0;
    for (size_t at : words)
        for (uint32_t value : {0xFFFFFFFFu, 0x3FFFFFFFu, 0u, pristineWord(at) ^ 0x5A5A5A5Au})
            for (auto mode : {SimStateFile::Mode::Open, SimStateFile::Mode::AttachOnly}) {
                SCOPED_TRACE(testing::Message() << "offset " << at << " = 0x" << std::hex << value);
                const Outcome o = openWith(at, value, mode);
                EXPECT_TRUE(o.leftAlone) << o.refusal;
                refused += o.refusal.empty() ? 0 : 1;
            }
    EXPECT_GT(refused, words.size());
}

// A server's identity longer than the file holds is refused: cut short, it would match no
// later open, and every run would lay the file out anew.
TEST_F(StateFileTest, IdentityLongerThanTheFileHoldsIsRefused) {
    SimServer::Options o = options;
    o.identity = std::string(300, 'x') + "|8|00050654";
    SimServer server(profile, path, o);
    EXPECT_FALSE(server.ready());
    EXPECT_NE(server.error().find("the server's identity is longer than a state file holds (255 bytes)"),
              std::string::npos)
        << server.error();
    o.identity = std::string(255, 'x');
    EXPECT_TRUE(SimServer(profile, path, o).ready());
}

// What a child process found opening a state file: whether it opened, its error, and the
// signal that ended it, if one did (a bus error: a page of the file had no block).
struct ChildOpen {
    bool ready = false;
    std::string error;
    int signal = 0;
};

ChildOpen openInChild(const SimProfile& profile, const std::string& path, const SimServer::Options& options,
                      const std::string& tmpdir = "") {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!tmpdir.empty()) setenv("TMPDIR", tmpdir.c_str(), 1);
        SimServer server(profile, path, options);
        // A file that opened is used: every page of its table is reachable.
        for (uint64_t r = 0; server.ready() && r < 100000; r += 64) server.state().store(1, 0, r, r);
        const std::string said = server.error();
        _exit(write(out[1], said.data(), said.size()) == ssize_t(said.size()) && server.ready() ? 0 : 1);
    }
    close(out[1]);
    ChildOpen found;
    char buf[512];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;)
        if (n > 0) found.error.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    found.ready = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    found.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return found;
}

// On a full disk a state file is refused with a message and left as it was (a new one empty),
// whoever opens it, instead of a page the disk cannot give ending the process with a bus
// error; once the disk has room, the same file opens and works.
TEST_F(StateFileTest, FileOnAFullDiskIsRefusedAndLeftAsItWas) {
    PrivateDisk disk("16m");
    ASSERT_TRUE(disk.ready()) << "no disk of its own: " << disk.reason();
    const std::string otherVersion = std::string("ZORSIMST") + '\1' + std::string(19999, 'v');
    SimServer::Options reader = options;
    reader.attachOnly = true;
    reader.identity = "";
    const struct {
        const char* name;
        std::string content;  // before the disk fills; "-": no file, "*": a state file with holes
        bool attachOnly;
        bool privateFile;
    } cases[] = {
        {"new file", "-", false, false},
        {"empty file", "", false, false},
        {"private file", "-", false, true},
        {"another version's file", otherVersion, false, false},
        {"state file with holes", "*", false, false},
        {"state file with holes, read", "*", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = disk / "state";
        unlink(path.c_str());
        if (c.content == "*") {
            ASSERT_TRUE(SimServer(profile, path, options).ready());
            // Holes from the middle of the header on, as a sparse copy of the file has.
            int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 8192, 1 << 23), 0);
            close(fd);
        } else if (c.content != "-") {
            writeFile(path, c.content);
        }
        const std::string before = c.privateFile ? "" : readFile(path);
        disk.fill();
        const ChildOpen full = openInChild(profile, c.privateFile ? "" : path,
                                           c.attachOnly ? reader : options, c.privateFile ? disk.path() : "");
        EXPECT_EQ(full.signal, 0);
        EXPECT_FALSE(full.ready);
        const std::string name =
            c.privateFile ? "private state file in '" + disk.path() + "'" : "'" + path + "'";
        EXPECT_EQ(full.error, name + " has no room for its table on its disk: No space left on device");
        EXPECT_TRUE(c.privateFile || readFile(path) == before) << "the file was changed";
        EXPECT_EQ(disk.names(), c.privateFile ? "fill" : "fill state");
        disk.free();
        const ChildOpen freed =
            openInChild(profile, c.privateFile ? "" : path, c.attachOnly ? reader : options,
                        c.privateFile ? disk.path() : "");
        EXPECT_TRUE(freed.ready) << freed.error;
    }
}

// A wait for a lock another process holds, alive, ends with the patience, or half a second
// after the run's stop, with the reason; every access after it fails at once, even once the
// holder lets go.
TEST_F(StateFileTest, WaitForALockAnotherProcessHoldsEnds) {
    AlarmGuard guard;
    { SimServer(profile, path, options); }  // laid out
    FakeStop stop;
    stop.request();
    const struct {
        StateLockHolder::Which which;
        bool stopped;
        const char* ending;
    } cases[] = {
        {StateLockHolder::Which::Table, false, " after 0.2 s"},
        {StateLockHolder::Which::Table, true, ": the run is stopping"},
        {StateLockHolder::Which::File, false, " after 0.2 s"},
        {StateLockHolder::Which::File, true, ": the run is stopping"},
    };
    for (const auto& c : cases) {
        const bool table = c.which == StateLockHolder::Which::Table;
        SCOPED_TRACE(testing::Message() << (table ? "table" : "file") << (c.stopped ? ", stopped" : ""));
        WaitLimits limits(c.stopped ? 20 : 0.2, c.stopped ? &stop : nullptr);
        StateLockHolder holder(path, c.which);
        ASSERT_TRUE(holder.take());
        SimServer server(profile, path, options);
        const std::string what = table ? "its lock (held by thread " + std::to_string(holder.pid()) + ")"
                                       : "its file lock (held alone by another process)";
        const std::string reason = "gave up waiting for " + what + c.ending;
        if (!table) {
            EXPECT_FALSE(server.ready());
            EXPECT_EQ(server.error(), "'" + path + "' " + reason);
            continue;
        }
        ASSERT_TRUE(server.ready()) << server.error();
        server.defineMsr(0x1A0, SimRegisterDef(SimScope::Package, 0x850089));
        uint64_t v = 0;
        EXPECT_EQ(server.readMsr(0, 0x1A0, &v), SimStatus::Fault);
        EXPECT_EQ(server.state().failure(), "state file '" + path + "': " + reason);
        ASSERT_TRUE(holder.release());
        EXPECT_EQ(server.writeMsr(0, 0x1A0, 0), SimStatus::Fault);
        EXPECT_FALSE(server.state().lookup(1, 0, 0x10, &v));
    }
}

// An access during which the wait gives up fails, though its hook made a value of the
// stored ones it could not reach.
TEST_F(StateFileTest, AccessDuringWhichTheWaitGivesUpFails) {
    AlarmGuard guard;
    SimServer server(profile, path, options);
    StateLockHolder holder(path, StateLockHolder::Which::Table);
    WaitLimits limits(0.2);
    server.defineMsr(0x1A1, SimRegisterDef(SimScope::Package, 5));
    SimRegisterDef hooked(SimScope::Package, 7);
    hooked.onRead = [&holder](SimServer& s, const SimRegRef& ref, uint64_t* value) {
        EXPECT_TRUE(holder.take());  // between the register's own fetch and the hook's look
        *value = s.peekMsr(ref.cpu, 0x1A1);
        return true;
    };
    server.defineMsr(0x1A0, hooked);
    uint64_t v = 0;
    EXPECT_EQ(server.readMsr(0, 0x1A0, &v), SimStatus::Fault);
    ASSERT_FALSE(server.log().entries().empty());
    EXPECT_FALSE(server.log().entries().back().ok);
}

// A waiter takes the lock as soon as its living holder lets go, and gives up at once when the
// lock word comes to name a holder that is gone without the kernel's mark.
TEST_F(StateFileTest, WaiterTakesAReleasedLockAndGivesUpOnOneNobodyCanRelease) {
    AlarmGuard guard;
    SimServer server(profile, path, options);
    StateLockHolder holder(path, StateLockHolder::Which::Table);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    void* page = mmap(nullptr, kHeaderBytes, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(page, MAP_FAILED);
    const auto& lock = *reinterpret_cast<const pthread_mutex_t*>(static_cast<char*>(page) + kLockAt);
    auto storeWhile = [&](const std::function<void()>& meanwhile) {
        EXPECT_TRUE(holder.take());
        bool stored = true;
        std::thread waiter([&] { stored = server.state().store(1, 0, 0x10, 42); });
        EXPECT_TRUE(waitUntil([&] { return SimRobustMutex::waitedOn(lock); }));
        meanwhile();
        waiter.join();
        return stored;
    };
    EXPECT_TRUE(storeWhile([&] { EXPECT_TRUE(holder.release()); }));

    const uint32_t gone = uint32_t(goneProcess()) | 0x80000000u;  // with the waiters' mark
    EXPECT_FALSE(storeWhile([&] { EXPECT_EQ(pwrite(fd, &gone, 4, kLockAt), 4); }));
    EXPECT_NE(server.state().failure().find("its lock is held by thread " +
                                            std::to_string(gone & 0x3FFFFFFF) + ", which no longer exists"),
              std::string::npos)
        << server.state().failure();
    munmap(page, kHeaderBytes);
    close(fd);
}

}  // namespace
