#include "osinfo.h"

#include <sys/utsname.h>

#include <utility>

#include "shell_command.h"

OSInfo::OSInfo(CommandRunner commandRunner, const StopCheck* stopCheck)
    : runner(std::move(commandRunner)), stop(stopCheck) {
    if (!runner)
        runner = [stopCheck](const std::string& command, std::string* line) {
            return ShellCommand::firstLine(command, line, stopCheck);
        };
}

void OSInfo::firstLine(const char* command, std::string* target) {
    if (stop && stop->requested()) return;
    std::string line;
    if (runner(command, &line)) *target = line;
}

void OSInfo::detectInfo() {
    struct utsname name;
    if (uname(&name) == 0) {
        hostnameText = name.nodename;
        sysnameText = name.sysname;
        kernelText = name.release;
        kernelDateText = name.version;
    }
    std::string distribution, version;
    firstLine("cat /etc/os-release | grep \"NAME=\" | cut -d '=' -f2 | sed 's/\"//g'", &distribution);
    firstLine("cat /etc/os-release | grep \"VERSION\" | cut -d '=' -f2 | sed 's/\"//g'", &version);
    osText = distribution + " " + version;
    firstLine("hostname -I | awk '{ print $1 }'", &hostipText);
    firstLine("uname -r | cut -d '.' -f1-3", &kernelVerText);
    firstLine("dmidecode -s bios-vendor", &biosVendorText);
    firstLine("dmidecode -s bios-version", &biosVersionText);
    firstLine("dmidecode -s bios-release-date", &biosDateText);
}
