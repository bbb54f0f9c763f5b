// The package getters, and the sampler's self-contained pass into its own records with the
// getters of its results.
#include "cpu.h"
#include "cpuutil.h"

double CPUUtil::uncoreFreq() {
    uncoreFrequency = cpu_->getUncoreRatio() * cpu_->getBusFrequency();
    return uncoreFrequency;
}

double CPUUtil::uncoreVolt() {
    uncoreVoltage = cpu_->getUncoreVoltage();
    return uncoreVoltage;
}

const Tracked<double>* CPUUtil::packageVID() {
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
    if (samples.size() < threads) return;  // not initialised

    // One look at the clock before the pass's registers times all of them.
    const uint64_t now = platformTime().micros;
    passSampler = 0;  // the front end's pass cannot go on after this look
    if (cpu_->hasPackageEnergy()) {
        updateAt(ENERGY, &pkgEnergy, uint64_t(cpu_->packageEnergy()), now, 64);
        updateAt(ENERGY, &coreEnergy, uint64_t(cpu_->coreEnergy()), now, 64);
    }
    if (cpu_->hasUncoreEnergy()) updateAt(ENERGY, &uncoreEnergy, uint64_t(cpu_->uncoreEnergy()), now, 64);

    int32_t sumDts = 0, sumTemperature = 0;
    for (unsigned core = 0; core < cores; ++core) {
        CPUSamples& k = *samples[core];
        k.dts.value = int32_t(cpu_->coreTemperature(core));
        k.temperature.value = cpu_->getMaxTemp() - k.dts.value;
        sumDts += k.dts.value;
        sumTemperature += k.temperature.value;
    }
    avgDts = sumDts > 0 ? sumDts / int32_t(cores) : sumDts;
    avgTemperature = sumTemperature > 0 ? sumTemperature / int32_t(cores) : sumTemperature;

    // Each register of a thread is read once and serves every record that follows it.
    double sumUtilization = 0, sumFrequency = 0;
    unsigned running = 0;
    maxFrequency = 0;
    for (unsigned t = 0; t < threads; ++t) {
        CPUSamples& r = *samples[t];
        const uint64_t tsc = cpu_->timeStamp(t);
        updateAt(RATE, &r.tsc, tsc, now, 64);
        updateAt(RATE, &r.utilTsc, tsc, now, 64);
        const uint64_t cycles = cpu_->fixedCtr1(t);
        if (freqMethod != FREQ_TSC) {
            const uint64_t references = cpu_->fixedCounter(t, 2);
            updateAt(RATE, &r.clk, cycles, now, fixedWidth);
            updateAt(RATE, &r.refClk, references, now, fixedWidth);
            updateAt(RATE, &r.utilRef, references, now, fixedWidth);
        }
        double frequency = r.frequency.value;
        const bool ran = threadFrequency(r, frequency);
        double utilization = r.utilization.value;
        threadUtilization(r, utilization);
        // A thread that did not run has no frequency of its own, nor a part in the average
        // and the maximum.
        r.frequency.value = ran ? frequency : 0;
        r.utilization.value = utilization;
        sumUtilization += utilization;
        if (ran) {
            sumFrequency += frequency;
            ++running;
            if (frequency > maxFrequency) maxFrequency = frequency;
        }
        updateAt(DELTA, &r.instRetired, cpu_->fixedCtr0(t), now, fixedWidth);
        updateAt(DELTA, &r.ipcClk, cycles, now, fixedWidth);
        threadIpc(r, r.ipc);
    }
    avgUtilization = threads ? sumUtilization / threads : 0;
    avgFrequency = running ? sumFrequency / running : 0;
}

namespace {

// The record at index i when it is one of the first `count` records, else null.
const CPUSamples* recordAt(const std::vector<std::unique_ptr<CPUSamples>>& records, unsigned i,
                           unsigned count) {
    return i < count && i < records.size() ? records[i].get() : nullptr;
}

// What `get` reads from the record at index i, or 0 when there is no such record.
template <typename Get>
auto valueAt(const std::vector<std::unique_ptr<CPUSamples>>& records, unsigned i, unsigned count, Get get)
    -> decltype(get(*records[i])) {
    const CPUSamples* r = recordAt(records, i, count);
    return r ? get(*r) : 0;
}

}  // namespace

int32_t CPUUtil::temperature(unsigned core) const {
    return valueAt(samples, core, cpu_->coreCount(), [](const CPUSamples& r) { return r.temperature.value; });
}

int32_t CPUUtil::dts(unsigned core) const {
    return valueAt(samples, core, cpu_->coreCount(), [](const CPUSamples& r) { return r.dts.value; });
}

uint32_t CPUUtil::throttle(unsigned core) const {
    return valueAt(samples, core, cpu_->coreCount(),
                   [](const CPUSamples& r) { return r.thermal.throttle.value; });
}

uint32_t CPUUtil::prochot(unsigned core) const {
    return valueAt(samples, core, cpu_->coreCount(),
                   [](const CPUSamples& r) { return r.thermal.prochot.value; });
}

uint32_t CPUUtil::crittemp(unsigned core) const {
    return valueAt(samples, core, cpu_->coreCount(),
                   [](const CPUSamples& r) { return r.thermal.critical.value; });
}

double CPUUtil::frequency(unsigned thread) const {
    return valueAt(samples, thread, cpu_->threadCount(),
                   [](const CPUSamples& r) { return r.frequency.value; });
}

double CPUUtil::utilization(unsigned thread) const {
    return valueAt(samples, thread, cpu_->threadCount(),
                   [](const CPUSamples& r) { return r.utilization.value; });
}

double CPUUtil::ipc(unsigned thread) const {
    return valueAt(samples, thread, cpu_->threadCount(), [](const CPUSamples& r) { return r.ipc; });
}
