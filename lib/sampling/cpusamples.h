#pragma once
// The processor sample records: per thread (CPUSamples), per package (CPUExtSamples),
// and the thermal-status bits they carry. The samplers fill them in place.
//
// Indexing within a package: thread values sit in the record of the thread ordinal,
// values read per core in the record of the core ordinal, and pair values (coreFrequency,
// coreUtilization, coreIpc, coreC0, coreC1) in the even thread record of each SMT pair.
#include <cstdint>
#include <memory>
#include <vector>

#include "timesamples.h"

// Utilisation as the monitor rows and run lines show it: a little over 99 (two counters read
// apart) shows as full.
inline double utilizationShown(double percent) { return percent > 99 ? 100 : percent; }

// Single bits of a thermal status register: now-bits and the log bits of earlier events.
struct ThermalStatus {
    Tracked<uint32_t> throttle{0, 1, 0};
    Tracked<uint32_t> prochot{0, 1, 0};
    Tracked<uint32_t> critical{0, 1, 0};
    Tracked<uint32_t> throttleLog{0, 0, 0};
    Tracked<uint32_t> prochotLog{0, 0, 0};
    Tracked<uint32_t> criticalLog{0, 0, 0};
};

struct CPUSamples {
    TimeSamples tsc;                           // time-stamp counter, rate: its frequency in Hz
    TimeSamples clk;                           // APERF or unhalted core clocks
    TimeSamples refClk;                        // MPERF or unhalted reference clocks
    TimeSamples instRetired;                   // instructions retired, delta only
    TimeSamples ipcClk;                        // unhalted core clocks for IPC, delta only
    TimeSamples c0Mperf;                       // MPERF for C0 residency, delta only
    TimeSamples c0;                            // rate: C0 residency, percent
    TimeSamples c1;                            // rate: C1 residency, percent
    TimeSamples c6;                            // rate: core C6 residency, percent
    TimeSamples c0Tsc;                         // time-stamp counter for C0 residency, delta only
    Tracked<double> frequency{1e10, 1e10, 0};  // Hz
    double coreFrequency = 0;
    TimeSamples utilRef;                     // reference clock for utilisation
    TimeSamples utilTsc;                     // time-stamp counter for utilisation
    Tracked<double> utilization{0, 100, 0};  // percent
    double coreUtilization = 0;
    Tracked<int32_t> temperature{0, 200, 0};  // degrees C
    Tracked<int32_t> dts{0, 200, 0};          // degrees below the TCC activation temperature
    Tracked<double> voltage{0, 0, 0};         // volts
    Tracked<uint32_t> ratio{0, 0, 0};         // current P-state ratio
    double ipc = 0;
    double coreIpc = 0;
    double coreC0 = 0;  // percent, generations that compute C0 per thread
    double coreC1 = 0;
    ThermalStatus thermal;

    CPUSamples() = default;
    CPUSamples(const CPUSamples&) = delete;
    CPUSamples& operator=(const CPUSamples&) = delete;
};

struct CPUExtSamples {
    std::vector<std::unique_ptr<CPUSamples>> samples;  // one per thread of the package
    TimeSamples pkgEnergy;                             // rate: package power, W
    TimeSamples coreEnergy;                            // rate: core power, W
    TimeSamples pc2;                                   // package C2 residency, percent
    TimeSamples pc6;                                   // package C6 residency, percent
    double avgDts = 0;
    double avgTemperature = 0;
    double avgUtilization = 0;
    double avgFrequency = 0;  // Hz
    double avgIpc = 0;
    double avgVoltage = 0;
    double avgRatio = 0;
    double maxFrequency = 0;  // Hz, latest pass
    double avgC0 = 0;
    double avgC1 = 0;
    double avgC6 = 0;
    Tracked<int32_t> temperature{0, 200, 0};
    Tracked<int32_t> dts{0, 200, 0};
    Tracked<double> vid{0, 10.0, 0};  // volts
    ThermalStatus thermal;            // now-bits: OR over the cores of the latest pass

    explicit CPUExtSamples(unsigned threads);
    CPUExtSamples(const CPUExtSamples&) = delete;
    CPUExtSamples& operator=(const CPUExtSamples&) = delete;

    // The record at index i, or null when the package has no such record.
    CPUSamples* at(unsigned i) const { return i < samples.size() ? samples[i].get() : nullptr; }
};
