#include "osinfo.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

extern char** environ;

OSInfo::OSInfo() : runner(&OSInfo::runShell) {}

OSInfo::OSInfo(CommandRunner commandRunner) : runner(std::move(commandRunner)) {}

// The command's standard output comes through a pipe; its standard error, and the shell's
// own "not found" for a command the machine lacks, go nowhere: a host fact that cannot be
// had is only left empty.
bool OSInfo::runShell(const std::string& command, std::string* line) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string shell = "sh", option = "-c", text = command;
    char* argv[] = {&shell[0], &option[0], &text[0], nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return false;
    }
    char buffer[128];
    bool got = false;
    if (FILE* pipe = fdopen(fds[0], "r")) {
        got = fgets(buffer, sizeof buffer, pipe) != nullptr;
        fclose(pipe);
    } else {
        ::close(fds[0]);
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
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
