#pragma once
// Another process that takes one of a simulated server's state-file locks when told to and
// holds it until told to let go: the table's lock (a user of the file stopped between two
// steps of an access), or the file lock alone (an opener laying the file out). It dies with
// the thread that made it and is killed with the guard. Header only.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "sim/sim_state_file.h"
#include "wait_until.h"

class StateLockHolder {
public:
    enum class Which { Table, File };

    StateLockHolder(const std::string& path, Which which) {
        int down[2], up[2];
        if (pipe2(down, O_CLOEXEC) != 0 || pipe2(up, O_CLOEXEC) != 0) return;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(1);
            close(down[1]);
            close(up[0]);
            serve(path, which, down[0], up[1]);
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        m_toChild = down[1];
        m_fromChild = up[0];
    }
    ~StateLockHolder() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_toChild >= 0) close(m_toChild);
        if (m_fromChild >= 0) close(m_fromChild);
    }
    StateLockHolder(const StateLockHolder&) = delete;
    StateLockHolder& operator=(const StateLockHolder&) = delete;

    // The holder's process id: the thread id its lock word names.
    pid_t pid() const { return m_pid; }
    // True once the lock is taken, or let go again.
    bool take() { return command('t'); }
    bool release() { return command('r'); }

private:
    static void serve(const std::string& path, Which which, int in, int out) {
        SimStateFile file;
        std::string error;
        int fd = -1;
        if (which == Which::Table ? !file.open(path, "", SimStateFile::Mode::AttachOnly, &error)
                                  : (fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC)) < 0)
            return;
        std::unique_ptr<SimStateFile::Lock> held;
        for (char c; read(in, &c, 1) == 1;) {
            bool ok = true;
            if (which == Which::Table && c == 't') {
                held.reset(new SimStateFile::Lock(file));
                ok = held->held();
            } else if (which == Which::Table) {
                held.reset();
            } else {
                ok = flock(fd, c == 't' ? LOCK_EX : LOCK_UN) == 0;
            }
            const char answer = ok ? 'k' : 'f';
            if (write(out, &answer, 1) != 1) return;
        }
    }

    bool command(char c) {
        char answer = 0;
        struct pollfd reply = {m_fromChild, POLLIN, 0};
        return m_pid > 0 && write(m_toChild, &c, 1) == 1 && poll(&reply, 1, int(kStateWait.count())) == 1 &&
               read(m_fromChild, &answer, 1) == 1 && answer == 'k';
    }

    pid_t m_pid = -1;
    int m_toChild = -1;
    int m_fromChild = -1;
};
