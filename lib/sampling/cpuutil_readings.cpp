// The readings one sampler pass shares: each counter of a thread is read once per pass, when
// the first sampler of the pass asks for it, and handed to the samplers after it.
#include "cpu.h"
#include "cpuutil.h"

const CPUUtil::Reading& CPUUtil::reading(unsigned thread, Counter counter, Sampler by) {
    if (readings.size() < cpu_->threadCount()) readings.resize(cpu_->threadCount());
    Reading& r = readings[thread].counters[counter];
    if (r.takenBy != 0 && by > r.takenBy) {
        r.takenBy = by;
        return r;
    }
    switch (counter) {
    case TSC: r.value = cpu_->timeStamp(thread); break;
    case APERF: r.value = cpu_->aperf(thread); break;
    case MPERF: r.value = cpu_->mperf(thread); break;
    default: r.value = cpu_->fixedCounter(thread, unsigned(counter - FIXED0)); break;
    }
    r.tick = passClock.micros;
    r.takenBy = by;
    return r;
}

void CPUUtil::forgetFixedReadings() {
    for (ThreadReadings& t : readings)
        for (Counter c : {FIXED0, FIXED1, FIXED2}) t.counters[c].takenBy = 0;
}

void CPUUtil::updateFrom(CounterType kind, TimeSamples* rec, Counter counter, const Reading& r) {
    updateAt(kind, rec, r.value, r.tick, widthOf(counter));
}
