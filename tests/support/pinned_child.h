#pragma once
// A child process pinned to one real processor that cannot outlive the test that forked it:
// the guard kills it with signal 9 and reaps it when it goes, whatever the test found, and
// the child asks for signal 9 when the thread that forked it ends (a test killed by a timeout
// takes it along). Like the tool's own loads it runs none of the parent's signal handlers:
// the stop signals are back at their defaults and nothing is blocked when its body starts.
// Shared by the load tests and bench/. Header only.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "stop_signals.h"

class PinnedChild {
public:
    // Forks a child that pins itself to processor cpu and then calls body(), which is meant
    // never to return (the child ends when it does). Returns once the child is pinned or gone.
    template <class Body>
    PinnedChild(int cpu, Body body) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        // No handler of the test may run in the child before it has reset them.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            prepare(parent, cpu, ready[1]);
            body();
            _exit(0);
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        ::close(ready[1]);
        char byte = 0;
        ssize_t n;
        while ((n = read(ready[0], &byte, 1)) < 0 && errno == EINTR) {
        }
        m_pinned = n == 1;
        ::close(ready[0]);
    }
    ~PinnedChild() { finish(); }
    PinnedChild(const PinnedChild&) = delete;
    PinnedChild& operator=(const PinnedChild&) = delete;

    // The child's process id, -1 when none could be forked.
    pid_t pid() const { return m_pid; }
    // True when the child runs its body on its processor (false when the fork or the pinning failed).
    bool pinned() const { return m_pinned; }
    // Kills the child (once) and returns its wait status.
    int finish() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            while (waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        return m_status;
    }

private:
    // In the child, before its body; only calls that are safe after a fork in a process with
    // threads. Tells the parent through `ready` that it is pinned, or ends.
    static void prepare(pid_t parent, int cpu, int ready) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(1);  // the parent is already gone: the death signal would never come
        StopSignals::defaultsInChild();
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(1);
        const char byte = 1;
        if (write(ready, &byte, 1) != 1) _exit(1);
        ::close(ready);
    }

    pid_t m_pid = -1;
    bool m_pinned = false;
    int m_status = 0;
};

// A body that keeps its processor busy until the child is killed.
[[noreturn]] inline void spinForever() {
    for (;;) asm volatile("" ::: "memory");
}
