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
    // Only what was saved and then changed by the run is written back at the end: a save
    // whose read failed must never put its 0 over the processor's real setting.
    bool turboSaved = false;
    bool uncoreSaved = false;
    bool turboSet = false;   // the run set turbo on every thread of the package
    bool uncoreSet = false;  // the run set the uncore maximum ratio
};
