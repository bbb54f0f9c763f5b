#pragma once
// Whether processes are still there, as /proc shows them: a process is gone once it has
// ended, even while its parent has not collected it yet.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

inline bool alive(pid_t pid) {
    const char state = stateOf(pid);
    return state != '?' && state != 'Z';
}

// Waits up to `limitMs` for every process to be gone: those still alive then.
inline std::vector<pid_t> aliveAfter(const std::vector<pid_t>& pids, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::vector<pid_t> left = pids;
    for (;;) {
        std::vector<pid_t> still;
        for (pid_t pid : left)
            if (alive(pid)) still.push_back(pid);
        left = still;
        if (left.empty() || std::chrono::steady_clock::now() >= end) return left;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
