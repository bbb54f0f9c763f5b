#pragma once
// A copy of this process, as fork makes, through the system call itself: none of the program's
// fork handlers runs in it (one may take a lock that another thread holds), so from the clone
// on the copy makes only system calls. `flags` holds the signal its end sends the parent, and
// any namespace flag; with no signal, neither an ignored SIGCHLD nor a handler waiting for any
// child collects it: only waitpid with __WALL does.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

// 0 in the copy, its id in the parent, -1 with errno set.
inline pid_t cloneProcess(unsigned long flags) {
    return pid_t(::syscall(SYS_clone, flags, nullptr, nullptr, nullptr, nullptr));
}
