#pragma once
// The memory sample records: per channel bandwidth (MEMChanSamples) and per package
// (MEMExtSamples). The memory sampler fills them in place.
#include <cstdint>
#include <memory>
#include <vector>

#include "timesamples.h"

struct MEMChanSamples {
    TimeSamples counters[4];             // memory-controller counters 0 to 3, in 64-byte lines
    Tracked<double> read{0, 0, 0};       // MB/s, counter 0
    Tracked<double> write{0, 0, 0};      // MB/s, counter 1
    Tracked<double> nvlxRead{0, 0, 0};   // MB/s, counter 2
    Tracked<double> nvlxWrite{0, 0, 0};  // MB/s, counter 3

    MEMChanSamples() = default;
    MEMChanSamples(const MEMChanSamples&) = delete;
    MEMChanSamples& operator=(const MEMChanSamples&) = delete;
};

struct MEMExtSamples {
    TimeSamples dramPower;                       // rate: DRAM power, W
    std::vector<uint32_t> dimmTemp{0, 1, 2, 3};  // mean DIMM temperature per controller
    std::vector<uint32_t> mxbTemp{0, 1, 2, 3};
    std::vector<std::unique_ptr<MEMChanSamples>> channels;  // controller-major
    double readBw = 0;                                      // MB/s
    double writeBw = 0;
    double nvlxReadBw = 0;
    double nvlxWriteBw = 0;

    MEMExtSamples(unsigned controllers, unsigned channelsPerController);
    MEMExtSamples(const MEMExtSamples&) = delete;
    MEMExtSamples& operator=(const MEMExtSamples&) = delete;

    // The channel record of (controller, channel), or null when there is none.
    MEMChanSamples* channel(unsigned controller, unsigned chan) const;

private:
    unsigned perController;
};
