// OSInfo: the exact commands, their targets, the first-line reading of the shell runner, and
// the one deadline of all the commands.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "fixture_root.h"
#include "osinfo.h"
#include "shell_command.h"
#include "stop_check_fake.h"
#include "wait_until.h"

namespace {

const char kNameCmd[] = "cat /etc/os-release | grep \"NAME=\" | cut -d '=' -f2 | sed 's/\"//g'";
const char kVersionCmd[] = "cat /etc/os-release | grep \"VERSION\" | cut -d '=' -f2 | sed 's/\"//g'";
const char kHostIpCmd[] = "hostname -I | awk '{ print $1 }'";
const char kKernelVerCmd[] = "uname -r | cut -d '.' -f1-3";
const char kBiosVendorCmd[] = "dmidecode -s bios-vendor";
const char kBiosVersionCmd[] = "dmidecode -s bios-version";
const char kBiosDateCmd[] = "dmidecode -s bios-release-date";

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(OSInfo, RunsTheCommandsInOrderIntoTheirFields) {
    const std::map<std::string, std::string> answers = {
        // clang-format off
        {kNameCmd, "Fedora"},          {kVersionCmd, "30"},           {kHostIpCmd, "10.1.2.3"},
        {kKernelVerCmd, "5.14.0-70"},  {kBiosVendorCmd, "Vendor Co"}, {kBiosVersionCmd, "SE5C620.86B"},
        {kBiosDateCmd, "01/02/2020"},
        // clang-format on
    };
    std::vector<std::string> asked;
    OSInfo info([&](const std::string& cmd, std::string* line) {
        asked.push_back(cmd);
        auto it = answers.find(cmd);
        if (it == answers.end()) return false;
        *line = it->second;
        return true;
    });
    info.detectInfo();
    const std::vector<std::string> order = {kNameCmd,       kVersionCmd,     kHostIpCmd,  kKernelVerCmd,
                                            kBiosVendorCmd, kBiosVersionCmd, kBiosDateCmd};
    EXPECT_EQ(asked, order);
    EXPECT_EQ(info.os(), "Fedora 30");
    EXPECT_EQ(info.hostip(), "10.1.2.3");
    EXPECT_EQ(info.kernelVer(), "5.14.0-70");
    EXPECT_EQ(info.biosVendor(), "Vendor Co");
    EXPECT_EQ(info.biosVersion(), "SE5C620.86B");
    EXPECT_EQ(info.biosDate(), "01/02/2020");

    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(info.hostname(), name.nodename);
    EXPECT_EQ(info.sysname(), name.sysname);
    EXPECT_EQ(info.kernel(), name.release);
    EXPECT_EQ(info.kernelDate(), name.version);
}

TEST(OSInfo, CommandsThatGiveNothingLeaveFieldsEmpty) {
    OSInfo info([](const std::string&, std::string*) { return false; });
    info.detectInfo();
    EXPECT_EQ(info.os(), " ");
    for (const std::string& field :
         {info.hostip(), info.kernelVer(), info.biosVendor(), info.biosVersion(), info.biosDate()})
        EXPECT_EQ(field, "");
    EXPECT_FALSE(info.kernel().empty());  // the system-name query needs no command
}

// The run's stop is looked at before every command: once it is asked for, the commands left
// are not run and their facts stay empty.
TEST(OSInfo, StopLeavesTheCommandsAfterItUnrun) {
    const std::vector<std::string> all = {kNameCmd,       kVersionCmd,     kHostIpCmd,  kKernelVerCmd,
                                          kBiosVendorCmd, kBiosVersionCmd, kBiosDateCmd};
    for (size_t stopAt : {size_t(0), size_t(1), size_t(4), size_t(6)}) {
        SCOPED_TRACE(stopAt);
        FakeStop stop;
        if (stopAt == 0) stop.request();
        std::vector<std::string> asked;
        // The stop comes while command number stopAt runs; that command still answers.
        OSInfo info(
            [&](const std::string& cmd, std::string* line) {
                asked.push_back(cmd);
                if (asked.size() == stopAt) stop.request();
                *line = "answer";
                return true;
            },
            &stop);
        info.detectInfo();
        EXPECT_EQ(asked, std::vector<std::string>(all.begin(), all.begin() + long(stopAt)));
        EXPECT_EQ(info.biosDate(), "");
        EXPECT_EQ(info.biosVendor(), stopAt >= 5 ? "answer" : "");
        EXPECT_EQ(info.giveUpNotice(), "") << "the stop is no giving up";
    }
}

// The commands together have one deadline, set as the first of them starts. A command not done
// by it gives no fact (a line it printed included) and those after it are not run: their facts
// are unknown, never a line from before, and one line names the command given up on. A deadline
// that passes while a command answers leaves that command its fact.
TEST(OSInfo, DeadlineGivesUpOnTheCommandThenAndThoseAfterIt) {
    const std::vector<std::string> all = {kNameCmd,       kVersionCmd,     kHostIpCmd,  kKernelVerCmd,
                                          kBiosVendorCmd, kBiosVersionCmd, kBiosDateCmd};
    const std::chrono::milliseconds bound(300);
    const std::string gaveUp = "Host facts: gave up after 300 ms on \"";
    struct Case {
        const char* name;
        size_t at;     // the command running when the deadline passes
        bool answers;  // whether it is done with its line then; else it is given up on
        std::string notice;
    } cases[] = {
        {"the first runs out of time", 0, false, gaveUp + kNameCmd + "\"; its fact and 6 more are unknown."},
        {"the BIOS vendor runs out of time", 4, false,
         gaveUp + "dmidecode -s bios-vendor\"; its fact and 2 more are unknown."},
        {"the last runs out of time", 6, false,
         gaveUp + "dmidecode -s bios-release-date\"; its fact is unknown."},
        {"passes as the kernel release answers", 3, true,
         gaveUp + "dmidecode -s bios-vendor\"; its fact and 2 more are unknown."},
        {"passes as the last answers", 6, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool first = true;  // a first detection that answers everything, to leave old facts
        std::vector<std::string> asked;
        std::vector<ShellCommand::Deadline> deadlines;
        ShellCommand::Clock::time_point firstAsked{};
        OSInfo info(
            [&](const std::string& cmd, std::string* line, ShellCommand::Deadline deadline) {
                *line = first ? "old" : "answer";
                if (first) return ShellCommand::End::Line;
                if (asked.empty()) firstAsked = ShellCommand::Clock::now();
                asked.push_back(cmd);
                deadlines.push_back(deadline);
                if (asked.size() <= c.at) return ShellCommand::End::Line;
                if (!c.answers) return ShellCommand::End::OutOfTime;
                waitUntil([&] { return ShellCommand::Clock::now() >= deadline; });
                return ShellCommand::End::Line;
            },
            nullptr, bound);
        info.detectInfo();
        first = false;
        const ShellCommand::Clock::time_point before = ShellCommand::Clock::now();
        info.detectInfo();
        EXPECT_EQ(asked, std::vector<std::string>(all.begin(), all.begin() + long(c.at) + 1));
        auto fact = [&](size_t i) { return i < c.at || (i == c.at && c.answers) ? "answer" : ""; };
        EXPECT_EQ(info.os(), std::string(fact(0)) + " " + fact(1));
        EXPECT_EQ(info.hostip(), fact(2));
        EXPECT_EQ(info.kernelVer(), fact(3));
        EXPECT_EQ(info.biosVendor(), fact(4));
        EXPECT_EQ(info.biosVersion(), fact(5));
        EXPECT_EQ(info.biosDate(), fact(6));
        EXPECT_EQ(info.giveUpNotice(), c.notice);
        ASSERT_FALSE(deadlines.empty());
        EXPECT_EQ(deadlines, std::vector<ShellCommand::Deadline>(deadlines.size(), deadlines[0]));
        EXPECT_GE(deadlines[0], before + bound) << "the deadline was not counted from the first command";
        EXPECT_LE(deadlines[0], firstAsked + bound);
    }
}

// The real commands through the shell, with the release file, the kernel release and
// the host commands swapped for fixtures.
TEST(OSInfo, CommandPipelinesOnFixtures) {
    struct Case {
        const char* name;
        std::string release;
        const char* kernelRelease;
        const char* hostCommand;
        std::string os, kernelVer, hostip;
    } cases[] = {
        {"quoted values", "NAME=\"Fedora\"\nVERSION=\"30\"\nID=fedora\nPRETTY_NAME=\"Fedora 30\"\n",
         "5.14.0-70.13.1", "echo 192.0.2.7 198.51.100.1", "Fedora 30", "5.14.0-70", "192.0.2.7"},
        // The first line that matches wins, pretty name and version id included.
        // clang-format off
        {"first match wins", "PRETTY_NAME=\"Some Linux 12\"\nNAME=\"Some\"\nVERSION_ID=\"12\"\nVERSION=\"12 (x)\"\n",
         "6.1.0", "true", "Some Linux 12 12", "6.1.0", ""},
        {"no release lines", "ID=none\n", "4.18.0-305.el8.x86_64", "true", " ", "4.18.0-305", ""},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixtureRoot root;
        root.text("os-release", c.release);
        const std::string releasePath = root.at("os-release");
        OSInfo info([&](const std::string& cmd, std::string* line) {
            std::string real = replaceAll(cmd, "/etc/os-release", releasePath);
            real = replaceAll(real, "uname -r", std::string("echo ") + c.kernelRelease);
            real = replaceAll(real, "hostname -I", c.hostCommand);
            // No BIOS tool on this machine: the fields stay empty, with no message at all.
            real = replaceAll(real, "dmidecode", "zor-no-such-tool");
            return ShellCommand::firstLine(real, line);
        });
        testing::internal::CaptureStderr();
        info.detectInfo();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(info.os(), c.os);
        EXPECT_EQ(info.kernelVer(), c.kernelVer);
        EXPECT_EQ(info.hostip(), c.hostip);
        EXPECT_EQ(info.biosVendor(), "");
        EXPECT_EQ(info.biosDate(), "");
    }
}

}  // namespace
