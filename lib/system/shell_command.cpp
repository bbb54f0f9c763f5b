#include "shell_command.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cstring>

namespace {

// How often a stop that cannot be waited on (no descriptor for it) is looked at.
constexpr int kCommandLookMs = 20;
// The first line is read into 128 bytes, as the facts always were: at most 127 characters.
constexpr size_t kFirstLineBytes = 127;

}  // namespace

ShellCommand::End ShellCommand::read(const std::string& command, std::string* line, const StopCheck* stop,
                                     Deadline deadline) {
    if (stop && stop->requested()) return End::Stopped;
    if (Clock::now() >= deadline) return End::OutOfTime;
    ShellCommand run(stop, deadline);
    if (!run.start(command)) return End::NoLine;
    std::string text;
    const bool got = run.readLine(&text);
    ::close(run.m_out);
    run.m_out = -1;
    // Its output is read; the command still ends, or is ended by the stop or the deadline,
    // before the next.
    run.awaitEnd();
    if (run.m_outOfTime) return End::OutOfTime;
    if (!got) return run.stopRequested() ? End::Stopped : End::NoLine;
    *line = text;
    return End::Line;
}

bool ShellCommand::firstLine(const std::string& command, std::string* line, const StopCheck* stop) {
    return read(command, line, stop, Deadline::max()) == End::Line;
}

ShellCommand::~ShellCommand() { finish(); }

bool ShellCommand::stopRequested() const { return m_stop && m_stop->requested(); }

// The command's standard output comes through a pipe; its standard error, and the shell's
// own "not found" for a command the machine lacks, go nowhere: a host fact that cannot be
// had is only left empty. The tool blocks and ignores signals of its own; the command gets
// the defaults, so that it dies as any command would (keeper_process.h).
bool ShellCommand::start(const std::string& command) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    m_out = fds[0];
    ::fcntl(m_out, F_SETFL, ::fcntl(m_out, F_GETFL) | O_NONBLOCK);
    const bool started = m_keeper.start(command, fds[1]);
    ::close(fds[1]);
    return started;
}

bool ShellCommand::readLine(std::string* line) {
    char buffer[kFirstLineBytes];
    size_t n = 0;
    bool waiting = true;
    for (;;) {
        const ssize_t got = ::read(m_out, buffer + n, kFirstLineBytes - n);
        if (got > 0) {
            n += size_t(got);
            if (n == kFirstLineBytes || std::memchr(buffer, '\n', n)) break;
            continue;
        }
        if (got == 0) break;  // the end of the output
        if (errno == EINTR) continue;
        if (errno != EAGAIN) break;
        // Once the command has ended, all it wrote has been read: a process it left behind
        // holding the pipe open writes nothing of its answer.
        if (m_ended) break;
        // A stop or the deadline ends the wait, but what the command wrote before it, already
        // in the pipe however late this thread looks, is still read: a whole line counts.
        if (!waiting) return false;
        waiting = await(m_out);
    }
    if (n == 0) return false;
    const char* newline = static_cast<const char*>(std::memchr(buffer, '\n', n));
    line->assign(buffer, newline ? size_t(newline - buffer) : n);
    return true;
}

bool ShellCommand::awaitEnd() {
    while (!m_ended)
        if (!await(-1)) return false;
    return true;
}

bool ShellCommand::await(int fd) {
    if (stopRequested()) return false;
    int bound = untilDeadline();
    if (m_outOfTime) return false;
    pollfd fds[3];
    nfds_t count = 0;
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    const nfds_t endAt = count;
    const int end = m_keeper.endDescriptor();
    const bool endSeen = end >= 0 && !m_ended;
    if (endSeen) fds[count++] = {end, POLLIN, 0};
    const int stopFd = m_stop ? m_stop->stopDescriptor() : -1;
    if (stopFd >= 0) fds[count++] = {stopFd, POLLIN, 0};
    const bool blind = (m_stop && stopFd < 0) || (fd < 0 && !endSeen);
    if (blind && (bound < 0 || bound > kCommandLookMs)) bound = kCommandLookMs;
    if (::poll(fds, count, bound) > 0 && endSeen && fds[endAt].revents) m_ended = true;
    // A deadline that passed during the poll is seen by the caller's next wait, after it has
    // taken what the poll found.
    return !stopRequested();
}

int ShellCommand::untilDeadline() {
    if (m_deadline == Deadline::max()) return -1;
    const Clock::duration left = m_deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        m_outOfTime = true;
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms < INT_MAX ? int(ms) : INT_MAX;
}

void ShellCommand::finish() {
    m_keeper.finish();
    if (m_out >= 0) ::close(m_out);
    m_out = -1;
}
