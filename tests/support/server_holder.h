#pragma once
// A process of the test's own that holds a server's lock file, as a run of the real program
// holds /run/zor.lock. Header only.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "linux/server_lock_file.h"
#include "process_handles.h"

// A process that takes the hold on `path` and keeps it until it is killed; with `load`, it
// first forks a child that inherits its descriptors and outlives it, as a run's loads may.
class ServerHolder {
public:
    ServerHolder(const std::string& path, bool load) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        std::fflush(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            const bool held = holdServerLockFile(path).outcome == ServerHold::Outcome::Held;
            pid_t loadPid = 0;
            if (held && load) {
                loadPid = ::fork();
                if (loadPid == 0) {
                    ::prctl(PR_SET_PDEATHSIG, 0);
                    ::pause();
                    ::_exit(0);
                }
            }
            const pid_t report[2] = {held ? 1 : 0, loadPid};
            if (::write(ready[1], report, sizeof report) != ssize_t(sizeof report)) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        pid_t report[2] = {0, 0};
        m_held = m_pid > 0 && ::read(ready[0], report, sizeof report) == ssize_t(sizeof report) && report[0];
        ::close(ready[0]);
        m_handle = m_pid > 0 ? openPidfd(m_pid) : -1;
        m_load = report[1] > 0 ? openPidfd(report[1]) : -1;
    }
    ~ServerHolder() {
        end();
        if (m_load >= 0) killAndClose(m_load);
    }
    ServerHolder(const ServerHolder&) = delete;
    ServerHolder& operator=(const ServerHolder&) = delete;

    pid_t pid() const { return m_pid; }
    bool held() const { return m_held; }
    bool loadAlive() const { return m_load >= 0 && !allGoneWithin({m_load}, 0); }
    // Killed as a run killed with signal 9, and reaped.
    void end() {
        if (m_handle < 0) return;
        killAndClose(m_handle);
        m_handle = -1;
        ::waitpid(m_pid, nullptr, 0);
    }

private:
    pid_t m_pid = -1;
    bool m_held = false;
    int m_handle = -1;
    int m_load = -1;
};
