#pragma once
// Facts about the operating system, the host and the BIOS, collected once at start-up
// for the inventory report.
#include <functional>
#include <string>

#include "stop_check.h"

class OSInfo {
public:
    // Runs one shell command; true with its first output line (without the newline)
    // when the command started and printed a line.
    using CommandRunner = std::function<bool(const std::string& command, std::string* line)>;

    // An empty runner means the program's: each command through the shell, ended by the
    // stop (ShellCommand). The stop, when given, is looked at before every command while
    // detectInfo runs: once it is asked for, the commands left are not run and their facts
    // stay empty.
    explicit OSInfo(CommandRunner runner = {}, const StopCheck* stop = nullptr);

    void detectInfo();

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
    void firstLine(const char* command, std::string* target);

    CommandRunner runner;
    const StopCheck* stop;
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
