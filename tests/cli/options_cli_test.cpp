// The refused command lines, run through the program itself: the same output, exit 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "option_cases.h"

namespace {

// Registered once the build has the program: a missing program then fails with its reason.
#ifdef ZOR_SIM_BIN
struct ProgramRun {
    int status = -1;
    std::string out;
};

ProgramRun runProgram(const std::vector<std::string>& args) {
    ProgramRun run;
    int pipefd[2];
    if (::pipe(pipefd) != 0)
        return run;
    std::vector<std::string> words = {ZOR_SIM_BIN};
    words.insert(words.end(), args.begin(), args.end());
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back(&w[0]);
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0)
        run.out.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ProgramOptions, RefusedCommandLines) {
    ASSERT_EQ(::access(ZOR_SIM_BIN, X_OK), 0) << "zor-sim is not built: " << ZOR_SIM_BIN;
    ASSERT_EQ(::getuid(), 0u) << "the program runs as root only: run the tests as root";
    for (const auto& c : refusedCases()) {
        SCOPED_TRACE(c.name);
        ProgramRun run = runProgram(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
    }
}
#endif

}  // namespace
