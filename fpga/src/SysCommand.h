#pragma once
// Runs one shell command synchronously and keeps its standard output as line chunks.
#include <string>
#include <vector>

namespace FpgaZOR {

class SysCommand {
public:
    explicit SysCommand(std::string command);
    // The raw wait status of the shell (0 on success), or a negative runner code.
    int ExecuteSync();
    const std::vector<std::string>& GetResult() const { return result; }

private:
    std::string command;
    // Chunks of at most 4095 characters, each keeping its newline; a second run appends.
    std::vector<std::string> result;
};

}  // namespace FpgaZOR
