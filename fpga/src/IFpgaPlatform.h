#pragma once
// What the FPGA device layer needs from the system: shell commands, the card nodes and
// their requests. The build's door gives the real system or the simulated cards.
#include <memory>
#include <string>
#include <vector>

namespace FpgaZOR {

class IFpgaPlatform {
public:
    virtual ~IFpgaPlatform() = default;
    // Runs one command, appends its output lines to *lines; returns the raw wait status
    // or a negative code of the command runner.
    virtual int runCommand(const std::string& command, std::vector<std::string>* lines) = 0;
    // A descriptor of the node opened read-write, or -1 with errno set.
    virtual int openDevice(const std::string& path) = 0;
    // The request's raw result; errno set when it fails.
    virtual int request(int fd, unsigned long number, void* payload) = 0;
    virtual void closeDevice(int fd) = 0;

    // The build's platform (real system, or the simulated cards).
    static std::shared_ptr<IFpgaPlatform> createInstance();
};

}  // namespace FpgaZOR
