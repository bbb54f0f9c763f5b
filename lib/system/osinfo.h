#pragma once
// Facts about the operating system, the host and the BIOS, collected once at start-up
// for the inventory report.
#include <chrono>
#include <functional>
#include <string>

#include "shell_command.h"
#include "stop_check.h"

// How long the host-fact commands together may hold start-up, counted from the first one: a
// command still running then is ended and those after it are not started.
constexpr std::chrono::milliseconds kHostFactsBound{5000};

class OSInfo {
public:
    // Runs one shell command; true with its first output line (without the newline)
    // when the command started and printed a line.
    using CommandRunner = std::function<bool(const std::string& command, std::string* line)>;
    // Runs one shell command as ShellCommand::read does, given up on at the deadline.
    using BoundRunner = std::function<ShellCommand::End(const std::string& command, std::string* line,
                                                        ShellCommand::Deadline deadline)>;

    // An empty runner means the program's: each command through the shell, ended by the
    // stop (ShellCommand), all of them within kHostFactsBound. The stop, when given, is
    // looked at before every command while detectInfo runs: once it is asked for, the
    // commands left are not run and their facts stay empty.
    explicit OSInfo(CommandRunner runner = {}, const StopCheck* stop = nullptr);
    // The same with the bound chosen, the runner handed each command's deadline (empty: the
    // shell's, through ShellCommand::read).
    OSInfo(BoundRunner runner, const StopCheck* stop, std::chrono::milliseconds bound);

    // Runs the commands one after another. A fact whose command gave no line, or did not end
    // by the deadline, or was not run, is unknown: empty.
    void detectInfo();

    // One line naming the command the bound gave up on, for standard error; empty when the
    // commands ended within it.
    std::string giveUpNotice() const;

    std::string os() const { return osText; }
    std::string hostname() const { return hostnameText; }
    std::string sysname() const { return sysnameText; }
    std::string kernel() const { return kernelText; }
    std::string kernelVer() const { return kernelVerText; }
    std::string kernelDate() const { return kernelDateText; }
    std::string hostip() const { return hostipText; }
    std::string biosVendor() const { return biosVendorText; }
    std::string biosVersion() const { return biosVersionText; }
    std::string biosDate() const { return biosDateText; }

private:
    // Runs the command into `target` (cleared when it gives no line); the first command sets
    // the deadline, and one that is not done by it is given up on.
    void readFact(const char* command, std::string* target);

    BoundRunner runner;
    const StopCheck* stop;
    std::chrono::milliseconds bound;
    ShellCommand::Deadline deadline = ShellCommand::Deadline::max();  // set by the first command
    std::string gaveUpOn;    // the command the bound gave up on; empty: none
    size_t notRunAfter = 0;  // the commands after it, not started
    std::string distributionText;
    std::string versionText;
    std::string osText;
    std::string hostnameText;
    std::string sysnameText;
    std::string kernelText;
    std::string kernelVerText;
    std::string kernelDateText;
    std::string hostipText;
    std::string biosVendorText;
    std::string biosVersionText;
    std::string biosDateText;
};
