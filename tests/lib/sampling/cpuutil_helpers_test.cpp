// CPUUtil's affinity helpers. They move the process's initial thread, so
// each case runs in a forked, single-threaded child.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "cpuutil.h"

namespace {

// Runs body in a child; its text (empty when all went well) comes back through a pipe.
std::string inChild(const std::function<std::string()>& body) {
    // The pipe carries the child's result text back; the parent keeps only the read end and the
    // child only the write end.
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    // Flushing before fork leaves no buffered output that both processes could later print twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string text = body();
        ssize_t n = ::write(fds[1], text.data(), text.size());
        // _exit skips the exit handlers and static destructors, so the test framework's teardown
        // never runs in the child. A short write exits with 1, which the parent reports.
        _exit(n == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    // Closing the parent's write end is required: otherwise read never sees end-of-file after the
    // child exits, and the loop below blocks.
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A crash or a short write adds this note, so the text is never empty and the test fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (child did not finish)";
    return text;
}

bool sameAffinity(const cpu_set_t& a) {
    cpu_set_t now;
    CPU_ZERO(&now);
    // A pid of 0 reads the mask of the calling thread.
    sched_getaffinity(0, sizeof now, &now);
    return CPU_EQUAL(&a, &now);
}

TEST(CPUUtilHelpers, PinsToEachProcessorAndRestores) {
    EXPECT_EQ(inChild([] {
                  cpu_set_t before;
                  sched_getaffinity(0, sizeof before, &before);
                  void* saved = CPUUtil::backupAffinity();
                  if (!saved) return std::string("no saved mask");
                  // The saved mask must match, byte for byte, the mask read before anything was
                  // pinned.
                  if (memcmp(saved, &before, sizeof before) != 0) return std::string("saved mask differs");
                  const unsigned online = std::thread::hardware_concurrency();
                  for (unsigned cpu = 0; cpu < online; ++cpu) {
                      // Processors outside the starting mask are skipped, since pinning to them is
                      // not expected to succeed.
                      if (!CPU_ISSET(cpu, &before)) continue;
                      if (!CPUUtil::setAffinity(cpu))
                          return "setAffinity(" + std::to_string(cpu) + ") failed";
                      cpu_set_t now;
                      sched_getaffinity(0, sizeof now, &now);
                      if (CPU_COUNT(&now) != 1 || !CPU_ISSET(cpu, &now))
                          return "not pinned to " + std::to_string(cpu);
                      // Pinning must already have moved the thread, not just changed its mask.
                      if (sched_getcpu() != static_cast<int>(cpu))
                          return "running elsewhere than " + std::to_string(cpu);
                  }
                  CPUUtil::restoreAffinity(saved);
                  return std::string(sameAffinity(before) ? "" : "affinity not restored");
              }),
              "");
}

TEST(CPUUtilHelpers, NumbersPastTheMaskAreRefusedAndChangeNothing) {
    EXPECT_EQ(inChild([] {
                  cpu_set_t before;
                  sched_getaffinity(0, sizeof before, &before);
                  // Every number here is at or past the 1024 processors a glibc cpu_set_t holds.
                  for (unsigned cpu : {1024u, 4096u, 0xFFFFFFFFu}) {
                      if (CPUUtil::setAffinity(cpu))
                          return "setAffinity(" + std::to_string(cpu) + ") succeeded";
                      if (!sameAffinity(before)) return "affinity changed by " + std::to_string(cpu);
                  }
                  return std::string();
              }),
              "");
}

}  // namespace
