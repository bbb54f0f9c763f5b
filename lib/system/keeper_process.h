#pragma once
// The keeper of one host-fact command: a small process the program forks, which starts the
// command and is the subreaper of all the command starts. What leaves the command's process
// group (a session of its own, say) comes to the keeper once its parent ends, never to the
// program, so the keeper can end it all without touching a process the program has or takes
// over otherwise (as a container's process 1, say).
//
// The keeper ends the command's group and everything it took in, collects them and exits,
// when the command ends, when the program asks for it (its end of the control socket shut),
// or when the program is gone, however it ended. Until then it waits on handles and never
// signals anything.
//
// It runs from the program's fork to its exit with only system calls: the program may have
// had other threads, holding locks, when it forked.
#include <sys/types.h>

struct KeeperPlan {
    const char* shell;  // the shell's path
    char* const* argv;  // the shell's arguments, made before the fork
    char* const* envp;  // its environment
    int out;            // where the command's standard output goes
    int control;        // the keeper's end of the socket to the program
    pid_t program;      // the program's id: the keeper's parent
    int sweepMs;        // how long what the keeper ends may take to be gone
};

// The control socket carries one byte, from the keeper, once the command has ended (or could
// not start).
constexpr char kCommandEnded = 'e';

[[noreturn]] void keepCommand(const KeeperPlan& plan);
