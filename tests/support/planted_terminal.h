#pragma once
// A terminal planted at a path that a run opens, met by a run that has none (a session leader
// started by a service): `opens(path)` runs in a child without a controlling terminal, in a
// mount namespace of its own where a pseudo-terminal is bound at the path (a device node made
// with mknod is no terminal that opens). The terminal must never become the run's, which would
// hand it the terminal's hang-up and keyboard signals.
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

enum class PlantedTerminal {
    Refused,
    BecameItsTerminal,
    NotRefused,
    NoTerminal,
    NoNamespace,
    NoSession,
    Died
};

inline const char* plantedTerminalText(PlantedTerminal outcome) {
    switch (outcome) {
    case PlantedTerminal::Refused: return "refused";
    case PlantedTerminal::BecameItsTerminal: return "the terminal at the path became the run's";
    case PlantedTerminal::NotRefused: return "the terminal at the path was not refused";
    case PlantedTerminal::NoTerminal: return "no pseudo-terminal could be made here";
    case PlantedTerminal::NoNamespace: return "no mount namespace of its own here: needs root";
    case PlantedTerminal::NoSession: return "the child could not start a session without a terminal";
    case PlantedTerminal::Died: return "the child did not end normally";
    }
    return "?";
}

// Whether this process has a controlling terminal.
inline bool hasControllingTerminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// `path` must exist (a regular file the terminal is bound over); `opens` says whether the path
// was refused as it should be.
inline PlantedTerminal openWithTerminalAt(const std::string& path, const std::function<bool()>& opens) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        const bool made = master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0;
        const char* slave = made ? ::ptsname(master) : nullptr;
        if (!slave) ::_exit(int(PlantedTerminal::NoTerminal));
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(slave, path.c_str(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(int(PlantedTerminal::NoNamespace));
        if (::setsid() < 0 || hasControllingTerminal()) ::_exit(int(PlantedTerminal::NoSession));
        const bool refused = opens();
        if (hasControllingTerminal()) ::_exit(int(PlantedTerminal::BecameItsTerminal));
        ::_exit(int(refused ? PlantedTerminal::Refused : PlantedTerminal::NotRefused));
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return PlantedTerminal::Died;
    return PlantedTerminal(WEXITSTATUS(status));
}
