#include "keeper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "default_signals.h"
#include "process_clone.h"
#include "process_handle.h"

namespace {

// How often an end that cannot be waited on (no handle for it) is looked at.
constexpr int kEndLookMs = 20;
// How long killed processes are given before the keeper's children are looked at again.
constexpr long kSweepPauseNs = 5 * 1000 * 1000;

long nowMs() {
    timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return long(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// --- Descriptors ---

// Closes first..last (last may be the highest there is): at once where the system can, else
// one by one up to the limit on open files.
void closeRange(int first, unsigned last) {
    if (unsigned(first) > last) return;
    if (::syscall(SYS_close_range, unsigned(first), last, 0u) == 0) return;
    rlimit files = {};
    const unsigned limit =
        ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536 ? unsigned(files.rlim_cur) : 65536;
    for (unsigned fd = unsigned(first); fd <= last && fd < limit; ++fd) ::close(int(fd));
}

// The keeper holds nothing of the program's but what it is given: no lock (the program's hold
// on the server ends with the program), no end of a pipe the program reads or writes. Its
// standard descriptors go to /dev/null; the kept ones are moved above them first.
template <size_t N>
void keepOnly(int* (&kept)[N]) {
    int sorted[N];
    for (size_t i = 0; i < N; ++i) {
        if (*kept[i] >= 0 && *kept[i] <= STDERR_FILENO) *kept[i] = ::fcntl(*kept[i], F_DUPFD_CLOEXEC, 3);
        size_t at = i;
        for (; at > 0 && sorted[at - 1] > *kept[i]; --at) sorted[at] = sorted[at - 1];
        sorted[at] = *kept[i];
    }
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    // One of them, when the program had it closed: the command inherits it.
    if (null >= 0 && null <= STDERR_FILENO) ::fcntl(null, F_SETFD, 0);
    for (int fd = STDIN_FILENO; null >= 0 && fd <= STDERR_FILENO; ++fd) ::dup2(null, fd);
    int from = STDERR_FILENO + 1;
    for (int fd : sorted)
        if (fd >= from) {
            closeRange(from, unsigned(fd - 1));
            from = fd + 1;
        }
    closeRange(from, ~0u);
}

// --- The command ---

// Its own process group (its whole group can be ended, and a Ctrl-C meant for the program is
// the program's), the default signal actions and none blocked, so that it dies as any command
// would; standard input and error are the keeper's /dev/null.
[[noreturn]] void execShellInGroup(const KeeperPlan& plan, int out) {
    ::setpgid(0, 0);
    resetSignalsToDefaults();
    if (::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
    ::execve(plan.shell, plan.argv, plan.envp);
    ::_exit(127);
}

// For a clone of the keeper: it dies with the keeper, and at once when the keeper is already
// gone, as the end of file of `keeperLives` (its write end the keeper's alone) tells. The
// parent's id tells nothing in a namespace of one's own (it reads 0 there).
void tieToKeeper(int keeperLives) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Looked at once the death signal is set: a keeper gone before it is seen here.
    pollfd gone = {keeperLives, POLLIN, 0};
    if (::poll(&gone, 1, 0) != 0) ::_exit(127);
    ::close(keeperLives);
}

// The first process of the command's namespace. The kernel drops every signal of default
// action that a namespace's first process gets from inside it (the SIGPIPE of its own write,
// its own kill), so the command runs as the namespace's second process, and this one only
// waits for it with every signal blocked, as the keeper has them, collecting on the way what
// the namespace's orphans leave. It hands the command's end over at once, through `endedOut`
// (its write end the waiter's alone), before its own exit makes the kernel end all else in
// the namespace: that end may wait for a process stuck in the kernel.
[[noreturn]] void waitForCommand(const KeeperPlan& plan, int out, int endedOut) {
    const pid_t command = cloneProcess(SIGCHLD);
    if (command == 0) execShellInGroup(plan, out);
    ::close(out);
    for (pid_t got = 0; command > 0 && got != command;) {
        got = ::waitpid(-1, nullptr, __WALL);
        if (got < 0 && errno != EINTR) break;
    }
    const ssize_t told = ::write(endedOut, &kCommandEnded, 1);
    ::_exit(told == 1 ? 0 : 1);
}

// The command as started: the process the keeper ends, and how the command's end is seen.
struct Started {
    pid_t pid;        // the namespace's first process (the waiter), else the command itself
    int end;          // readable once the command has ended; -1 when none could be had
    bool namespaced;  // whether the command runs in a process id namespace of its own
};

// The command, in a process id namespace of its own where the system allows it: when the
// namespace's first process ends, however it ends, the kernel ends every process in it,
// however deep and without /proc. That first process dies with the keeper, so a keeper killed
// or given up on takes the whole command along. Where the system refuses the namespace (a
// container without the right), the command runs beside the keeper, which sweeps what comes
// to it as the subreaper.
Started startCommand(const KeeperPlan& plan, int out, int control, int programHandle) {
    Started started = {-1, -1, false};
    int keeperLives[2], commandEnd[2];
    if (::pipe2(keeperLives, O_CLOEXEC) != 0) return started;
    if (::pipe2(commandEnd, O_CLOEXEC) != 0) {
        ::close(keeperLives[0]);
        ::close(keeperLives[1]);
        return started;
    }
    pid_t pid = cloneProcess(CLONE_NEWPID | SIGCHLD);
    if (pid == 0) {
        // The waiter holds nothing of the keeper's: the keeper's ends tell of the keeper alone.
        ::close(keeperLives[1]);
        ::close(commandEnd[0]);
        ::close(control);
        if (programHandle >= 0) ::close(programHandle);
        tieToKeeper(keeperLives[0]);
        waitForCommand(plan, out, commandEnd[1]);
    }
    ::close(commandEnd[1]);
    if (pid > 0) {
        started = {pid, commandEnd[0], true};
    } else {
        ::close(commandEnd[0]);
        pid = cloneProcess(SIGCHLD);
        if (pid == 0) {
            ::close(keeperLives[1]);
            tieToKeeper(keeperLives[0]);
            execShellInGroup(plan, out);
        }
        // Not collected yet, so the id is still the command's.
        started = {pid, pid > 0 ? pidfdOpen(pid) : -1, false};
    }
    // The write end stays open until the keeper exits.
    ::close(keeperLives[0]);
    return started;
}

bool ended(pid_t command) {
    siginfo_t info = {};
    // Looked at without collecting it: its id, and so its group's, stays its own until then.
    return ::waitid(P_PID, id_t(command), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == command;
}

// Until the command ends (true), or the program asks for the end or is gone (false).
bool awaitCommand(const Started& started, int control, int programHandle, pid_t program) {
    for (;;) {
        pollfd fds[3] = {{control, POLLIN, 0}, {programHandle, POLLIN, 0}, {started.end, POLLIN, 0}};
        const bool blind = programHandle < 0 || started.end < 0;
        const int got = ::poll(fds, 3, blind ? kEndLookMs : -1);
        if (got < 0 && errno != EINTR) return false;
        // The waiter's pipe tells of the command's end, by a byte or by the waiter's own end.
        if (started.namespaced ? fds[2].revents != 0 : ended(started.pid)) return true;
        // The program writes nothing: its end readable means shut, or gone.
        if (fds[0].revents || fds[1].revents || ::getppid() != program) return false;
    }
}

// --- The sweep ---

// /proc's numbers are this process's own only where /proc belongs to its process id
// namespace: else a number read there may be another process's here.
bool procIsOurs(int proc) {
    char link[16];
    const ssize_t got = ::readlinkat(proc, "self", link, sizeof link);
    long pid = 0;
    for (ssize_t i = 0; i < got; ++i) {
        if (link[i] < '0' || link[i] > '9') return false;
        pid = pid * 10 + (link[i] - '0');
    }
    return got > 0 && pid == long(::getpid());
}

// A /proc entry's name as a process id; 0 when it names none.
pid_t idIn(const char* name) {
    long pid = 0;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || pid > 0x3fffffff) return 0;
        pid = pid * 10 + (*c - '0');
    }
    return pid_t(pid);
}

// The parent's id from /proc/<pid>/stat; -1 when it cannot be read. The name, in parentheses,
// may hold anything: the state and the parent's id follow its last parenthesis.
pid_t parentOf(int proc, const char* pidName) {
    char path[32] = {};
    size_t n = 0;
    for (const char* c = pidName; *c && n < 20; ++c) path[n++] = *c;
    for (const char* c = "/stat"; *c; ++c) path[n++] = *c;
    const int fd = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    ssize_t close = got - 1;
    while (close >= 0 && text[close] != ')') --close;
    // ") S 1234 ..."
    ssize_t at = close + 4;
    if (close < 0 || at >= got) return -1;
    long parent = 0;
    for (; at < got && text[at] >= '0' && text[at] <= '9'; ++at) parent = parent * 10 + (text[at] - '0');
    return at < got && text[at] == ' ' ? pid_t(parent) : -1;
}

// Kills every child of the keeper: the command, or what came to it as the subreaper. A process
// is the keeper's child until the keeper collects it, so its id is its own when killed.
void killChildren(int proc, pid_t self) {
    struct Entry {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
    };
    alignas(8) char buffer[4096];
    ::lseek(proc, 0, SEEK_SET);
    for (;;) {
        const long got = ::syscall(SYS_getdents64, proc, buffer, sizeof buffer);
        if (got <= 0) return;
        for (long at = 0; at < got;) {
            const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
            at += entry->reclen;
            const pid_t pid = idIn(entry->name);
            if (pid > 0 && parentOf(proc, entry->name) == self) ::kill(pid, SIGKILL);
        }
    }
}

bool hasChildren() {
    siginfo_t info = {};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// In a namespace, its first process killed: the kernel ends all the command started, and the
// keeper collects that first process. Beside the keeper, the command's group killed, then every
// child of the keeper, killed and collected, again as the killed ones hand theirs over. Either
// until the keeper has no child or the while has passed (one stuck in the kernel is left to the
// system, as the command itself would be).
void endAll(const Started& started, int sweepMs) {
    // Not collected yet: the ids, the command's group's too, are still theirs.
    if (started.pid > 0) ::kill(started.namespaced ? started.pid : -started.pid, SIGKILL);
    if (started.end >= 0) ::close(started.end);
    const int proc = started.namespaced ? -1 : ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool sweep = proc >= 0 && procIsOurs(proc);
    const long until = nowMs() + sweepMs;
    const pid_t self = ::getpid();
    for (;;) {
        if (sweep) killChildren(proc, self);
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        if (!hasChildren() || nowMs() >= until) break;
        const timespec pause = {0, kSweepPauseNs};
        ::nanosleep(&pause, nullptr);
    }
    if (proc >= 0) ::close(proc);
}

}  // namespace

void keepCommand(const KeeperPlan& plan) {
    // The program's signals are the program's to handle: the keeper ends by its cues alone.
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    // Ended children wait for the keeper to collect them, so their ids stay theirs.
    struct sigaction defaults = {};
    defaults.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &defaults, nullptr);
    // A group and a name of its own: a kill of the program's group, or of every process by
    // the program's name, does not take the keeper before it has ended what it keeps.
    ::setpgid(0, 0);
    ::prctl(PR_SET_NAME, "zor-keeper");
    int programHandle = pidfdOpen(plan.program);
    // Looked at once the handle is taken: a program already gone is seen now or by the handle.
    if (::getppid() != plan.program) ::_exit(0);
    int out = plan.out, control = plan.control;
    int* kept[] = {&out, &control, &programHandle};
    keepOnly(kept);
    // Beside the keeper, what leaves the command's group comes to the keeper, not the program;
    // in a namespace it stays there.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const Started started = startCommand(plan, out, control, programHandle);
    ::close(out);
    const bool commandEnded = started.pid < 0 || awaitCommand(started, control, programHandle, plan.program);
    if (commandEnded) ::send(control, &kCommandEnded, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    endAll(started, plan.sweepMs);
    ::_exit(0);
}
