#pragma once
// One shell command's first output line, read through a pipe: how the host facts are read.
//
// The command only reads, and a hung one (a firmware table that never answers) must not hold
// the tool: it runs in a process group of its own with the default signal actions, and when
// the stop is asked for while it runs, the whole group is killed, the command reaped and
// the pipe closed at once. Whatever way it ends, nothing is left running in its group.
#include <sys/types.h>

#include <string>

#include "stop_check.h"

class ShellCommand {
public:
    // Runs `sh -c command` (standard input from /dev/null, standard error discarded): true
    // with its first output line, without the newline, when it printed one. A line longer
    // than 127 characters is cut to 127. False, `line` untouched, when the command could not
    // start, printed nothing or was ended by the stop (also when the stop was already asked
    // for: then it does not start).
    static bool firstLine(const std::string& command, std::string* line, const StopCheck* stop = nullptr);

    ~ShellCommand();
    ShellCommand(const ShellCommand&) = delete;
    ShellCommand& operator=(const ShellCommand&) = delete;

private:
    explicit ShellCommand(const StopCheck* stop) : m_stop(stop) {}

    bool stopRequested() const;
    bool start(const std::string& command);
    // Up to the first newline, the buffer's size or the end of the output; false when the
    // stop came first.
    bool readLine(std::string* line);
    // Until the command has ended; false when the stop came first.
    bool awaitEnd();
    // Sleeps until `fd` (when not -1) may be read, the command ends or the stop is asked
    // for; where one of them cannot be waited on, a short while at most. False once the
    // stop is asked for.
    bool await(int fd);
    // The command's whole group killed (a stand-in, what it started), the command reaped and
    // the descriptors closed.
    void finish();

    const StopCheck* m_stop;
    pid_t m_pid = -1;
    int m_out = -1;     // the pipe's read end, non-blocking
    int m_handle = -1;  // a handle that turns readable when the command ends; -1 when none
    bool m_ended = false;
};
