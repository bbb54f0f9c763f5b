#pragma once
// Process handles (pidfds) for processes that need not be this process's children: a handle
// cannot reach a process that took over a reused process id.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <vector>

inline int openPidfd(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }

// True when every process is gone within `ms` milliseconds.
inline bool allGoneWithin(const std::vector<int>& pidfds, int ms) {
    std::vector<pollfd> fds;
    for (int fd : pidfds) fds.push_back({fd, POLLIN, 0});
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!fds.empty()) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left < 0 || poll(fds.data(), fds.size(), int(left)) < 0) return false;
        for (size_t i = fds.size(); i-- > 0;)
            if (fds[i].revents) fds.erase(fds.begin() + long(i));
    }
    return true;
}

// Kills the process behind the handle, whatever it is doing, and closes the handle.
inline void killAndClose(int pidfd) {
    syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    close(pidfd);
}
