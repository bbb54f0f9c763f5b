#pragma once
// What the shell command runner's tests look at after a command: whether a process it started
// was left for us to collect, and this process's open descriptors.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cstddef>
#include <vector>

#include "process_state.h"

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

// However the command ended, nothing it started is left: no process running or waiting to be
// collected, and no descriptor open beyond the `descriptors` there were before it; nor does this
// process take over orphans any longer (the subreaper of what the command started).
inline void expectNothingLeft(const std::vector<pid_t>& started, size_t descriptors) {
    for (pid_t pid : started) EXPECT_FALSE(uncollected(pid)) << pid << " was left uncollected";
    EXPECT_EQ(aliveAfter(started), std::vector<pid_t>{}) << "left running";
    EXPECT_EQ(openDescriptors(), descriptors);
    int subreaper = -1;
    ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
    EXPECT_EQ(subreaper, 0) << "still the subreaper";
}
