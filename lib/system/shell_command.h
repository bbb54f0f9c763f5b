#pragma once
// One shell command's first output line, read through a pipe: how the host facts are read.
//
// The command only reads, and a hung one (a firmware table that never answers) must not hold
// the tool: it runs in a process group of its own with the default signal actions, and when
// the stop is asked for, or the deadline passes, while it runs, the whole group is killed,
// the command reaped and the pipe closed at once. Whatever way it ends, nothing is left
// running in its group, nor what it moved out of the group (CommandOrphans).
#include <sys/types.h>

#include <chrono>
#include <string>

#include "command_orphans.h"
#include "stop_check.h"

class ShellCommand {
public:
    using Clock = std::chrono::steady_clock;
    // When a command still running is given up on; Deadline::max(): never.
    using Deadline = Clock::time_point;

    // How reading a command's line ended.
    enum class End {
        Line,       // it printed a line and ended
        NoLine,     // it could not start, or ended having printed nothing
        Stopped,    // the stop was asked for first (before it printed a line)
        OutOfTime,  // the deadline passed first (before it ended, line or not)
    };

    // Runs `sh -c command` (standard input from /dev/null, standard error discarded). With
    // End::Line, `line` holds its first output line without the newline (a line longer than
    // 127 characters is cut to 127); otherwise `line` is untouched. A command that printed its
    // line but was still running at the deadline gives no line: it may not have finished its
    // answer. Once the stop is asked for or the deadline has passed, the command is not started.
    static End read(const std::string& command, std::string* line, const StopCheck* stop, Deadline deadline);

    // read() without a deadline: true with the line.
    static bool firstLine(const std::string& command, std::string* line, const StopCheck* stop = nullptr);

    ~ShellCommand();
    ShellCommand(const ShellCommand&) = delete;
    ShellCommand& operator=(const ShellCommand&) = delete;

private:
    ShellCommand(const StopCheck* stop, Deadline deadline) : m_stop(stop), m_deadline(deadline) {}

    bool stopRequested() const;
    bool start(const std::string& command);
    // Up to the first newline, the buffer's size or the end of the output; false when the
    // stop or the deadline came first.
    bool readLine(std::string* line);
    // Until the command has ended; false when the stop or the deadline came first.
    bool awaitEnd();
    // Sleeps until `fd` (when not -1) may be read, the command ends, the stop is asked for or
    // the deadline passes; where one of them cannot be waited on, a short while at most. False
    // once the stop is asked for or the deadline has passed (m_outOfTime then).
    bool await(int fd);
    // The wait's bound for poll, in milliseconds (rounded up; -1: none), marking m_outOfTime
    // once the deadline has passed.
    int untilDeadline();
    // The command's whole group killed (a stand-in, what it started), the command reaped, what
    // it moved out of the group ended and the descriptors closed.
    void finish();

    const StopCheck* m_stop;
    const Deadline m_deadline;
    const CommandOrphans m_orphans;  // taken on before the command starts
    pid_t m_pid = -1;
    int m_out = -1;     // the pipe's read end, non-blocking
    int m_handle = -1;  // a handle that turns readable when the command ends; -1 when none
    bool m_ended = false;
    bool m_outOfTime = false;
};
