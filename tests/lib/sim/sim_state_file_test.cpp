#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fixture_root.h"
#include "sim/sim_profile_catalogue.h"
#include "sim/sim_server.h"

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

}  // namespace
