#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SysCommand.h"

using FpgaZOR::SysCommand;

namespace {

struct CommandCase {
    const char* command;
    int status;
    std::vector<std::string> lines;
};

TEST(SysCommand, StatusAndLinesPerCommand) {
    const CommandCase cases[] = {
        {"", 0, {}},
        {"true", 0, {}},
        {"exit 1", 256, {}},
        {"echo partial; exit 3", 768, {"partial\n"}},
        {"printf 'a\\nb\\n'", 0, {"a\n", "b\n"}},
        {"printf 'a\\n\\nb'", 0, {"a\n", "\n", "b"}},
        {"printf '%5000s\\n' '' | tr ' ' x", 0, {std::string(4095, 'x'), std::string(905, 'x') + "\n"}},
    };
    for (const CommandCase& c : cases) {
        SysCommand command(c.command);
        EXPECT_EQ(c.status, command.ExecuteSync()) << c.command;
        EXPECT_EQ(c.lines, command.GetResult()) << c.command;
    }
}

TEST(SysCommand, SecondRunAppendsToFirst) {
    SysCommand command("printf 'one\\ntwo\\n'");
    ASSERT_EQ(0, command.ExecuteSync());
    ASSERT_EQ(0, command.ExecuteSync());
    EXPECT_EQ((std::vector<std::string>{"one\n", "two\n", "one\n", "two\n"}), command.GetResult());
}

TEST(SysCommand, PipeThatCannotBeOpenedGivesMinus73) {
    // Without free descriptors the pipe cannot be made; tried in a child to keep ours.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit none{0, 0};
        setrlimit(RLIMIT_NOFILE, &none);
        SysCommand command("true");
        const int result = command.ExecuteSync();
        _exit(result == -73 && command.GetResult().empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
