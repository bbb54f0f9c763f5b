#include "linux/LinuxFpgaPlatform.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "SysCommand.h"

namespace FpgaZOR {

int LinuxFpgaPlatform::runCommand(const std::string& command, std::vector<std::string>* lines) {
    SysCommand runner(command);
    const int status = runner.ExecuteSync();
    const std::vector<std::string>& output = runner.GetResult();
    lines->insert(lines->end(), output.begin(), output.end());
    return status;
}

int LinuxFpgaPlatform::openDevice(const std::string& path) { return ::open(path.c_str(), O_RDWR | O_CLOEXEC); }

int LinuxFpgaPlatform::request(int fd, unsigned long number, void* payload) { return ::ioctl(fd, number, payload); }

void LinuxFpgaPlatform::closeDevice(int fd) { ::close(fd); }

}  // namespace FpgaZOR
