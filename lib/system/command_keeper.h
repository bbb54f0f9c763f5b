#pragma once
// The program's side of a host-fact command's keeper (keeper_process.h): the keeper is the
// program's child, and the only process the program signals or collects for the command.
// The program never takes over another process's orphans itself: a process it has, or comes
// to have, as its child (a load, a worker another thread forks, an orphan given to a
// container's process 1) is never touched.
#include <sys/types.h>

#include <chrono>
#include <string>

class CommandKeeper {
public:
    CommandKeeper() = default;
    // finish()
    ~CommandKeeper();
    CommandKeeper(const CommandKeeper&) = delete;
    CommandKeeper& operator=(const CommandKeeper&) = delete;

    // Clones the keeper, which runs `sh -c command` with its standard output into `out` (the
    // program's copy stays the program's). False when no keeper could be started.
    bool start(const std::string& command, int out);

    // Turns readable once the command has ended, or the keeper is gone; -1 before start().
    int endDescriptor() const { return m_control; }

    // The keeper told to end the command's group and all it took in; it is collected once it
    // has (it gives them a while), or killed through its handle after twice that while and
    // collected.
    void finish();

private:
    // Until the keeper is collected (true) or `until` has passed.
    bool collect(std::chrono::steady_clock::time_point until);

    pid_t m_keeper = -1;
    int m_handle = -1;   // the keeper's process handle; -1 when the system gives none
    int m_control = -1;  // the program's end of the control socket
};
