#pragma once
// Process handles (pidfds) through the system calls themselves: the C library's wrappers are
// not in every version. A handle names one process for good, so a signal through it cannot
// reach another process that got the id later, and it turns readable when the process ends.
#include <sys/syscall.h>
#include <unistd.h>

// -1 with errno set when the system gives none.
inline int pidfdOpen(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }
inline int pidfdSignal(int pidfd, int sig) {
    return int(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}
