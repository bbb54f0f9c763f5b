#pragma once
// The real system under the FPGA device layer: commands run as child processes, card nodes
// through open and ioctl.
#include "IFpgaPlatform.h"

namespace FpgaZOR {

class LinuxFpgaPlatform : public IFpgaPlatform {
public:
    int runCommand(const std::string& command, std::vector<std::string>* lines) override;
    int openDevice(const std::string& path) override;
    int request(int fd, unsigned long number, void* payload) override;
    void closeDevice(int fd) override;
};

}  // namespace FpgaZOR
