#pragma once
// The processor sampler of one package: its static helpers around processor affinity and
// time (used by every subsystem), the counter engine's processor-side member, and the
// processor generation tests and names. Sampling members are declared in their own group.
#include <cstdint>
#include <string>

#include "timesamples.h"

class CPU;
class MEM;
class Chipset;
class IMSR;
class CPUTopology;
class OCMailbox;

class CPUUtil {
public:
    enum CounterType { RATE = 0, ENERGY = 1, TSC_PERCENT = 2, DELTA = 3 };
    enum FrequencyMethod { FREQ_TSC = 0, FREQ_APERF_MPERF = 1, FREQ_FIXED = 2 };

    // ---- Static helpers (affinity and time)
    // Pins the process's initial thread to OS processor os (at most 1023); true on success.
    static bool setAffinity(unsigned os);
    // The current 128-byte affinity mask in a heap buffer that restoreAffinity releases.
    static void* backupAffinity();
    static void restoreAffinity(void* mask);
    // Microseconds of a monotonic clock: for intervals only.
    static long getTick();
    // Configured (not only online) processors.
    static long OSProcessorCount();

    // ---- Construction
    CPUUtil(CPU* cpu, MEM* mem, Chipset* chipset, IMSR* msr, CPUTopology* topology);
    CPUUtil(const CPUUtil&) = delete;
    CPUUtil& operator=(const CPUUtil&) = delete;
    ~CPUUtil();

    IMSR* msr() const { return msr_; }
    CPU* cpu() const { return cpu_; }
    MEM* mem() const { return mem_; }
    Chipset* chipset() const { return chipset_; }
    CPUTopology* topology() const { return topology_; }

    // Stores the text and sets the error flag; returns 0.
    int reportError(const std::string& text);
    bool hasError() const { return errorFlag; }
    std::string error() const { return errorText; }

    // ---- Counter engine: one update of rec with a new reading of a counter of this package.
    // Percent counters are timed by the time-stamp counter, the others by getTick; energy
    // counters are divided by the package's energy unit.
    void update(CounterType kind, TimeSamples* rec, uint64_t value);
    Tracking tracking() const { return Tracking{trackMin, trackMax}; }

    // ---- Generation tests, from the signature (and capability registers where named)
    bool isTNW_MRWServer() const;
    bool isOKD() const;
    bool isPLM() const;
    bool isCVT() const;
    bool isUMB() const;
    bool isFMT() const;
    bool isCVT_D() const;     // CVT with the dense-server capability pattern
    bool isCVT_FPGA() const;  // CVT whose segment is the FPGA one
    bool isNDL() const;
    bool isNDL_D() const;
    bool isQRV() const;

    // ---- Names
    std::string getCPUCodeNameShortStr() const;
    std::string getCPUCodeNameLongStr() const;
    // Segment and wayness texts of a CAPID0 value; empty on generations that do not encode them.
    std::string getCPUSegmentStr(uint32_t capid0) const;
    std::string getCPUWayness(uint32_t capid0) const;
    // CAPID0's segment, flag and wayness packed as (5:3) << 6 | (2) << 2 | (1:0).
    uint32_t getCPUSegmentID() const;

    // The package's overclocking mailbox (owned).
    OCMailbox* mailbox = nullptr;
    FrequencyMethod freqMethod = FREQ_FIXED;
    // Running extremes of the sampled values; off unless a caller turns them on.
    bool trackMin = false;
    bool trackMax = false;

private:
    uint32_t capid(int n) const;

    bool errorFlag = false;
    std::string errorText;
    IMSR* msr_;
    CPU* cpu_;
    MEM* mem_;
    Chipset* chipset_;
    CPUTopology* topology_;
};
