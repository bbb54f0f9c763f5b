#pragma once
// A package of a simulated server running live, with its processor model, a sampler and a
// package record, for tests of the processor sampler. The busy share can be scripted per OS
// processor and the clock stopped and moved (SimCpuLive).
#include <memory>
#include <string>
#include <vector>

#include "cpuutil.h"
#include "sim/sim_cpu_live.h"
#include "sim_cpu_fixture.h"

// A built-in profile of a chosen fixed shape (one package).
inline SimProfile samplerProfile(const char* name, unsigned cores, unsigned threads) {
    SimProfile p = simProfileNamed(name);
    p.adaptive = false;
    p.packages = 1;
    p.coresPerPackage = cores;
    p.threadsPerCore = threads;
    p.busNumbers.resize(1);
    return p;
}

// The processor sampler passes of the front end, in its order.
inline void cpuSamplerPass(CPUUtil& util, CPUExtSamples& ext) {
    util.samplePkgPower(ext);
    util.sampleCorePower(ext);
    util.sampleCPUVoltage(ext);
    util.sampleCPUTemp(ext);
    util.sampleCPUFreq(ext);
    util.sampleCPUUtil(ext);
    util.sampleCoreIPC(ext);
    util.sampleCStatesResidency(ext);
}

struct SamplerBench {
    // live: the counters run; otherwise every register holds what is stored in it.
    explicit SamplerBench(const SimProfile& p, bool live = true)
        : identity(p),
          machine(p, false),
          cpu(machine.cpu()),
          live(SimCpuLive::of(machine.server)),
          util(new CPUUtil(cpu.get(), nullptr, nullptr, &machine.msr, &machine.topology)),
          ext(cpu->threadCount()) {
        if (live) this->live->start();
    }

    SimServer& server() { return machine.server; }
    unsigned os(unsigned thread) const { return cpu->osThreadNum(thread); }

    // Busy share per thread ordinal of the package.
    void scriptBusy(const std::vector<double>& byThread) {
        std::vector<double> byOs(machine.profile.logicalCount(), 0.0);
        for (unsigned t = 0; t < byThread.size() && t < cpu->threadCount(); ++t) byOs[os(t)] = byThread[t];
        live->setBusyShare([byOs](unsigned n) { return n < byOs.size() ? byOs[n] : 0.0; });
    }

    // Register writes logged since mark, as (processor, register, value).
    struct Write {
        unsigned cpu;
        unsigned msr;
        uint64_t value;
        bool operator==(const Write& o) const { return cpu == o.cpu && msr == o.msr && value == o.value; }
    };
    uint64_t mark() { return machine.server.log().total(); }
    std::vector<Write> writesSince(uint64_t from) {
        std::vector<Write> out;
        for (const auto& e : machine.server.log().entries())
            if (e.sequence >= from && e.write && e.space == SimSpace::Msr)
                out.push_back({e.cpu, unsigned(e.address), e.value});
        return out;
    }

    void samplePass() { cpuSamplerPass(*util, ext); }

    // The clock stopped at tscHz and the busy share scripted, the sampler initialised, then a
    // baseline pass and a pass one simulated second later.
    void passesOneSecondApart(double tscHz, const std::vector<double>& busyByThread) {
        live->scriptClock(tscHz);
        scriptBusy(busyByThread);
        util->initialize(true);
        samplePass();
        live->advanceClock(1.0);
        samplePass();
    }

    CPUSamples& rec(unsigned i) { return *ext.samples[i]; }

    SimProfileOverride identity;  // the identification doors answer for this profile
    SimCpuMachine machine;
    std::unique_ptr<CPU> cpu;
    std::shared_ptr<SimCpuLive> live;
    std::unique_ptr<CPUUtil> util;
    CPUExtSamples ext;
};

inline std::ostream& operator<<(std::ostream& o, const SamplerBench::Write& w) {
    return o << "cpu " << w.cpu << " msr 0x" << std::hex << w.msr << " = 0x" << w.value << std::dec;
}
