#pragma once
// The keeper of one host-fact command: a small process the program clones, which starts a
// waiter of its own as the first process of a process id namespace of its own, and the waiter
// starts the command as the namespace's second process. Every process the command starts,
// however deep, ends when the waiter does; the command itself gets every signal as any command
// does (the kernel drops those of default action a namespace's first process gets from inside
// it). The waiter hands the command's end to the keeper as soon as the command ends, then
// exits, and dies with the keeper (a death signal), so a keeper killed, or given up on and
// killed by the program, takes the command along.
//
// Where the system refuses the namespace (a container without the right), the keeper starts
// the command itself and is the subreaper of all the command starts instead: what leaves the
// command's process group (a session of its own, say) comes to the keeper once its parent
// ends, never to the program, and the keeper sweeps it while /proc is its own namespace's. A
// keeper killed there leaves what the command started running.
//
// The keeper ends the waiter (in a namespace) or the command's group and everything it took in
// (beside it), collects them and exits, when the command ends, when the program asks for it
// (its end of the control socket shut), or when the program is gone, however it ended. Until
// then it waits on handles and never signals anything. Nothing the program has or comes to
// have as its child is ever touched.
//
// It is cloned without the program's fork handlers, and it and the waiter run from the clone
// to their exit with only system calls: the program may have had other threads, holding
// locks, when it cloned.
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
// not start); the waiter hands the same byte to the keeper.
constexpr char kCommandEnded = 'e';

[[noreturn]] void keepCommand(const KeeperPlan& plan);
