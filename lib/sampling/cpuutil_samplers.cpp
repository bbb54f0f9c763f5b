// The samplers that fill the caller's package record: power, voltage, P-state, temperature
// and thermal status, frequency, utilisation, IPC and C-state residencies.
//
// Records: thread values sit in the record of the thread ordinal, values read per core in
// the record of the core ordinal, and SMT pair values in the even record of the pair.
// A ratio whose divisor did not move (or is not finite) keeps the previous value.
#include "cpu.h"
#include "cpuutil.h"
#include "thread_place.h"

namespace {

double mean(double sum, unsigned count) { return count ? sum / count : 0; }

// The mean per core of a sum of pair values, over the cores the package's threads fill (an odd
// thread count with SMT on counts its last core as half of one).
double meanPerCore(double sum, unsigned threads, bool smt) {
    const double cores = double(threads) / slotsPerCore(smt);
    return cores > 0 ? sum / cores : 0;
}

}  // namespace

bool CPUUtil::recordsFit(const CPUExtSamples& ext) {
    if (ext.samples.size() >= cpu_->threadCount()) return true;
    reportError("the package record holds fewer thread records than the package has threads");
    return false;
}

void CPUUtil::samplePkgPower(CPUExtSamples& ext) {
    passTime(PKG_POWER_SAMPLER);
    if (cpu_->hasPackageEnergy()) updateInPass(ENERGY, &ext.pkgEnergy, uint64_t(cpu_->packageEnergy()));
}

void CPUUtil::sampleCorePower(CPUExtSamples& ext) {
    passTime(CORE_POWER_SAMPLER);
    if (cpu_->hasCoreEnergy()) updateInPass(ENERGY, &ext.coreEnergy, uint64_t(cpu_->coreEnergy()));
}

void CPUUtil::sampleCPUVoltage(CPUExtSamples& ext) {
    if (!recordsFit(ext)) return;
    passTime(VOLTAGE_SAMPLER);
    double sum = 0;
    for (unsigned core = 0; core < cpu_->coreCount(); ++core) {
        CPUSamples& k = *ext.samples[core];
        k.voltage.set(cpu_->coreVoltage(core), tracking());
        sum += k.voltage.value;
    }
    ext.avgVoltage = mean(sum, cpu_->coreCount());
}

void CPUUtil::sampleCPUPstate(CPUExtSamples& ext) {
    if (!recordsFit(ext)) return;
    passTime(PSTATE_SAMPLER);
    double sum = 0;
    for (unsigned core = 0; core < cpu_->coreCount(); ++core) {
        CPUSamples& k = *ext.samples[core];
        k.ratio.set(cpu_->corePstate(core), tracking());
        sum += k.ratio.value;
    }
    ext.avgRatio = mean(sum, cpu_->coreCount());
}

void CPUUtil::sampleCPUTemp(CPUExtSamples& ext) {
    if (!recordsFit(ext)) return;
    passTime(TEMP_SAMPLER);
    const Tracking track = tracking();
    const int32_t target = int32_t(cpu_->tccTargetTemp());
    uint32_t throttle = 0, prochot = 0, critical = 0;
    double sumDts = 0, sumTemperature = 0;
    for (unsigned core = 0; core < cpu_->coreCount(); ++core) {
        CPUSamples& k = *ext.samples[core];
        // One read of the core's thermal status gives both the reading and the bits.
        const ThermalStatusWord status{cpu_->coreThermalStatus(core)};
        k.dts.value = int32_t(status.dts());
        ThermalStatus& th = k.thermal;
        th.throttle.value = status.throttle();
        th.throttleLog.value = status.throttleLog();
        th.prochot.value = status.prochot();
        th.prochotLog.value = status.prochotLog();
        th.critical.value = status.criticalTemp();
        th.criticalLog.value = status.criticalTempLog();
        throttle |= th.throttle.value;
        prochot |= th.prochot.value;
        critical |= th.critical.value;
        k.temperature.set(target - k.dts.value, track);
        // The status bits keep their lowest value only.
        const Tracking lowest{track.min, false};
        for (Tracked<uint32_t>* bit : {&th.throttle, &th.prochot, &th.critical}) bit->set(bit->value, lowest);
        sumDts += k.dts.value;
        sumTemperature += k.temperature.value;
    }
    ext.avgDts = mean(sumDts, cpu_->coreCount());
    ext.avgTemperature = mean(sumTemperature, cpu_->coreCount());
    ext.thermal.throttle.value = throttle;
    ext.thermal.prochot.value = prochot;
    ext.thermal.critical.value = critical;
}

void CPUUtil::sampleCPUFreq(CPUExtSamples& ext) {
    if (!recordsFit(ext)) return;
    passTime(FREQ_SAMPLER);
    const bool smt = cpu_->isSmtON();
    const unsigned threads = cpu_->threadCount();
    const bool aperf = freqMethod == FREQ_APERF_MPERF;
    double sum = 0, highest = 0;
    unsigned running = 0;
    bool evenRan = false;
    for (unsigned t = 0; t < threads; ++t) {
        CPUSamples& r = *ext.samples[t];
        const double old = r.frequency.value;
        updateFrom(RATE, &r.tsc, TSC, reading(t, TSC, FREQ_SAMPLER));
        if (freqMethod != FREQ_TSC) {
            const Counter clk = aperf ? APERF : FIXED1, ref = aperf ? MPERF : FIXED2;
            updateFrom(RATE, &r.clk, clk, reading(t, clk, FREQ_SAMPLER));
            updateFrom(RATE, &r.refClk, ref, reading(t, ref, FREQ_SAMPLER));
        }
        double frequency = old;
        // A thread that did not run has no frequency of its own: 0, and no part in the
        // package's average, maximum or its pair's mean.
        const bool ran = threadFrequency(r, frequency);
        if (!ran) frequency = 0;
        r.frequency.set(frequency, tracking());
        r.coreFrequency = frequency;
        const ThreadPlace place = placeOf(t, smt);
        if (place.slot == 1 && ran) {
            CPUSamples& pair = *ext.samples[firstOfCore(place)];
            pair.coreFrequency = evenRan ? (frequency + pair.coreFrequency) / 2 : frequency;
        }
        evenRan = ran;
        if (!ran) continue;
        if (frequency > highest) highest = frequency;
        sum += frequency;
        ++running;
    }
    ext.maxFrequency = highest;
    ext.avgFrequency = mean(sum, running);
}

void CPUUtil::sampleCPUUtil(CPUExtSamples& ext) {
    if (!recordsFit(ext)) return;
    passTime(UTIL_SAMPLER);
    const bool smt = cpu_->isSmtON();
    const unsigned threads = cpu_->threadCount();
    double sum = 0;
    for (unsigned t = 0; t < threads; ++t) {
        CPUSamples& r = *ext.samples[t];
        if (freqMethod != FREQ_TSC) {
            const Counter ref = freqMethod == FREQ_APERF_MPERF ? MPERF : FIXED2;
            updateFrom(RATE, &r.utilRef, ref, reading(t, ref, UTIL_SAMPLER));
        }
        updateFrom(RATE, &r.utilTsc, TSC, reading(t, TSC, UTIL_SAMPLER));
        double utilization = r.utilization.value;
        threadUtilization(r, utilization);
        r.utilization.set(utilization, tracking());
        r.coreUtilization = utilization;
        const ThreadPlace place = placeOf(t, smt);
        if (place.slot == 1) {
            CPUSamples& pair = *ext.samples[firstOfCore(place)];
            pair.coreUtilization = (utilization + pair.coreUtilization) / 2;
        }
        sum += utilization;
    }
    ext.avgUtilization = mean(sum, threads);
}

void CPUUtil::sampleCoreIPC(CPUExtSamples& ext) {
    if (!recordsFit(ext)) return;
    passTime(IPC_SAMPLER);
    const bool smt = cpu_->isSmtON();
    const bool coreIsSum = isNDL() || isQRV();
    const unsigned threads = cpu_->threadCount();
    ext.avgIpc = 0;
    bool stopped = false;
    for (unsigned t = 0; t < threads; ++t) {
        CPUSamples& r = *ext.samples[t];
        const double old = r.ipc;
        updateFrom(DELTA, &r.instRetired, FIXED0, reading(t, FIXED0, IPC_SAMPLER));
        updateFrom(DELTA, &r.ipcClk, FIXED1, reading(t, FIXED1, IPC_SAMPLER));
        if (r.instRetired.delta == 0 || r.ipcClk.delta == 0) {
            // An idle thread, or counters stopped or taken over.
            if (!idleNotStopped(t)) stopped = true;
            r.ipc = 0;
            r.coreIpc = 0;
            continue;
        }
        double ipc = old;
        threadIpc(r, ipc);
        r.ipc = ipc;
        r.coreIpc = ipc;
        const ThreadPlace place = placeOf(t, smt);
        if (!smt) {
            ext.avgIpc += ipc;
        } else if (place.slot == 1) {
            CPUSamples& pair = *ext.samples[firstOfCore(place)];
            if (coreIsSum) pair.coreIpc = ipc + pair.coreIpc;
            ext.avgIpc += pair.coreIpc;
        }
    }
    ext.avgIpc = meanPerCore(ext.avgIpc, threads, smt);
    if (stopped) {
        // Once for the package: zeroing the counters invalidates every thread's last
        // readings, not only those of the threads found stopped.
        programPerfCnt();
        retakeFixedBaselines(&ext);
    }
}

void CPUUtil::retakeFixedBaselines(CPUExtSamples* ext) {
    auto rebase = [](TimeSamples& rec, uint64_t value, uint64_t now) {
        rec.curValue = value;
        rec.curTime = now;
    };
    // The new baselines are one look at the clock and the counters after it; the pass goes on
    // from that look.
    passClock = platformTime();
    const uint64_t now = passClock.micros;
    for (unsigned t = 0; t < cpu_->threadCount(); ++t) {
        const uint64_t instructions = cpu_->fixedCounter(t, 0);
        const uint64_t cycles = cpu_->fixedCounter(t, 1);
        const uint64_t references = cpu_->fixedCounter(t, 2);
        const uint64_t tsc = cpu_->timeStamp(t);
        // The package record reads the fixed counters for IPC, and for frequency and
        // utilisation with the fixed-counter method; the own records always.
        CPUSamples* records[2] = {ext && t < ext->samples.size() ? ext->samples[t].get() : nullptr,
                                  t < samples.size() ? samples[t].get() : nullptr};
        for (int i = 0; i < 2; ++i) {
            CPUSamples* r = records[i];
            if (!r) continue;
            rebase(r->instRetired, instructions, now);
            rebase(r->ipcClk, cycles, now);
            if (i == 1 || freqMethod == FREQ_FIXED) {
                rebase(r->clk, cycles, now);
                rebase(r->refClk, references, now);
                rebase(r->utilRef, references, now);
                rebase(r->utilTsc, tsc, now);
            }
        }
    }
}

void CPUUtil::sampleCStatesResidency(CPUExtSamples& ext) {
    if (!recordsFit(ext)) return;
    passTime(CSTATE_SAMPLER);
    updateInPass(TSC_PERCENT, &ext.pc2, cpu_->getPCStatesResidency(CPU::PKG_C2));
    updateInPass(TSC_PERCENT, &ext.pc6, cpu_->getPCStatesResidency(CPU::PKG_C6));
    const bool coreCounters = isNDL() || isQRV();
    const unsigned cores = cpu_->coreCount();
    ext.avgC0 = ext.avgC1 = ext.avgC6 = 0;
    for (unsigned core = 0; core < cores; ++core) {
        CPUSamples& k = *ext.samples[core];
        if (coreCounters) {
            updateInPass(TSC_PERCENT, &k.c1, cpu_->getCStatesResidency(core, CPU::CORE_C1));
            ext.avgC1 += k.c1.rate;
        }
        updateInPass(TSC_PERCENT, &k.c6, cpu_->getCStatesResidency(core, CPU::CORE_C6));
        ext.avgC6 += k.c6.rate;
        if (coreCounters) {
            k.c0.rate = 100 - k.c6.rate - k.c1.rate;
            ext.avgC0 += k.c0.rate;
        }
    }
    ext.avgC6 = mean(ext.avgC6, cores);
    if (coreCounters) {
        ext.avgC0 = mean(ext.avgC0, cores);
        ext.avgC1 = mean(ext.avgC1, cores);
        return;
    }

    // Older generations: C0 of each thread from MPERF against the time-stamp counter, C1 the
    // rest of the time the core is not in C6.
    const bool smt = cpu_->isSmtON();
    const unsigned threads = cpu_->threadCount();
    for (unsigned t = 0; t < threads; ++t) {
        CPUSamples& r = *ext.samples[t];
        const ThreadPlace place = placeOf(t, smt);
        const CPUSamples& k = *ext.samples[place.core];
        updateFrom(DELTA, &r.c0Mperf, MPERF, reading(t, MPERF, CSTATE_SAMPLER));
        updateFrom(DELTA, &r.c0Tsc, TSC, reading(t, TSC, CSTATE_SAMPLER));
        if (r.c0Tsc.delta > 0) keepFinite(100 * r.c0Mperf.delta / r.c0Tsc.delta, r.c0.rate);
        r.c1.rate = 100 - r.c0.rate - k.c6.rate;
        r.coreC0 = r.c0.rate;
        r.coreC1 = r.c1.rate;
        if (!smt) {
            ext.avgC0 += r.c0.rate;
            ext.avgC1 += r.c1.rate;
        } else if (place.slot == 1) {
            CPUSamples& pair = *ext.samples[firstOfCore(place)];
            pair.coreC0 = (r.c0.rate + pair.coreC0) / 2;
            pair.coreC1 = (r.c1.rate + pair.coreC1) / 2;
            ext.avgC0 += pair.coreC0;
            ext.avgC1 += pair.coreC1;
        }
    }
    ext.avgC0 = meanPerCore(ext.avgC0, threads, smt);
    ext.avgC1 = meanPerCore(ext.avgC1, threads, smt);
}
