/*
 * Takes the stop signals through one waiting thread. block() masks them before any thread exists,
 * and the constructor then starts a thread that sigwaits on the same set and passes each signal to
 * the callback. The destructor sets the closing flag, sends SIGHUP to that thread and joins it.
 * defaultsInChild undoes both the mask and the dispositions in forked loads.
 */
#include "stop_signals.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

namespace {

// The signal that wakes the receiving thread to end it; one of the set it waits for.
constexpr int kWakeSignal = SIGHUP;

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : StopSignals::kSignals) sigaddset(&set, sig);
    return set;
}

}  // namespace

void StopSignals::block() {
    sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
}

void StopSignals::defaultsInChild() {
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : kSignals) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

StopSignals::StopSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal)) {
    int error = pthread_create(&m_thread, nullptr, &StopSignals::receive, this);
    if (error != 0) {
        std::fprintf(stderr, "signal thread create error: %s\n", std::strerror(error));
        return;
    }
    m_started = true;
}

StopSignals::~StopSignals() {
    if (!m_started) return;
    m_closing.store(true);
    // SIGHUP is in the waited set, so the thread's sigwait returns, sees the closing flag and
    // exits instead of calling back.
    pthread_kill(m_thread, kWakeSignal);
    pthread_join(m_thread, nullptr);
}

void* StopSignals::receive(void* self) {
    auto* watch = static_cast<StopSignals*>(self);
    const sigset_t set = stopSet();
    for (;;) {
        int sig = 0;
        // A failed sigwait is retried rather than ending the thread.
        if (sigwait(&set, &sig) != 0) continue;
        if (watch->m_closing.load()) return nullptr;
        watch->m_onSignal(sig);
    }
}
