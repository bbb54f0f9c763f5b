#pragma once
// Whether processes are still there, as /proc shows them: a process is gone once it has
// ended, even while its parent has not collected it yet.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "system/process_handle.h"
#include "wait_until.h"

// The scheduler state of a process: 'R' while it runs or waits only for a processor, 'Z' once
// it has ended and waits to be collected, '?' when there is no such process.
inline char stateOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// The parent's process id; -1 when there is no such process.
inline pid_t parentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 4 < line.size() ? pid_t(std::atoi(line.c_str() + close + 4))
                                                                 : -1;
}

// The process's children, those of every thread of it.
inline std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> kids;
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(taskDir.c_str());
    if (!dir) return kids;
    while (struct dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(taskDir + "/" + e->d_name + "/children");
        pid_t kid;
        while (in >> kid) kids.push_back(kid);
    }
    ::closedir(dir);
    return kids;
}

// A child of the process whose name in /proc is `name`; -1 when it has none.
inline pid_t childNamed(pid_t parent, const std::string& name) {
    for (pid_t kid : childrenOf(parent)) {
        std::ifstream in("/proc/" + std::to_string(kid) + "/comm");
        std::string comm;
        if (std::getline(in, comm) && comm == name) return kid;
    }
    return -1;
}

// Processor time the process has had, in nanoseconds; 0 once it is gone.
inline uint64_t ranNanos(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    uint64_t nanos = 0;
    in >> nanos;
    return nanos;
}

// The process ids a test's command wrote to a file, separated by blanks or lines.
inline std::vector<pid_t> pidsIn(const std::string& file) {
    std::vector<pid_t> pids;
    std::ifstream in(file);
    for (pid_t pid; in >> pid;) pids.push_back(pid);
    return pids;
}

inline bool alive(pid_t pid) {
    const char state = stateOf(pid);
    return state != '?' && state != 'Z';
}

// Waits, with a bound, for every process to be gone: those still alive then.
inline std::vector<pid_t> aliveAfter(const std::vector<pid_t>& pids,
                                     std::chrono::milliseconds bound = kStateWait) {
    std::vector<pid_t> left = pids;
    waitUntil(
        [&] {
            std::vector<pid_t> still;
            for (pid_t pid : left)
                if (alive(pid)) still.push_back(pid);
            left = still;
            return left.empty();
        },
        bound);
    return left;
}

// The processes whose command line holds `text` (a path in a test's own folder, say).
inline std::vector<pid_t> processesNaming(const std::string& text) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    while (struct dirent* e = ::readdir(proc)) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        if (pid <= 0 || pid == ::getpid()) continue;
        // Read by the system call: a process may end while it is read.
        const int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string line;
        char chunk[4096];
        for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) line.append(chunk, size_t(got));
        ::close(fd);
        if (line.find(text) != std::string::npos && alive(pid)) found.push_back(pid);
    }
    ::closedir(proc);
    return found;
}

// Ends the processes among `pids` that still run `program` (their name in /proc, the first 15
// characters of the file run): what a failed case started runs on no longer. An id written
// down may since have come to another process, so the name is looked at through a handle,
// which names one process for good, and that process alone is signalled.
inline void endLeft(const std::vector<pid_t>& pids, const std::string& program) {
    for (pid_t pid : pids) {
        const int handle = pidfdOpen(pid);
        if (handle < 0) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(in, name);
        if (name == program.substr(0, 15)) pidfdSignal(handle, SIGKILL);
        ::close(handle);
    }
}

// At the end of its scope, passed or failed, ends the processes a case started that still run
// `program`: those its commands wrote down in `file`, or those whose command line names `text`.
class LeftEnder {
public:
    LeftEnder(std::string file, std::string program)
        : m_left([file] { return pidsIn(file); }), m_program(std::move(program)) {}
    static LeftEnder naming(std::string text, std::string program) {
        return LeftEnder([text] { return processesNaming(text); }, std::move(program));
    }
    ~LeftEnder() { endLeft(m_left(), m_program); }
    LeftEnder(const LeftEnder&) = delete;
    LeftEnder& operator=(const LeftEnder&) = delete;

private:
    LeftEnder(std::function<std::vector<pid_t>()> left, std::string program)
        : m_left(std::move(left)), m_program(std::move(program)) {}
    std::function<std::vector<pid_t>()> m_left;
    std::string m_program;
};
