// The MSR driver loading step of the real build, run against scripts standing for the
// module loader and a fixture file standing for the driver's device file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "capture.h"
#include "fixture_root.h"
#include "linux/module_loader.h"
#include "wait_until.h"

namespace {

class ModuleLoaderTest : public testing::Test {
protected:
    // A loader script; it sees its arguments, its environment and the device path.
    std::string script(const std::string& name, const std::string& body) {
        root.text(name, "#!/bin/sh\n" + body + "\n");
        chmod(root.at(name).c_str(), 0700);
        return root.at(name);
    }
    std::string read(const std::string& rel) {
        std::ifstream in(root.at(rel));
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    ModuleLoader::Result run(const std::string& loader, int waitMs = int(kStateWait.count())) {
        std::string path = loader;
        std::string module = "msr";
        char* args[] = {&path[0], &module[0], nullptr};
        return ModuleLoader::ensure(root.at("dev/cpu/0/msr").c_str(), args, waitMs);
    }

    FixtureRoot root;
};

TEST_F(ModuleLoaderTest, PresentDriverStartsNothing) {
    root.file("dev/cpu/0/msr", 8);
    std::string loader = script("loader", "touch " + root.at("ran"));
    EXPECT_EQ(run(loader), ModuleLoader::Result::Present);
    EXPECT_FALSE(std::ifstream(root.at("ran")).good());
}

// The first run after boot must find the driver's files when the model is built.
TEST_F(ModuleLoaderTest, WaitsForTheLoaderWithItsArgumentsAndAnEmptyEnvironment) {
    setenv("ZOR_LOADER_PROBE", "inherited", 1);
    std::string loader =
        script("loader", "sleep 0.3\necho \"$0 $# $1\" > " + root.at("args") + "\nenv > " + root.at("env") +
                             "\nmkdir -p " + root.at("dev/cpu/0") + " && touch " + root.at("dev/cpu/0/msr"));
    EXPECT_EQ(run(loader), ModuleLoader::Result::Ran);
    unsetenv("ZOR_LOADER_PROBE");
    EXPECT_TRUE(std::ifstream(root.at("dev/cpu/0/msr")).good());
    EXPECT_EQ(read("args"), loader + " 1 msr\n");
    EXPECT_FALSE(Contains(read("env"), "ZOR_LOADER_PROBE"));
}

TEST_F(ModuleLoaderTest, LoaderThatCannotStartReportsOnceAndLeavesParentBuffersAlone) {
    testing::internal::CaptureStdout();
    printf("pending;");  // in the parent's buffer at the fork: must appear once
    EXPECT_EQ(run(root.at("no-such-loader")), ModuleLoader::Result::Ran);
    std::string out = capturedStdout();
    EXPECT_EQ(out, "pending;Error loading msr.\n");
}

// The loader left running past the bound is this process's child: the test ends it, or it
// would hold the test's output open for its whole sleep.
struct LeftChild {
    std::string pidFile;
    ~LeftChild() {
        pid_t pid = 0;
        waitUntil([&] { return bool(std::ifstream(pidFile) >> pid); });
        if (pid > 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
};

// The loader sleeps far longer than a loaded machine can hold the wait up past its bound.
TEST_F(ModuleLoaderTest, WaitIsBounded) {
    LeftChild left{root.at("pid")};
    std::string loader = script("loader", "echo $$ > " + left.pidFile + "\nexec sleep 60");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run(loader, 200), ModuleLoader::Result::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - start, kStateWait);
}

}  // namespace
