#pragma once
// The front end's per-package and per-core records, built by the run preparation
// and then read and updated by the generator and the monitor.
#include <cstdint>
#include <vector>

// The three arguments a power kernel is called with on one thread slot.
struct KernelArgs {
    uint64_t segmentBase = 0;
    uint64_t roundAddress = 0;
    uint64_t aux = 0;
};

class CCoreData {
public:
    explicit CCoreData(uint32_t coreIndex = 0) : index(coreIndex) {}

    uint32_t index = 0;
    uint32_t thermLog = 0;
    int32_t thermLogCount = 0;
    KernelArgs kernelArgs[2];  // per thread slot 0 and 1
    void* memTestBuf[2] = {nullptr, nullptr};
    uint64_t memTestLen[2] = {0, 0};
    void* pmemTestBuf[2] = {nullptr, nullptr};
    uint64_t pmemTestLen[2] = {0, 0};
};

class CCPUData {
public:
    explicit CCPUData(uint32_t packageIndex = 0) : index(packageIndex) {}

    std::vector<CCoreData> cores;
    uint32_t index = 0;
    uint32_t thermLog = 0;
    int32_t thermLogCount = 0;  // held at 999
    bool savedTurbo = false;
    int32_t savedUncoreRatio = 0;
    // A setting whose save failed is never changed, and only what the run changed is
    // written back at the end, so the package is left as it was found.
    bool turboSaved = false;
    bool uncoreSaved = false;
    std::vector<unsigned> turboThreadsSet;  // the thread ordinals whose turbo the run wrote
    bool uncoreSet = false;                 // the run wrote the uncore maximum ratio
    // The voltage ramp wrote offsets (or tried to), the core domain's in the per-core form or
    // the package form; the reset writes them back in that form and reads back what it may
    // not have put back to 0.
    bool coreOffsetSet = false;
    bool coreOffsetPerCore = false;
    bool clmOffsetSet = false;
};
