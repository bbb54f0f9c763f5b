#pragma once
// What the shell command runner's tests look at after a command: whether a process it started
// was left for us to collect, and this process's open descriptors.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstddef>

inline size_t openDescriptors() {
    size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count;
}

// Whether the process is a child of ours that nobody collected.
inline bool uncollected(pid_t pid) {
    siginfo_t info = {};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}
