#pragma once
// Runs one command synchronously and keeps its standard output as line chunks.
#include <string>
#include <vector>

namespace FpgaZOR {

class SysCommand {
public:
    // A command line for the shell (/bin/sh -c), for a command that needs one (a glob).
    explicit SysCommand(std::string command);
    // A program started from its absolute path with these arguments, no shell between;
    // its standard error is thrown away when discardErrors.
    SysCommand(std::vector<std::string> arguments, bool discardErrors);
    // The raw wait status of the command (0 on success), or a negative runner code.
    int ExecuteSync();
    const std::vector<std::string>& GetResult() const { return result; }

private:
    std::string command;  // as shown; empty runs nothing
    // Chunks of at most 4095 characters, each keeping its newline; a second run appends.
    std::vector<std::string> result;
    std::string program;                 // absolute path
    std::vector<std::string> arguments;  // argument vector, its name first
    bool discardErrors = false;
};

}  // namespace FpgaZOR
