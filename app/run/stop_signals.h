#pragma once
// The signals that stop a run are taken in ordinary thread context, never in a handler:
// blocked from the start of main in every thread (new threads inherit the mask; the
// workload processes unblock them), and received by one thread that waits for them and
// hands each to a callback.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <functional>

class StopSignals {
public:
    // Every signal that stops the run, whoever sends it (terminal keys, kill, the run-time
    // timer); the workload processes reset the same ones to their defaults, so they die of
    // them instead.
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};

    // Blocks the stop signals in the calling thread, and so in every thread started from it
    // later, and ignores SIGPIPE: a reader of standard output that goes away makes the
    // writes fail instead of ending the tool with the platform still changed. Call first in
    // main, before any thread exists.
    static void block();
    // In a forked load: the stop signals back to their defaults and nothing blocked, so the
    // load dies of them. Only calls that are safe after a fork in a process with threads.
    static void defaultsInChild();

    // Starts the thread that receives them; onSignal(signal number) runs on that thread,
    // once per signal received.
    explicit StopSignals(std::function<void(int)> onSignal);
    // Ends the thread. Signals arriving afterwards stay blocked and are never acted on.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the thread could not be started (the reason went to standard error).
    bool running() const { return m_started; }

private:
    static void* receive(void* self);

    std::function<void(int)> m_onSignal;
    std::atomic<bool> m_closing{false};
    pthread_t m_thread{};
    bool m_started = false;
};
