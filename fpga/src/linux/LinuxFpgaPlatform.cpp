#include "linux/LinuxFpgaPlatform.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "FpgaCommands.h"
#include "SysCommand.h"

namespace FpgaZOR {

namespace {

// The fixed commands that need no shell start from an absolute path, so no search path
// chooses what runs as root; the node listing keeps the shell for its glob.
struct DirectCommand {
    const char* command;
    std::vector<std::string> arguments;
    bool discardErrors;
};

SysCommand runnerFor(const std::string& command) {
    static const DirectCommand direct[] = {
        {kInsertModule, {"/usr/bin/sudo", "insmod", "cvtfpgadrv64.ko"}, true},
        {kRemoveModule, {"/usr/bin/sudo", "rmmod", "cvtfpgadrv64"}, false},
    };
    for (const DirectCommand& d : direct)
        if (command == d.command) return SysCommand(d.arguments, d.discardErrors);
    return SysCommand(command);
}

}  // namespace

int LinuxFpgaPlatform::runCommand(const std::string& command, std::vector<std::string>* lines) {
    SysCommand runner = runnerFor(command);
    const int status = runner.ExecuteSync();
    const std::vector<std::string>& output = runner.GetResult();
    lines->insert(lines->end(), output.begin(), output.end());
    return status;
}

int LinuxFpgaPlatform::openDevice(const std::string& path) {
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

int LinuxFpgaPlatform::request(int fd, unsigned long number, void* payload) {
    return ::ioctl(fd, number, payload);
}

void LinuxFpgaPlatform::closeDevice(int fd) { ::close(fd); }

}  // namespace FpgaZOR
