#pragma once
// The processor sampler of one package: its static helpers around processor affinity and
// time (used by every subsystem), the counter engine's processor-side member, and the
// processor generation tests and names. Sampling members are declared in their own group.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "clock_door.h"
#include "cpusamples.h"
#include "sampler_error.h"
#include "timesamples.h"

class CPU;
class MEM;
class Chipset;
class IMSR;
class CPUTopology;
class OCMailbox;

class CPUUtil : public SamplerError {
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

    // ---- Counter engine: one update of rec with a new reading of a counter of this package,
    // timed by the clock as it reads after the counter was read. Percent counters are timed by
    // the time-stamp counter, the others by getTick; energy counters are divided by the
    // package's energy unit.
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

    // ---- Performance-counter controls (cpuutil_counters.cpp)
    void setFreqMethod(FrequencyMethod method) { freqMethod = method; }
    // One own record per thread; saves every thread's global and fixed-counter controls,
    // then programs the counters (the controls are written only when allowPmuWrites).
    void initialize(bool allowPmuWrites);
    // Enables the fixed counters on every thread of the package and zeroes them.
    void programPerfCnt();
    // A control the run wrote whose write-back failed: its register, the thread (ordinal) it
    // belongs to, whether it had been saved (one that was not is never written back), the
    // value read from it once every write-back is done, when it could be read, and the value
    // found (when saved).
    struct ControlLeft {
        unsigned msr;
        unsigned thread;
        bool saved;
        bool known;
        uint64_t value;
        uint64_t found;
    };
    // Writes the saved controls back, once; a control whose save failed is left alone.
    // Returns the controls the run wrote that could not be written back.
    std::vector<ControlLeft> cleanUp();

    // ---- Samplers of the caller's package record (cpuutil_samplers.cpp). A record with
    // fewer thread records than the package has threads is left alone (see hasError()).
    void samplePkgPower(CPUExtSamples& ext);
    void sampleCorePower(CPUExtSamples& ext);
    void sampleCPUVoltage(CPUExtSamples& ext);
    void sampleCPUPstate(CPUExtSamples& ext);
    void sampleCPUTemp(CPUExtSamples& ext);
    void sampleCPUFreq(CPUExtSamples& ext);
    void sampleCPUUtil(CPUExtSamples& ext);
    void sampleCoreIPC(CPUExtSamples& ext);
    void sampleCStatesResidency(CPUExtSamples& ext);

    // ---- Package getters (cpuutil_sample.cpp)
    double uncoreFreq();  // Hz
    double uncoreVolt();  // volts
    const Tracked<double>* packageVID();
    const Tracked<int32_t>* packageTemperature();
    const Tracked<int32_t>* packageDTS();

    // ---- Self-contained pass into the sampler's own records, and its results. Getters of a
    // core or thread give 0 before initialize() and for an index past the package.
    void sample();
    int32_t temperature(unsigned core) const;
    int32_t dts(unsigned core) const;
    uint32_t throttle(unsigned core) const;
    uint32_t prochot(unsigned core) const;
    uint32_t crittemp(unsigned core) const;
    double frequency(unsigned thread) const;
    double utilization(unsigned thread) const;
    double ipc(unsigned thread) const;
    double coreAvgUtilization() const { return avgUtilization; }
    double coreAvgFrequency() const { return avgFrequency; }
    double coreMaxFrequency() const { return maxFrequency; }
    int32_t coreAvgDTS() const { return avgDts; }
    int32_t coreAvgTemperature() const { return avgTemperature; }
    double packagePower() const { return pkgEnergy.rate; }
    double corePower() const { return coreEnergy.rate; }
    double uncorePower() const { return uncoreEnergy.rate; }

    // The package's overclocking mailbox (owned).
    OCMailbox* mailbox = nullptr;
    FrequencyMethod freqMethod = FREQ_FIXED;
    // Running extremes of the sampled values; off unless a caller turns them on.
    bool trackMin = false;
    bool trackMax = false;
    // Whether initialize() may write the counter controls.
    bool allowPmuWrites = false;

    // A control register as initialize() found it; not saved when its read failed. written:
    // the run has changed it.
    struct SavedControl {
        uint64_t value;
        bool saved;
        bool written;
    };
    std::vector<SavedControl> savedGlobalCtrl;  // per thread, in thread order
    std::vector<SavedControl> savedFixedCtrl;

private:
    // ---- Readings of one pass (cpuutil_readings.cpp). The samplers of one pass share one
    // reading of each counter of a thread, so their figures come from one instant and no
    // register is read twice.
    enum Counter { TSC, APERF, MPERF, FIXED0, FIXED1, FIXED2, COUNTERS };
    // The samplers, in the order the front end calls them. A pass is the samplers called in
    // this order; a sampler that comes again, or an earlier one, starts the next pass. A reading
    // is shared with the samplers after the one that took it in its pass.
    enum Sampler {
        PKG_POWER_SAMPLER = 1,
        CORE_POWER_SAMPLER,
        VOLTAGE_SAMPLER,
        PSTATE_SAMPLER,
        TEMP_SAMPLER,
        FREQ_SAMPLER,
        UTIL_SAMPLER,
        IPC_SAMPLER,
        CSTATE_SAMPLER
    };
    struct Reading {
        uint64_t value = 0;
        uint64_t tick = 0;  // the clock of the pass it was read in
        int takenBy = 0;    // the latest sampler that used it; 0: none
    };
    // The clock reading of the pass that sampler `by` belongs to. Taken once, by the first
    // sampler of a pass, before it reads any register: every figure of the pass is timed by it,
    // so all of them describe one interval.
    const PlatformTime& passTime(Sampler by);
    // One engine update timed by the current pass's clock (time-stamp ticks for percent
    // counters, microseconds for the others).
    void updateInPass(CounterType kind, TimeSamples* rec, uint64_t value);
    struct ThreadReadings {
        Reading counters[COUNTERS];
        // MPERF as last seen while the thread's fixed counters stood still.
        uint64_t idleMperf = 0;
        bool idleMperfSeen = false;
    };
    const Reading& reading(unsigned thread, Counter counter, Sampler by);
    // Forgets the readings of the fixed counters (after they were zeroed).
    void forgetFixedReadings();
    void updateFrom(CounterType kind, TimeSamples* rec, Counter counter, const Reading& r);
    unsigned widthOf(Counter counter) const { return counter >= FIXED0 ? fixedWidth : 64; }

    // ---- Beside the counter controls (cpuutil_counters.cpp).
    // For a thread whose fixed counters did not move over the interval: whether it was idle
    // (halted throughout, or its counters are still enabled) rather than stopped by lost controls.
    bool idleNotStopped(unsigned thread);
    // Whether the thread's controls let fixed counters 0 to 2 count.
    bool fixedCountersEnabled(unsigned thread);
    // The fixed counters' width as the processor reports it (48 bits when it does not).
    static unsigned reportedFixedWidth();

    // ---- A thread's figures over the interval of its records' latest updates, shared by the
    // package samplers and the own pass (cpuutil_figures.cpp). Each goes into its `out`
    // argument, which keeps its value when there is nothing new or the result is implausible.
    // Frequency (Hz, at most 1e10); false when the thread did not run: time passed while its
    // reference clock stood still.
    bool threadFrequency(const CPUSamples& r, double& frequency) const;
    // Busy share in percent.
    static void threadUtilization(const CPUSamples& r, double& utilization);
    // Instructions per unhalted core clock, 0 to 100.
    static void threadIpc(const CPUSamples& r, double& ipc);

    // ---- The samplers' own helpers (cpuutil_samplers.cpp).
    // Whether a package record holds one thread record per thread of the package; when it
    // does not, the error is reported through reportError.
    bool recordsFit(const CPUExtSamples& ext);
    // After the fixed counters were zeroed: every thread's readings of them start afresh.
    void retakeFixedBaselines(CPUExtSamples* ext);

    // ---- Under all of them (cpuutil.cpp).
    // One engine update of rec with a reading taken at `now`, of a counter `width` bits wide.
    void updateAt(CounterType kind, TimeSamples* rec, uint64_t value, uint64_t now, unsigned width);
    // Stores `value` in `out` unless it is not finite.
    static void keepFinite(double value, double& out);

    std::vector<ThreadReadings> readings;  // per thread ordinal
    PlatformTime passClock;
    int passSampler = 0;  // the latest sampler of the current pass; 0: none yet
    unsigned fixedWidth = 48;

    uint32_t capid(int n) const;

    IMSR* msr_;
    CPU* cpu_;
    MEM* mem_;
    Chipset* chipset_;
    CPUTopology* topology_;

    // Own records of sample() and its results.
    std::vector<std::unique_ptr<CPUSamples>> samples;
    TimeSamples pkgEnergy, coreEnergy, uncoreEnergy;
    double avgUtilization = 0, avgFrequency = 0, maxFrequency = 0;
    int32_t avgDts = 0, avgTemperature = 0;
    // Latest package readings.
    double uncoreFrequency = 0, uncoreVoltage = 0;
    Tracked<double> vid{0, 1e10, 0};
    Tracked<int32_t> pkgTemperature{0, 200, 0};
    Tracked<int32_t> pkgDts{0, 200, 0};
};
