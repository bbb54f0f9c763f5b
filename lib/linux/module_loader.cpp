#include "linux/module_loader.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

long long nowMilliseconds() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Ends the child without running the parent's exit handlers or flushing its stdio copies.
[[noreturn]] void runLoader(char* const* args) {
    char* const emptyEnvironment[] = {nullptr};
    execve(args[0], args, emptyEnvironment);
    static const char message[] = "Error loading msr.\n";
    ssize_t written = write(STDOUT_FILENO, message, sizeof message - 1);
    (void)written;
    _exit(127);
}

// True when the child ended (or can no longer be waited for) before the deadline.
bool waitBounded(pid_t child, int waitMilliseconds) {
    const long long deadline = nowMilliseconds() + waitMilliseconds;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(child, &status, WNOHANG);
        if (r == child) return true;
        if (r < 0 && errno != EINTR) return true;  // already collected elsewhere
        if (nowMilliseconds() >= deadline) return false;
        timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

ModuleLoader::Result ModuleLoader::ensure(const char* devicePath, char* const* args, int waitMilliseconds) {
    int fd = open(devicePath, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return Result::Present;
    }
    // Whatever the parent has buffered must not be written a second time by the child.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return Result::ForkFailed;
    if (child == 0) runLoader(args);
    return waitBounded(child, waitMilliseconds) ? Result::Ran : Result::TimedOut;
}
