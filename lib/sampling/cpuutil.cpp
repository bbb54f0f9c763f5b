/*
 * Owns the package's overclocking mailbox and routes every counter update through
 * CounterEngine::step. update reads the clock itself at the moment of the call. updateInPass
 * instead uses the clock that passTime took for the current pass, so all figures of one pass
 * describe one interval. Both end in updateAt, which passes the package's energy unit only for
 * energy counters.
 */
#include "cpuutil.h"

#include <cmath>

#include "clock_door.h"
#include "counterengine.h"
#include "cpu.h"
#include "ocmailbox.h"

CPUUtil::CPUUtil(CPU* cpu, MEM* mem, Chipset* chipset, IMSR* msr, CPUTopology* topology)
    : msr_(msr), cpu_(cpu), mem_(mem), chipset_(chipset), topology_(topology) {
    mailbox = new OCMailbox(cpu, msr, topology);
}

CPUUtil::~CPUUtil() { delete mailbox; }

void CPUUtil::update(CounterType kind, TimeSamples* rec, uint64_t value) {
    const PlatformTime t = platformTime();
    updateAt(kind, rec, value, kind == TSC_PERCENT ? t.tsc : t.micros, 64);
}

const PlatformTime& CPUUtil::passTime(Sampler by) {
    // A new pass starts when no sampler has run yet, or when a sampler comes that is not later
    // than the last one. Example: samplers 1 and 5 share one clock, and then sampler 3 takes a new
    // one.
    if (passSampler == 0 || by <= passSampler) passClock = platformTime();
    passSampler = by;
    return passClock;
}

void CPUUtil::updateInPass(CounterType kind, TimeSamples* rec, uint64_t value) {
    updateAt(kind, rec, value, kind == TSC_PERCENT ? passClock.tsc : passClock.micros, 64);
}

void CPUUtil::updateAt(CounterType kind, TimeSamples* rec, uint64_t value, uint64_t now, unsigned width) {
    static const CounterEngine::Kind kKinds[] = {CounterEngine::Kind::Rate, CounterEngine::Kind::Energy,
                                                 CounterEngine::Kind::TscPercent, CounterEngine::Kind::Delta};
    // kKinds is indexed by the CounterType value, so an out-of-range kind would read past the
    // table.
    if (!rec || kind < RATE || kind > DELTA) return;
    double unit = kind == ENERGY ? cpu_->getCPUEnergyUnit() : 1.0;
    *rec = CounterEngine::step(*rec, kKinds[kind], value, now, unit, tracking(), width);
}

void CPUUtil::keepFinite(double value, double& out) {
    if (std::isfinite(value)) out = value;
}
