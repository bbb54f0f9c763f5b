#pragma once
// Runs a built program as a user would: its command line, environment and working
// directory, optionally as an ordinary user, with signals sent while it runs and a look at
// its processes on the way; keeps its standard output and error and its exit status.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_root.h"

struct ProgramRun {
    int status = -1;        // exit status, -1 when it did not exit normally
    int termSignal = 0;     // the signal that ended it, if one did
    bool timedOut = false;  // killed by the runner after the time limit
    std::string out;
    std::string err;
};

struct ProgramCall {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;  // added to the runner's own
    std::string cwd;                                       // empty: the runner's
    bool asNobody = false;                                 // real and effective user "nobody"
    std::string input;                                     // its standard input; empty: the runner's
    // Once the standard output or error holds `when`, after `delayMs`: `act(pid)` runs (send a
    // signal, look at the processes). Actions run in order, each after the previous one.
    struct Action {
        std::string when;
        int delayMs;
        std::function<void(pid_t)> act;
    };
    std::vector<Action> actions;
    int timeLimitMs = 30000;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// For runs of zor-sim whose waits the test does not time: the stop's pauses and every sleep
// of the run pass ten times faster (the run time of -t stays real).
inline const std::pair<std::string, std::string> kQuickClock = {"ZOR_SIM_TIME_SCALE", "0.1"};

inline ProgramCall programCall(const std::string& program, std::vector<std::string> args, Env env = {},
                               const std::string& cwd = "", bool asNobody = false) {
    ProgramCall call;
    call.program = program;
    call.args = std::move(args);
    call.env = std::move(env);
    call.cwd = cwd;
    call.asNobody = asNobody;
    return call;
}

// Whether a program's output or log holds the text.
inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline std::function<void(pid_t)> sendSignal(int sig) {
    return [sig](pid_t pid) { ::kill(pid, sig); };
}

// A copy of a program that the user "nobody" can run: the build tree may lie where only root
// reaches (a clone in /root), so a run as nobody starts this copy instead, in a folder of its
// own that everyone may enter; both go with the scope.
class ProgramForNobody {
public:
    explicit ProgramForNobody(const std::string& program) {
        if (!dir.path().empty() && ::chmod(dir.path().c_str(), 0755) == 0) {
            const std::string copy = dir / "program";
            writeFile(copy, readFile(program));
            if (::chmod(copy.c_str(), 0755) == 0) path = copy;
        }
    }
    std::string path;  // empty when the copy could not be made

private:
    FixtureRoot dir;
};

inline ProgramRun runProgram(const ProgramCall& call) {
    ProgramRun run;
    std::unique_ptr<ProgramForNobody> nobodysCopy;
    if (call.asNobody) {
        nobodysCopy = std::make_unique<ProgramForNobody>(call.program);
        if (nobodysCopy->path.empty()) {
            run.err = "the program could not be copied where the user nobody reaches it";
            return run;
        }
    }
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return run;
    std::vector<std::string> words = {nobodysCopy ? nobodysCopy->path : call.program};
    words.insert(words.end(), call.args.begin(), call.args.end());
    int inPipe[2] = {-1, -1};
    if (!call.input.empty()) {
        // Small enough for the pipe's buffer: written whole before the program starts.
        if (::pipe2(inPipe, O_CLOEXEC) != 0 ||
            ::write(inPipe[1], call.input.data(), call.input.size()) != ssize_t(call.input.size()))
            return run;
        ::close(inPipe[1]);
    }
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        if (inPipe[0] >= 0) ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::setpgid(0, 0);  // its own group, as a shell starts a job
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM, SIGPIPE, SIGCHLD}) ::signal(sig, SIG_DFL);
        for (const auto& e : call.env) ::setenv(e.first.c_str(), e.second.c_str(), 1);
        if (!call.cwd.empty() && ::chdir(call.cwd.c_str()) != 0) ::_exit(126);
        if (call.asNobody) {
            struct passwd* nobody = ::getpwnam("nobody");
            if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(125);
        }
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (inPipe[0] >= 0) ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    size_t next = 0;
    Clock::time_point seen{};
    bool waitingDelay = false;
    struct pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto now = Clock::now();
        if (!run.timedOut && now - start > std::chrono::milliseconds(call.timeLimitMs)) {
            ::kill(pid, SIGKILL);
            run.timedOut = true;
        }
        if (next < call.actions.size()) {
            const auto& a = call.actions[next];
            if (!waitingDelay && (has(run.out, a.when) || has(run.err, a.when))) {
                waitingDelay = true;
                seen = now;
            }
            if (waitingDelay && now - seen >= std::chrono::milliseconds(a.delayMs)) {
                a.act(pid);
                ++next;
                waitingDelay = false;
                continue;
            }
        }
        if (::poll(fds, 2, 10) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[8192];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? run.out : run.err).append(buf, size_t(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.termSignal = WTERMSIG(status);
    return run;
}

#if defined(ZOR_SIM_STATE_BIN)
// What the simulated server's state file holds for the registers named ("msr:0x1a0@0", ...).
inline std::string simState(const std::string& file, const std::vector<std::string>& regs) {
    std::vector<std::string> args = {file};
    args.insert(args.end(), regs.begin(), regs.end());
    return runProgram(programCall(ZOR_SIM_STATE_BIN, args)).out;
}

// The default server's cores and thread slots per core, as the simulated server gives them.
struct Shape {
    int cores = 0;
    int threads = 0;
};

inline Shape defaultShape() {
    Shape shape;
    std::istringstream facts(runProgram(programCall(ZOR_SIM_STATE_BIN, {"--profile"})).out);
    for (std::string key; facts >> key;) {
        if (key == "cores")
            facts >> shape.cores;
        else if (key == "threads")
            facts >> shape.threads;
    }
    return shape;
}
#endif
