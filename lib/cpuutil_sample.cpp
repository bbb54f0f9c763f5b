// The package getters, and the sampler's self-contained pass into its own records with the
// getters of its results.
#include <cmath>

#include "cpu.h"
#include "cpuutil.h"

double CPUUtil::uncoreFreq() {
    // Recomputed on each call as the uncore ratio times the bus frequency, and cached in
    // uncoreFrequency.
    uncoreFrequency = cpu_->getUncoreRatio() * cpu_->getBusFrequency();
    return uncoreFrequency;
}

double CPUUtil::uncoreVolt() {
    uncoreVoltage = cpu_->getUncoreVoltage();
    return uncoreVoltage;
}

const Tracked<double>* CPUUtil::packageVID() {
    // Returns a pointer to the member itself, so what it shows changes on the next call; the
    // minima and maxima follow trackMin and trackMax.
    vid.set(cpu_->packageVID(), tracking());
    return &vid;
}

const Tracked<int32_t>* CPUUtil::packageTemperature() {
    pkgTemperature.set(int32_t(cpu_->packageTemperature()), tracking());
    return &pkgTemperature;
}

const Tracked<int32_t>* CPUUtil::packageDTS() {
    pkgDts.set(int32_t(cpu_->packageDTS()), tracking());
    return &pkgDts;
}

void CPUUtil::sample() {
    const unsigned threads = cpu_->threadCount();
    const unsigned cores = cpu_->coreCount();
    // samples must hold one record per thread; a shorter vector means the records are not set up,
    // and nothing is sampled.
    if (samples.size() < threads) return;  // not initialised

    if (cpu_->hasPackageEnergy()) {
        update(ENERGY, &pkgEnergy, uint64_t(cpu_->packageEnergy()));
        update(ENERGY, &coreEnergy, uint64_t(cpu_->coreEnergy()));
    }
    if (cpu_->hasUncoreEnergy()) update(ENERGY, &uncoreEnergy, uint64_t(cpu_->uncoreEnergy()));

    int32_t sumDts = 0, sumTemperature = 0;
    for (unsigned core = 0; core < cores; ++core) {
        CPUSamples& k = *samples[core];
        k.dts.value = int32_t(cpu_->coreTemperature(core));
        // Temperature is how far the digital thermal reading lies below getMaxTemp.
        k.temperature.value = cpu_->getMaxTemp() - k.dts.value;
        sumDts += k.dts.value;
        sumTemperature += k.temperature.value;
    }
    // A positive sum is divided by the core count, e.g. 180 over 4 cores gives 45; a zero or
    // negative sum is kept whole. The positive test also rules out dividing by zero cores, whose
    // sum is 0.
    avgDts = sumDts > 0 ? sumDts / int32_t(cores) : sumDts;
    avgTemperature = sumTemperature > 0 ? sumTemperature / int32_t(cores) : sumTemperature;

    double sumUtilization = 0, sumFrequency = 0;
    maxFrequency = 0;
    for (unsigned t = 0; t < threads; ++t) {
        CPUSamples& r = *samples[t];
        update(RATE, &r.tsc, cpu_->timeStamp(t));
        // Starts from the previous sample's value, which is kept when a delta is zero.
        double frequency = r.frequency.value;
        if (freqMethod == FREQ_TSC) {
            keepFinite(r.tsc.rate, frequency);
        } else {
            update(RATE, &r.clk, cpu_->fixedCounter(t, 1));
            const uint64_t references = cpu_->fixedCounter(t, 2);
            update(RATE, &r.refClk, references);
            update(RATE, &r.utilRef, references);
            // The ratio of actual to reference cycles scales the time-stamp rate: a rate of 2.0e9
            // with 3000 core and 2000 reference cycles gives 3.0e9.
            if (r.refClk.delta > 0) keepFinite(r.tsc.rate * r.clk.delta / r.refClk.delta, frequency);
        }
        // A second time-stamp reading, apart from r.tsc, times the reference cycles for
        // utilization: 1.5e6 reference cycles over 3e6 ticks gives 50.
        update(RATE, &r.utilTsc, cpu_->timeStamp(t));
        double utilization = r.utilization.value;
        if (r.utilTsc.delta > 0) keepFinite(r.utilRef.delta / r.utilTsc.delta * 100, utilization);
        r.frequency.value = frequency;
        r.utilization.value = utilization;
        sumFrequency += frequency;
        sumUtilization += utilization;
        if (frequency > maxFrequency) maxFrequency = frequency;
        // Instructions retired per cycle come from the first two fixed counters; a zero cycle
        // delta keeps the previous ipc.
        update(DELTA, &r.instRetired, cpu_->fixedCtr0(t));
        update(DELTA, &r.ipcClk, cpu_->fixedCtr1(t));
        if (r.ipcClk.delta > 0) keepFinite(r.instRetired.delta / r.ipcClk.delta, r.ipc);
    }
    // Averages over all threads; with no threads both are 0.
    avgUtilization = threads ? sumUtilization / threads : 0;
    avgFrequency = threads ? sumFrequency / threads : 0;
}

namespace {

// The record at index i when it is one of the first `count` records, else null.
const CPUSamples* recordAt(const std::vector<std::unique_ptr<CPUSamples>>& records, unsigned i, unsigned count) {
    // Bounded by both the item count and the vector's size, so a getter past either returns its
    // zero default.
    return i < count && i < records.size() ? records[i].get() : nullptr;
}

}  // namespace

// Core values live in the first coreCount records of the same vector the threads use, so record i
// serves as both core i and thread i.
int32_t CPUUtil::temperature(unsigned core) const {
    const CPUSamples* r = recordAt(samples, core, cpu_->coreCount());
    return r ? r->temperature.value : 0;
}

int32_t CPUUtil::dts(unsigned core) const {
    const CPUSamples* r = recordAt(samples, core, cpu_->coreCount());
    return r ? r->dts.value : 0;
}

uint32_t CPUUtil::throttle(unsigned core) const {
    const CPUSamples* r = recordAt(samples, core, cpu_->coreCount());
    return r ? r->thermal.throttle.value : 0;
}

uint32_t CPUUtil::prochot(unsigned core) const {
    const CPUSamples* r = recordAt(samples, core, cpu_->coreCount());
    return r ? r->thermal.prochot.value : 0;
}

uint32_t CPUUtil::crittemp(unsigned core) const {
    const CPUSamples* r = recordAt(samples, core, cpu_->coreCount());
    return r ? r->thermal.critical.value : 0;
}

// Thread getters are bounded by threadCount, and out-of-range threads read 0.
double CPUUtil::frequency(unsigned thread) const {
    const CPUSamples* r = recordAt(samples, thread, cpu_->threadCount());
    return r ? r->frequency.value : 0;
}

double CPUUtil::utilization(unsigned thread) const {
    const CPUSamples* r = recordAt(samples, thread, cpu_->threadCount());
    return r ? r->utilization.value : 0;
}

double CPUUtil::ipc(unsigned thread) const {
    const CPUSamples* r = recordAt(samples, thread, cpu_->threadCount());
    return r ? r->ipc : 0;
}
