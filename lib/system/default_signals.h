#pragma once
// The signal state a command the program starts begins with, as one run from a shell does:
// every signal at its default action and none blocked. The program blocks its stop signals and
// ignores SIGPIPE, and both outlive exec: a hung command would ignore SIGTERM and Ctrl-C, and
// one writing to a closed pipe would never end of it.
//
// Only system calls: safe in a clone of a program that had other threads, up to the exec.
#include <signal.h>

inline void resetSignalsToDefaults() {
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    // The C library refuses the few it keeps for itself; they are its own to set.
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}
