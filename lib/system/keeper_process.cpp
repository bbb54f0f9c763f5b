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

// The command, in a process id namespace of its own where the system allows it: when its first
// process ends, however it ends, the kernel ends every process in it, however deep and without
// /proc. That first process dies with the keeper, so a keeper killed or given up on takes the
// whole command along. Where the system refuses the namespace (a container without the right),
// the command runs beside the keeper, which sweeps what comes to it as the subreaper.
pid_t startCommand(const KeeperPlan& plan, int out) {
    // Its write end only the keeper holds: its end of file tells the command the keeper is gone.
    int keeperLives[2];
    if (::pipe2(keeperLives, O_CLOEXEC) != 0) return -1;
    pid_t command = cloneProcess(CLONE_NEWPID | SIGCHLD);
    if (command < 0) command = cloneProcess(SIGCHLD);
    if (command == 0) {
        ::close(keeperLives[1]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Looked at once the death signal is set: a keeper gone before it is seen here. The
        // parent's id tells nothing in a namespace of one's own (it reads 0 there).
        pollfd gone = {keeperLives[0], POLLIN, 0};
        if (::poll(&gone, 1, 0) != 0) ::_exit(127);
        ::close(keeperLives[0]);
        execShellInGroup(plan, out);
    }
    ::close(keeperLives[0]);
    return command;
}

bool ended(pid_t command) {
    siginfo_t info = {};
    // Looked at without collecting it: its id, and so its group's, stays its own until then.
    return ::waitid(P_PID, id_t(command), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == command;
}

// Until the command ends (true), or the program asks for the end or is gone (false).
bool awaitCommand(pid_t command, int control, int programHandle, pid_t program) {
    const int commandHandle = pidfdOpen(command);
    bool done = false;
    for (;;) {
        pollfd fds[3] = {{control, POLLIN, 0}, {programHandle, POLLIN, 0}, {commandHandle, POLLIN, 0}};
        const bool blind = programHandle < 0 || commandHandle < 0;
        const int got = ::poll(fds, 3, blind ? kEndLookMs : -1);
        if (got < 0 && errno != EINTR) break;
        if (ended(command)) {
            done = true;
            break;
        }
        // The program writes nothing: its end readable means shut, or gone.
        if (fds[0].revents || fds[1].revents || ::getppid() != program) break;
    }
    if (commandHandle >= 0) ::close(commandHandle);
    return done;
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

// The command's group, then every child of the keeper, killed and collected, again as the
// killed ones hand theirs over, until the keeper has no child or the while has passed (one
// stuck in the kernel is left to the system, as the command itself would be).
void endAll(pid_t command, int sweepMs) {
    // Not collected yet: the group's id is still the command's.
    if (command > 0) ::kill(-command, SIGKILL);
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t command = startCommand(plan, out);
    ::close(out);
    const bool commandEnded = command < 0 || awaitCommand(command, control, programHandle, plan.program);
    if (commandEnded) ::send(control, &kCommandEnded, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    endAll(command, plan.sweepMs);
    ::_exit(0);
}
