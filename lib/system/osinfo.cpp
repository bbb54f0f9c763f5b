#include "osinfo.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <utility>

OSInfo::OSInfo() : runner(&OSInfo::runShell) {}

OSInfo::OSInfo(CommandRunner commandRunner) : runner(std::move(commandRunner)) {}

bool OSInfo::runShell(const std::string& command, std::string* line) {
    FILE* pipe = popen(command.c_str(), "re");
    if (!pipe) return false;
    char buffer[128];
    const bool got = fgets(buffer, sizeof buffer, pipe) != nullptr;
    pclose(pipe);
    if (!got) return false;
    size_t n = strlen(buffer);
    // Only the newline goes: a line cut at the buffer's size keeps all its characters.
    if (n && buffer[n - 1] == '\n') --n;
    line->assign(buffer, n);
    return true;
}

void OSInfo::firstLine(const char* command, std::string* target) {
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
