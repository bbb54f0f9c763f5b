#pragma once
// The keeper of one host-fact command: a small process the program clones, which starts the
// command as the first process of a process id namespace of its own, so that every process the
// command starts, however deep, ends when that first process does. The first process dies with
// the keeper (a death signal), so a keeper killed, or given up on and killed by the program,
// takes the command along.
//
// Where the system refuses the namespace (a container without the right), the keeper is the
// subreaper of all the command starts instead: what leaves the command's process group (a
// session of its own, say) comes to the keeper once its parent ends, never to the program, and
// the keeper sweeps it while /proc is its own namespace's. A keeper killed there leaves what the
// command started running.
//
// The keeper ends the command's group and everything it took in, collects them and exits,
// when the command ends, when the program asks for it (its end of the control socket shut),
// or when the program is gone, however it ended. Until then it waits on handles and never
// signals anything. Nothing the program has or comes to have as its child is ever touched.
//
// It is cloned without the program's fork handlers and runs from the clone to its exit with
// only system calls: the program may have had other threads, holding locks, when it cloned.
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
