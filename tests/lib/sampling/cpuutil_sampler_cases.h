#pragma once
// The package shapes and busy shares the processor sampler's tests share.
#include <vector>

#include "sim_sampler_fixture.h"

struct Shape {
    const char* profile;
    unsigned cores;
    unsigned threads;
};

// Busy share per thread ordinal; no thread idles, so the fixed counters always move.
inline const std::vector<double> kBusy = {1.0, 0.5, 0.25, 0.75};

inline unsigned coreOf(SamplerBench& b, unsigned thread) {
    unsigned pkg = 0, core = 0, slot = 0;
    b.machine.profile.locate(b.os(thread), &pkg, &core, &slot);
    return core;
}
