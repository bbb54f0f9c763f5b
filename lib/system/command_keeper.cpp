#include "command_keeper.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "keeper_process.h"
#include "process_clone.h"
#include "process_handle.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How long the killed command and what it started may take to be gone. One stuck in the kernel
// (a firmware read that never returns) does not die until the read does: it is left to the
// system rather than holding the program.
constexpr std::chrono::milliseconds kKilledCommandGone{250};
// How often a keeper without a handle is looked at.
constexpr int kKeeperLookMs = 20;

}  // namespace

CommandKeeper::~CommandKeeper() { finish(); }

bool CommandKeeper::start(const std::string& command, int out) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    // Made before the fork: from the fork to its exit the keeper only makes system calls.
    std::string shell = "sh", option = "-c", text = command;
    char* argv[] = {&shell[0], &option[0], &text[0], nullptr};
    const KeeperPlan plan = {
        "/bin/sh", argv, environ, out, ends[1], ::getpid(), int(kKilledCommandGone.count())};
    // No signal at its end: the program's handling of SIGCHLD (ignored once the run is under
    // way) neither collects it nor is woken by it; only collect() takes it.
    const pid_t keeper = cloneProcess(0);
    if (keeper == 0) keepCommand(plan);
    ::close(ends[1]);
    if (keeper < 0) {
        ::close(ends[0]);
        return false;
    }
    m_keeper = keeper;
    m_control = ends[0];
    // Not collected yet, so the id is still the keeper's.
    m_handle = pidfdOpen(keeper);
    return true;
}

void CommandKeeper::finish() {
    if (m_keeper <= 0) return;
    // Shut, not only closed: a copy another thread's fork took keeps no keeper waiting.
    ::shutdown(m_control, SHUT_RDWR);
    // Only through its handle: its id could name another process if something else of the
    // program collected the keeper meanwhile (a wait for any child with __WALL). Without a
    // handle the keeper is left to end within its own while.
    if (!collect(Clock::now() + 2 * kKilledCommandGone) && m_handle >= 0) {
        pidfdSignal(m_handle, SIGKILL);
        collect(Clock::now() + kKilledCommandGone);
    }
    ::close(m_control);
    if (m_handle >= 0) ::close(m_handle);
    m_keeper = m_handle = m_control = -1;
}

bool CommandKeeper::collect(Clock::time_point until) {
    for (;;) {
        const pid_t got = ::waitpid(m_keeper, nullptr, WNOHANG | __WALL);
        if (got == m_keeper || (got < 0 && errno != EINTR)) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd gone = {m_handle, POLLIN, 0};
        ::poll(&gone, m_handle >= 0 ? 1 : 0, m_handle >= 0 ? int(left) : kKeeperLookMs);
    }
}
