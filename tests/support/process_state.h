#pragma once
// Whether processes are still there, as /proc shows them: a process is gone once it has
// ended, even while its parent has not collected it yet.
#include <sys/types.h>

#include <chrono>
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
