#pragma once
// Whether processes are still there, as /proc shows them: a process is gone once it has
// ended, even while its parent has not collected it yet.
#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "wait_until.h"

// The scheduler state of a process: 'R' while it runs or waits only for a processor, 'Z' once
// it has ended and waits to be collected, '?' when there is no such process.
inline char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// The parent's process id; -1 when there is no such process.
inline pid_t parentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 4 < line.size() ? pid_t(std::atoi(line.c_str() + close + 4))
                                                                 : -1;
}

// The process's children, those of every thread of it.
inline std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> kids;
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(taskDir.c_str());
    if (!dir) return kids;
    while (struct dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(taskDir + "/" + e->d_name + "/children");
        pid_t kid;
        while (in >> kid) kids.push_back(kid);
    }
    ::closedir(dir);
    return kids;
}

// Processor time the process has had, in nanoseconds; 0 once it is gone.
inline uint64_t ranNanos(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    uint64_t nanos = 0;
    in >> nanos;
    return nanos;
}

// The process ids a test's command wrote to a file, separated by blanks or lines.
inline std::vector<pid_t> pidsIn(const std::string& file) {
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
}

inline bool alive(pid_t pid) {
    const char state = stateOf(pid);
    return state != '?' && state != 'Z';
}

// Waits, with a bound, for every process to be gone: those still alive then.
inline std::vector<pid_t> aliveAfter(const std::vector<pid_t>& pids,
                                     std::chrono::milliseconds bound = kStateWait) {
    std::vector<pid_t> left = pids;
    waitUntil(
        [&] {
            std::vector<pid_t> still;
            for (pid_t pid : left)
                if (alive(pid)) still.push_back(pid);
            left = still;
            return left.empty();
        },
        bound);
    return left;
}
