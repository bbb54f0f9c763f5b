#pragma once
// The one stop of a run. A request records the exit status (the first request's status is
// kept), and wakes every thread that sleeps or waits here at once; every sleep and wait of
// the run's threads goes through it, so a stop is seen immediately and no thread has to be
// cancelled in the middle of a row or under a lock.
//
// The platform library sees it as its stop check: a descriptor that turns readable with the
// request lets a wait on other descriptors (the host-fact commands) wake with it.
//
// Any thread may call every member. Not async-signal-safe: the run's signals are taken by
// an ordinary thread (sigwait), which calls request().
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "stop_check.h"

class RunStop : public StopCheck {
public:
    // Exit status of a normal stop (Ctrl-C, run time over).
    static constexpr int kNormalStatus = 0;

    RunStop();
    ~RunStop();
    RunStop(const RunStop&) = delete;
    RunStop& operator=(const RunStop&) = delete;

    // Stops the run with this exit status; true for the request that stopped it, false when
    // it was already stopped (the earlier status stays).
    bool request(int status);
    bool requested() const override { return m_stopped.load(std::memory_order_acquire); }
    // Readable from the request on, until reset (-1 when the system gave no descriptor).
    int stopDescriptor() const override { return m_wakeFd; }
    // The status of the first request; kNormalStatus while none was made.
    int status() const;

    // Sleeps `micros` microseconds of the run's clock, or less when the stop is requested
    // before they are over. True when the run is stopped (also when it already was).
    bool sleepFor(uint64_t micros);
    // Blocks until the stop is requested.
    void waitForStop();
    // Sleeps `micros` microseconds of the run's clock whether the stop is requested or not:
    // the stop's own pauses, which let killed loads and stopped threads end.
    void pauseFor(uint64_t micros);

    // The run's clock: real time is `scale` times the clock's time (1 in a run; tests make
    // sleeps shorter with a small scale). Set before any thread sleeps.
    void setClockScale(double scale);
    // Sum of the clock time asked for by every sleepFor and pauseFor, whether it ran out or was cut
    // short: lets tests check what the code waited without timing it.
    uint64_t requestedSleepMicros() const { return m_slept.load(std::memory_order_relaxed); }

    // A fresh, unstopped state (a second run in one process, as tests do); no thread may be
    // waiting.
    void reset();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopped{false};
    int m_status = kNormalStatus;
    double m_scale = 1.0;
    std::atomic<uint64_t> m_slept{0};
    int m_wakeFd;
};

// The run's stop seen as the settings record's flag: reads say whether the stop was
// requested; storing true requests a normal stop, storing false makes the stop fresh again
// (the defaults of the settings record).
class StopFlag {
public:
    explicit StopFlag(RunStop& stop) : m_stop(stop) {}
    StopFlag(const StopFlag&) = delete;
    StopFlag& operator=(const StopFlag&) = delete;

    operator bool() const { return m_stop.requested(); }
    StopFlag& operator=(bool stop);

private:
    RunStop& m_stop;
};
