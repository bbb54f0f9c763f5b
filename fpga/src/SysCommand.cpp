#include "SysCommand.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <utility>

#include "FpgaResults.h"
#include "system/default_signals.h"
#include "system/process_clone.h"

namespace FpgaZOR {

namespace {

const char* const kShell = "/bin/sh";

// The command's side: output into the pipe, the signal state any command begins with (not
// the program's, nor the go-between's), then the program. Only system calls from the clone
// to the exec: the parent may have other threads holding locks.
[[noreturn]] void execCommand(const char* program, char* const* argv, int out, int err) {
    // A descriptor already in place keeps its close-on-exec flag through dup2; clear it.
    if (out == STDOUT_FILENO)
        ::fcntl(out, F_SETFD, 0);
    else
        ::dup2(out, STDOUT_FILENO);
    if (err == STDERR_FILENO)
        ::fcntl(err, F_SETFD, 0);
    else if (err >= 0)
        ::dup2(err, STDERR_FILENO);
    resetSignalsToDefaults();
    ::execv(program, argv);
    ::_exit(127);
}

// A go-between started without an exit signal: the kernel never reaps it on its own
// (an ignored SIGCHLD or SA_NOCLDWAIT would), and a handler waiting for any child does
// not take it. It runs the command with SIGCHLD at its default for itself, so the
// command's status can be had, and hands that status over through statusOut.
[[noreturn]] void runGoBetween(const char* program, char* const* argv, int out, int err, int statusOut) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &dfl, nullptr);
    const long pid = cloneProcess(SIGCHLD);
    if (pid == 0) execCommand(program, argv, out, err);
    ::close(out);  // the reader's end of file comes with the command's end
    int status = -1;
    if (pid > 0)
        while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
        }
    ssize_t written = ::write(statusOut, &status, sizeof status);
    ::_exit(written == static_cast<ssize_t>(sizeof status) ? 0 : 1);
}

// The go-between and the status it hands over; it is always waited for, so no
// process is left behind whichever way the run ends.
class Status {
public:
    Status(pid_t goBetween, int statusIn) : m_pid(goBetween), m_in(statusIn) {}
    ~Status() { get(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    // The command's raw wait status, or -1 when it cannot be had.
    int get() {
        if (m_in < 0) return m_status;
        int status = 0;
        ssize_t n;
        while ((n = ::read(m_in, &status, sizeof status)) < 0 && errno == EINTR) {
        }
        ::close(m_in);
        m_in = -1;
        int goBetween = 0;
        pid_t r = -1;
        if (m_pid > 0)
            while ((r = ::waitpid(m_pid, &goBetween, __WALL)) < 0 && errno == EINTR) {
            }
        const bool handedOver = r == m_pid && WIFEXITED(goBetween) && WEXITSTATUS(goBetween) == 0;
        m_status = handedOver && n == static_cast<ssize_t>(sizeof status) ? status : -1;
        return m_status;
    }

private:
    pid_t m_pid;
    int m_in;
    int m_status = -1;
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : " ") + w;
    return text;
}

}  // namespace

SysCommand::SysCommand(std::string command)
    : command(std::move(command)), program(kShell), arguments{"sh", "-c", this->command} {}

SysCommand::SysCommand(std::vector<std::string> argv, bool discard)
    : command(joined(argv)),
      program(argv.empty() ? "" : argv[0]),
      arguments(std::move(argv)),
      discardErrors(discard) {}

int SysCommand::ExecuteSync() {
    if (command.empty()) return 0;
    std::vector<char*> argv;
    try {
        for (std::string& a : arguments) argv.push_back(&a[0]);
        argv.push_back(nullptr);
    } catch (const std::exception&) {
        return FPGA_ERR_COLLECT;
    }
    // Close-on-exec: no end may leak into the processes the program starts.
    int fds[2];
    int statusFds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return FPGA_ERR_PIPE;
    if (::pipe2(statusFds, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return FPGA_ERR_PIPE;
    }
    const int err = discardErrors ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    const long pid = cloneProcess(0);
    if (pid == 0) runGoBetween(program.c_str(), argv.data(), fds[1], err, statusFds[1]);
    ::close(fds[1]);
    ::close(statusFds[1]);
    if (err >= 0) ::close(err);
    Status status(static_cast<pid_t>(pid), statusFds[0]);
    if (pid < 0) {
        ::close(fds[0]);
        return FPGA_ERR_PIPE;
    }
    FILE* pipe = ::fdopen(fds[0], "r");
    if (!pipe) {
        ::close(fds[0]);
        return FPGA_ERR_PIPE;
    }
    int collected = 0;
    try {
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) result.emplace_back(buffer);
    } catch (const std::exception&) {
        collected = FPGA_ERR_COLLECT;
    }
    std::fclose(pipe);
    return collected < 0 ? collected : status.get();
}

}  // namespace FpgaZOR
