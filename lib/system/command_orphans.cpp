#include "command_orphans.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "process_handle.h"

namespace {

// How long killed children are given before the program's children are looked at again.
constexpr std::chrono::milliseconds kOrphansLook{5};

// Any child, running or ended and not yet collected.
bool hasChildren() {
    siginfo_t info = {};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

// The parent's id as /proc gives it; -1 when there is no such process.
pid_t parentOf(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    // The name, in parentheses, may hold anything but is short: the state and the parent's id
    // follow its last parenthesis.
    char text[256];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return -1;
    text[got] = '\0';
    const char* nameEnd = std::strrchr(text, ')');
    char state = 0;
    int parent = -1;
    return nameEnd && std::sscanf(nameEnd + 1, " %c %d", &state, &parent) == 2 ? pid_t(parent) : -1;
}

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    DIR* proc = ::opendir("/proc");
    if (!proc) return children;
    while (const dirent* entry = ::readdir(proc)) {
        char* rest = nullptr;
        const long pid = std::strtol(entry->d_name, &rest, 10);
        if (pid > 0 && *rest == '\0' && parentOf(pid_t(pid)) == parent) children.push_back(pid_t(pid));
    }
    ::closedir(proc);
    return children;
}

}  // namespace

CommandOrphans::CommandOrphans() {
    if (hasChildren()) return;
    struct sigaction childEnd = {};
    ::sigaction(SIGCHLD, nullptr, &childEnd);
    // A child's id cannot pass to another process before the program collects it, unless the
    // system collects the program's children itself.
    m_byId = childEnd.sa_handler != SIG_IGN && !(childEnd.sa_flags & SA_NOCLDWAIT);
    m_taken = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

CommandOrphans::~CommandOrphans() {
    if (m_taken) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// A process hands its children to the program before it can be collected, so once the program
// has no child, nothing the command started is left.
void CommandOrphans::endAll(Clock::time_point until) const {
    if (!m_taken) return;
    const pid_t self = ::getpid();
    while (hasChildren()) {
        for (pid_t child : childrenOf(self)) end(child, self);
        if (Clock::now() >= until) break;
        std::this_thread::sleep_for(kOrphansLook);
    }
}

void CommandOrphans::end(pid_t child, pid_t self) const {
    const int handle = pidfdOpen(child);
    // Looked at once the handle is taken: the handle names this child, or one that has ended.
    if (parentOf(child) == self) {
        if (handle >= 0) pidfdSignal(handle, SIGKILL);
        if (handle < 0 && m_byId) ::kill(child, SIGKILL);
    }
    if (handle >= 0) ::close(handle);
    ::waitpid(child, nullptr, WNOHANG);
}
