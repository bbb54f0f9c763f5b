/*
 * Keeps one process-wide clock state behind a mutex, plus a thread-local record of the calling
 * thread's last look. running() returns either the scripted time, converted from nanoseconds to
 * whole microseconds with a time-stamp counter derived from tscHz, or the real monotonic clock and
 * __rdtsc. look() stores that reading together with the generation it was read under. now()
 * returns the stored look only while that generation still matches. Because script() and
 * unscript() each raise the generation, they make every thread's earlier look stale without
 * touching other threads' storage.
 */
#include "sim/sim_clock.h"

#include <x86intrin.h>

#include <cmath>
#include <ctime>
#include <mutex>

namespace {

struct State {
    std::mutex lock;
    bool scripted = false;
    uint64_t nanos = 0;
    double tscHz = 0;
    unsigned generation = 0;
};

State& state() {
    static State s;
    return s;
}

// The calling thread's last look at the clock.
struct Look {
    bool taken = false;
    unsigned generation = 0;
    SimInstant at;
};
thread_local Look t_look;

// The generation is read under the same lock as the scripted values, so a caller never pairs a
// time with the wrong generation. The real clock is read after the lock is released.
SimInstant running(unsigned* generation) {
    State& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        *generation = s.generation;
        if (s.scripted) {
            SimInstant t;
            t.micros = s.nanos / 1000;
            // Example: with tscHz 2e9 and 1500 µs scripted, tsc = 1500 * 2e9 * 1e-6 = 3,000,000.
            t.tsc = uint64_t(std::llround(double(t.micros) * s.tscHz * 1e-6));
            return t;
        }
    }
    SimInstant t;
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    t.tsc = __rdtsc();
    t.micros = uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
    return t;
}

}  // namespace

namespace SimClock {

SimInstant now() {
    unsigned generation = 0;
    const SimInstant t = running(&generation);
    // A look taken before a switch between real and scripted time is ignored here, even though
    // forget() was never called.
    return t_look.taken && t_look.generation == generation ? t_look.at : t;
}

SimInstant look() {
    t_look.taken = true;
    t_look.at = running(&t_look.generation);
    return t_look.at;
}

void forget() { t_look.taken = false; }

void script(double tscHz) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.scripted = true;
    s.nanos = 0;
    s.tscHz = tscHz;
    ++s.generation;
}

void advance(double seconds) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.scripted && seconds > 0) s.nanos += uint64_t(std::llround(seconds * 1e9));
}

void unscript() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.scripted) return;
    s.scripted = false;
    ++s.generation;
}

bool scripted() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.scripted;
}

unsigned generation() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.generation;
}

}  // namespace SimClock
