// The real machine's hold: one holder at a time, named to whoever is refused, gone with its
// holder however it ends (its forked loads do not keep it), and never taken through
// something planted at the lock file's path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <functional>
#include <string>

#include "fixture_root.h"
#include "linux/server_lock_file.h"
#include "planted_terminal.h"
#include "server_holder.h"

namespace {

// Tries the hold in a child of its own, so that this test process never keeps one.
ServerHold tryHold(const std::string& path) {
    int answer[2];
    if (::pipe(answer) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const ServerHold hold = holdServerLockFile(path);
        const int words[2] = {int(hold.outcome), int(hold.holder)};
        ::_exit(::write(answer[1], words, sizeof words) == ssize_t(sizeof words) ? 0 : 1);
    }
    ::close(answer[1]);
    int words[2] = {int(ServerHold::Outcome::Failed), 0};
    const bool read = ::read(answer[0], words, sizeof words) == ssize_t(sizeof words);
    ::close(answer[0]);
    ::waitpid(pid, nullptr, 0);
    ServerHold hold;
    if (!read) return hold;
    hold.outcome = ServerHold::Outcome(words[0]);
    hold.holder = words[1];
    return hold;
}

TEST(ServerLockFile, OneHolderAtATimeNamedToTheRefusedAndGoneWithItsHolder) {
    FixtureRoot dir;
    const std::string path = dir / "zor.lock";
    ServerHolder first(path, false);
    ASSERT_TRUE(first.held());
    const ServerHold refused = tryHold(path);
    EXPECT_EQ(refused.outcome, ServerHold::Outcome::Busy);
    EXPECT_EQ(refused.holder, first.pid());
    EXPECT_EQ(serverHoldRefusal(refused), "Error: this server is held by another run (process " +
                                              std::to_string(first.pid()) + "); nothing was changed.");
    first.end();
    EXPECT_EQ(tryHold(path).outcome, ServerHold::Outcome::Held) << "a killed holder left its hold behind";
}

TEST(ServerLockFile, LoadsOfAKilledHolderDoNotKeepItsHold) {
    FixtureRoot dir;
    const std::string path = dir / "zor.lock";
    ServerHolder run(path, true);
    ASSERT_TRUE(run.held());
    run.end();
    ASSERT_TRUE(run.loadAlive());
    EXPECT_EQ(tryHold(path).outcome, ServerHold::Outcome::Held);
}

TEST(ServerLockFile, WhatIsPlantedAtThePathIsRefusedNeverFollowedOrWaitedOn) {
    FixtureRoot dir;
    const std::string target = dir.text("target", "kept");
    struct Planted {
        const char* name;
        std::function<void(const std::string&)> plant;
    };
    const Planted planted[] = {
        {"link", [&](const std::string& p) { ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0); }},
        {"fifo", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"directory", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
        {"missing directory", [](const std::string&) {}},
    };
    for (const Planted& p : planted) {
        SCOPED_TRACE(p.name);
        const std::string path =
            dir / (std::string(p.name) == "missing directory" ? "none/zor.lock" : p.name);
        p.plant(path);
        const ServerHold hold = holdServerLockFile(path);
        EXPECT_EQ(hold.outcome, ServerHold::Outcome::Failed);
        EXPECT_NE(hold.error.find(path), std::string::npos) << hold.error;
        EXPECT_EQ(serverHoldRefusal(hold).rfind("Error: this server cannot be held for the run (", 0), 0u);
    }
    EXPECT_EQ(dir.read("target"), "kept");
}

// A terminal at the lock file's path: the path is refused, and the terminal never becomes
// the run's.
TEST(ServerLockFile, TerminalPlantedAtThePathNeverBecomesTheRunsTerminal) {
    FixtureRoot dir;
    const std::string path = dir.file("zor.lock", 0);  // where the terminal is bound
    const PlantedTerminal outcome = openWithTerminalAt(path, [&] {
        const ServerHold hold = holdServerLockFile(path);
        return hold.outcome == ServerHold::Outcome::Failed && hold.error == path + " is not a regular file";
    });
    EXPECT_EQ(outcome, PlantedTerminal::Refused) << plantedTerminalText(outcome);
}

}  // namespace
