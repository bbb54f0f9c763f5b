#pragma once
// What a shell command started and moved out of its process group (into a session of its own,
// say), where the kill of the group does not reach it. While the command runs the program is
// the subreaper of what it starts: such a process becomes the program's child once its parent
// has ended, and is ended with the command.
//
// Taken on only when the program has no child as the command starts, and the program starts
// none of its own meanwhile (the host facts are read at start-up, before any load): then every
// child it has is the command or came from it, and nothing else is ever ended.
#include <sys/types.h>

#include <chrono>

class CommandOrphans {
public:
    using Clock = std::chrono::steady_clock;

    // Made before the command starts.
    CommandOrphans();
    // The program takes over no more of what the command started.
    ~CommandOrphans();
    CommandOrphans(const CommandOrphans&) = delete;
    CommandOrphans& operator=(const CommandOrphans&) = delete;

    // Once the command's group is killed: every child of the program is killed and collected,
    // again as the ended ones hand theirs over, until the program has no child or `until` has
    // passed (one stuck in the kernel is left to the system, as the command itself would be).
    void endAll(Clock::time_point until) const;

private:
    // Killed when it is still the program's child, and collected once it has ended.
    void end(pid_t child, pid_t self) const;

    bool m_taken = false;  // whether the program is the subreaper while the command runs
    bool m_byId = false;   // whether a child may be killed by its id where no handle is given
};
