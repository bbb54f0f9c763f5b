#pragma once
// One shell command's first output line, read through a pipe: how the host facts are read.
//
// The command only reads, and a hung one (a firmware table that never answers) must not hold
// the tool: it runs under a keeper of its own (CommandKeeper), in a process group of its own
// with the default signal actions, and when the stop is asked for, or the deadline passes,
// while it runs, the keeper ends its whole group and what it moved out of the group, and the
// pipe is closed at once. Whatever way it ends, nothing it started is left running.
#include <sys/types.h>

#include <chrono>
#include <string>

#include "command_keeper.h"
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
    // The command's whole group and what it moved out of the group ended by its keeper, the
    // keeper collected and the pipe closed.
    void finish();

    const StopCheck* m_stop;
    const Deadline m_deadline;
    CommandKeeper m_keeper;
    int m_out = -1;  // the pipe's read end, non-blocking
    bool m_ended = false;
    bool m_outOfTime = false;
};
