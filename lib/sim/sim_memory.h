#pragma once
// The memory side of the simulated server, live: each channel's read, write and
// persistent-memory traffic (from the load on the package's processors, or a scripted
// rate), the DIMM temperatures that follow it, and the package's DRAM power. The
// registers that show these figures are defined by the "memory" populator
// (sim_memory_regs.cpp); this object holds the figures and the clock they advance with.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "sim/sim_profile.h"

class SimServer;

class SimMemory {
public:
    // Traffic of one channel, MB/s (10^6 bytes per second).
    struct Rates {
        double read = 0;
        double write = 0;
        double pmemRead = 0;
        double pmemWrite = 0;
    };

    // Idle traffic of a package and what each fully busy processor adds, MB/s.
    static constexpr double kIdleReadMBps = 120;
    static constexpr double kReadPerBusyMBps = 2400;
    static constexpr double kWriteShare = 0.4;
    static constexpr double kPmemShare = 0.1;
    // A channel at this bandwidth or more heats its DIMMs by the full rise.
    static constexpr double kChannelPeakMBps = 12000;
    static constexpr double kDimmRiseC = 28;

    explicit SimMemory(const SimProfile& profile);

    // The live memory of a server, null when it has none.
    static std::shared_ptr<SimMemory> of(const SimServer& server);
    static void attach(const SimServer& server, std::shared_ptr<SimMemory> memory);

    // Every channel that holds a DIMM runs at these rates (persistent ones only where a
    // persistent DIMM sits) instead of following the load. ZOR_SIM_MEM_RATE="read,write[,pread,pwrite]"
    // sets it for a whole run.
    void script(const Rates& rates);
    void unscript();
    // Seconds of a monotonic clock (the server's time base unless a test gives its own), and
    // the busy share 0..1 of a simulated processor.
    void setClock(std::function<double()> seconds);
    void setBusyShare(std::function<double(unsigned os)> share);

    const SimProfile& profile() const { return profile_; }
    const SimDimm* dimmAt(unsigned mc, unsigned ch, unsigned slot) const;
    bool channelHasDimm(unsigned mc, unsigned ch) const;
    bool channelHasPersistent(unsigned mc, unsigned ch) const;

    Rates channelRates(unsigned pkg, unsigned mc, unsigned ch);
    // Degrees C now, approaching the load's steady temperature with the profile's time constant.
    double dimmTemperature(unsigned pkg, unsigned mc, unsigned ch, unsigned slot);
    double dramWatts(unsigned pkg);
    double now();

    // Whole 64-byte lines a counter of this kind gained since its last call (fractions carry).
    // kind: 0 read, 1 write, 2 persistent read, 3 persistent write.
    uint64_t linesSince(unsigned pkg, unsigned mc, unsigned ch, unsigned counter, unsigned kind);
    // Joules the package's DRAM used since the last call.
    double dramJoulesSince(unsigned pkg);

private:
    double packageBusy(unsigned pkg);

    SimProfile profile_;
    std::mutex lock;
    bool scripted = false;
    Rates scriptRates;
    std::function<double()> clock;
    std::function<double(unsigned)> busy;
    // When a figure was last brought up to date.
    struct Stamp {
        double at = -1;
        unsigned generation = 0;
        // Seconds since the last step into *seconds; false (nothing to charge) on the first
        // step, after the clock switched between real and scripted, or when t lies before it.
        bool step(double t, double* seconds);
    };
    struct Slot {
        double temperature = 0;
        Stamp stamp;
    };
    struct Counter {
        Stamp stamp;
        double carry = 0;
    };
    std::map<std::tuple<unsigned, unsigned, unsigned, unsigned>, Slot> slots;
    std::map<std::tuple<unsigned, unsigned, unsigned, unsigned>, Counter> counters;
    std::map<unsigned, Stamp> dramAt;
};
