#pragma once
// One sampled counter, and the value/min/max triples that the sample records carry.
#include <cstdint>

// Which running extremes a sampler keeps; both off unless a caller turns them on.
struct Tracking {
    bool min = false;
    bool max = false;
};

template <class T>
inline void trackExtremes(T value, T& min, T& max, const Tracking& tracking) {
    if (tracking.min && value < min) min = value;
    if (tracking.max && value > max) max = value;
}

// A value with its running minimum and maximum.
template <class T>
struct Tracked {
    T value;
    T min;
    T max;

    // Stores v and moves the extremes the tracking asks for.
    void set(T v, const Tracking& tracking) {
        value = v;
        trackExtremes(value, min, max, tracking);
    }
};

struct TimeSamples {
    uint64_t prevTime = 0;
    uint64_t curTime = 0;  // microseconds, or time-stamp-counter ticks for percent counters
    uint64_t prevValue = 0;
    uint64_t curValue = 0;
    double rate = 0;  // unit depends on the counter kind
    double min = 1e10;
    double max = 0;
    double delta = 0;
};
