#include "workload.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "child_output.h"
#include "cpu.h"
#include "cpuutil.h"
#include "process_handle.h"
#include "stop_signals.h"
#include "systemstats.h"
#include "zorlib.h"

const char* CWorkload::coreToolPath = "/opt/kzt/bin/corekzt";
const char* CWorkload::memoryToolPath = "/opt/kzt/bin/memkzt";
int CWorkload::stopSignal = SIGKILL;
int CWorkload::exitWaitMs = 10000;

namespace {

// In the child, before its worker: nothing of the parent's stop machinery survives, and
// the child pins itself. Uses no stdio (its locks may have been held at the fork; see
// child_output.h).
[[noreturn]] void runChild(pid_t parent, bool pinned, unsigned os, void (*body)(const void*),
                           const void* context) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(1);  // the parent is already gone: the death signal would never come
    // Ctrl-\ reaches the loads too: they end without writing a core image each.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    StopSignals::defaultsInChild();
    if (pinned && !CPUUtil::setAffinity(os)) {
        childPrintf("ERROR: Unable to set child process %d's affinity.\n", int(getpid()));
        _exit(1);
    }
    body(context);
    _exit(1);
}

long msSince(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Waits until every handle reports its process gone, or the time is up: the processes
// not gone by then.
std::vector<CWorkload::Process> waitGone(const std::vector<CWorkload::Process>& procs, int limitMs) {
    std::vector<CWorkload::Process> left;
    std::vector<pollfd> waiting;
    for (const auto& p : procs)
        if (p.pidfd >= 0) {
            left.push_back(p);
            waiting.push_back({p.pidfd, POLLIN, 0});
        }
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!waiting.empty()) {
        long time = limitMs - msSince(start);
        if (time <= 0) break;
        int n = poll(waiting.data(), waiting.size(), int(time));
        if (n < 0 && errno != EINTR) break;
        for (size_t i = waiting.size(); i-- > 0;)
            if (waiting[i].revents) {
                waiting.erase(waiting.begin() + long(i));
                left.erase(left.begin() + long(i));
            }
    }
    return left;
}

constexpr int kChildGone = -1;
constexpr int kNoHandle = -2;

// A handle for a child just forked, kChildGone when it has already ended, kNoHandle when
// the system gives none. The id could only name another process if the child had ended,
// so a handle to a process that is no child of ours is dropped.
int childHandle(pid_t pid) {
    int fd = pidfdOpen(pid);
    if (fd < 0) return errno == ESRCH ? kChildGone : kNoHandle;
    siginfo_t info = {};
    if (waitid(P_PIDFD, id_t(fd), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD) {
        ::close(fd);
        return kChildGone;
    }
    return fd;
}

}  // namespace

CWorkload::CWorkload() = default;

CWorkload::~CWorkload() {
    for (const auto& p : m_procs)
        if (p.pidfd >= 0) ::close(p.pidfd);
    m_procs.clear();
}

unsigned CWorkload::osProcessor(unsigned pkg, unsigned thread) const {
    SystemStats* model = m_model;
    if (!model) {
        CZORLib* lib = GetZORLib();
        model = lib ? lib->GetSystemStats() : nullptr;
    }
    CPUUtil* sampler = model ? model->cpuStats(pkg) : nullptr;
    CPU* cpu = sampler ? sampler->cpu() : nullptr;
    return cpu ? cpu->osThreadNum(thread) : unsigned(-1);
}

int CWorkload::spawn(bool pinned, unsigned os, void (*body)(const void*), const void* context) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return -1;
    fflush(stdout);
    fflush(stderr);
    // No handler of the tool may run in the child before it has reset them.
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) runChild(parent, pinned, os, body, context);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (pid < 0) {
        printf("ERROR: Unable to create workload process, pid=%d.\n", int(pid));
        fflush(stdout);
        return -1;
    }
    int fd = childHandle(pid);
    if (fd == kNoHandle) {
        // No handle (out of descriptors): a child we could not stop safely must not run.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        printf("ERROR: Unable to create workload process, pid=%d.\n", -1);
        fflush(stdout);
        return -1;
    }
    m_procs.push_back({pid, fd < 0 ? -1 : fd});
    return pid;
}

template <class Call>
int CWorkload::spawnCall(bool pinned, unsigned os, const Call& call) {
    // The child runs the call from its copy of this frame.
    return spawn(
        pinned, os, [](const void* p) { (*static_cast<const Call*>(p))(); }, &call);
}

int CWorkload::launchCoreWorkloadFunc(unsigned pkg, unsigned thread, Worker worker) {
    return spawnCall(true, osProcessor(pkg, thread), [worker] { worker(); });
}

int CWorkload::launchCoreWorkloadFunc(unsigned pkg, unsigned thread, uint64_t a, uint64_t b, uint64_t c,
                                      WorkerU64 worker) {
    return spawnCall(true, osProcessor(pkg, thread), [=] { worker(a, b, c); });
}

int CWorkload::launchCoreWorkloadFunc(unsigned pkg, unsigned thread, _WORKLOAD_DATA* data,
                                      WorkerData worker) {
    return spawnCall(true, osProcessor(pkg, thread), [=] { worker(data); });
}

int CWorkload::launchCoreWorkloadFunc(unsigned pkg, unsigned thread, void* a, void* b, void* c,
                                      WorkerKernel worker) {
    return spawnCall(true, osProcessor(pkg, thread), [=] { worker(a, b, c); });
}

int CWorkload::launchWorkloadFuncI2(int a, int b, WorkerI2 worker) {
    return spawnCall(false, 0, [=] { worker(a, b); });
}

int CWorkload::launchTool(const char* path, unsigned pkg, unsigned thread, const char* const* words,
                          int count) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        printf("ERROR: Failed to open the pipe\n");
        fflush(stdout);
        return -1;
    }
    // Each argument formatted into a buffer of 20 bytes; "qld" is the program's own name.
    struct Call {
        const char* path;
        int input;
        char args[4][20];
        int count;
    } call{path, fds[0], {}, count};
    for (int i = 0; i < count && i < 4; ++i) snprintf(call.args[i], sizeof call.args[i], "%s", words[i]);
    int pid = spawnCall(true, osProcessor(pkg, thread), [&call] {
        if (dup2(call.input, STDIN_FILENO) < 0) _exit(1);
        char* argv[5] = {};
        for (int i = 0; i < call.count && i < 4; ++i) argv[i] = call.args[i];
        char* envp[] = {nullptr};
        execve(call.path, argv, envp);
        _exit(1);
    });
    // Written while this side still holds the read end: a tool that already ended cannot
    // turn the write into a SIGPIPE for the whole tool.
    if (pid > 0 && write(fds[1], "qld", 3) != 3) {
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return pid;
}

int CWorkload::launchCoreWorkload(unsigned pkg, unsigned thread, unsigned level, bool first, bool second) {
    const std::string lvl = std::to_string(level);
    const char* words[] = {"qld", lvl.c_str(), first ? "1" : "0", second ? "1" : "0"};
    return launchTool(coreToolPath, pkg, thread, words, 4);
}

int CWorkload::launchMemoryWorkload(unsigned pkg, unsigned thread, unsigned level) {
    const std::string lvl = std::to_string(level);
    const char* words[] = {"qld", lvl.c_str()};
    return launchTool(memoryToolPath, pkg, thread, words, 2);
}

void CWorkload::stopAllProcesses() {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& p : m_procs)
        if (p.pidfd >= 0) pidfdSignal(p.pidfd, stopSignal);
    // What follows a stop (the restore of the platform, the next round) must not find a
    // load still running: wait for them all, and name any that outlasts the wait.
    for (const auto& p : waitGone(m_procs, exitWaitMs))
        printf("ERROR: Workload process %d has not ended %d s after its kill.\n", int(p.pid),
               exitWaitMs / 1000);
    fflush(stdout);
    for (const auto& p : m_procs) {
        if (p.pidfd < 0) continue;
        siginfo_t info = {};
        waitid(P_PIDFD, id_t(p.pidfd), &info, WEXITED | WNOHANG);  // no zombie left behind
        ::close(p.pidfd);
    }
    m_procs.clear();
}

void CWorkload::close() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
    }
    stopAllProcesses();
}

void CWorkload::open() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = false;
}

std::vector<pid_t> CWorkload::processIds() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<pid_t> ids;
    for (const auto& p : m_procs) ids.push_back(p.pid);
    return ids;
}

size_t CWorkload::runningCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    size_t running = 0;
    for (const auto& p : m_procs) {
        pollfd fd = {p.pidfd, POLLIN, 0};
        if (p.pidfd < 0 || poll(&fd, 1, 0) == 0) ++running;
    }
    return running;
}
