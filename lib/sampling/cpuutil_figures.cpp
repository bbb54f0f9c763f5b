// A thread's frequency, utilisation and IPC over one interval, from its records after their
// latest updates: one formula each, with its guards, for the package samplers and the own pass.
#include "cpuutil.h"

namespace {

constexpr double kMaxFrequencyHz = 1e10;
constexpr double kMaxIpc = 100;

// Stores `value` in `out` when it lies within low to high (never when it is not a number).
void keepWithin(double value, double low, double high, double& out) {
    if (value >= low && value <= high) out = value;
}

}  // namespace

bool CPUUtil::threadFrequency(const CPUSamples& r, double& frequency) const {
    if (freqMethod == FREQ_TSC) {
        keepWithin(r.tsc.rate, 0, kMaxFrequencyHz, frequency);
        return true;
    }
    if (r.refClk.delta > 0) {
        keepWithin(r.tsc.rate * r.clk.delta / r.refClk.delta, 0, kMaxFrequencyHz, frequency);
        return true;
    }
    return r.tsc.delta == 0;
}

void CPUUtil::threadUtilization(const CPUSamples& r, double& utilization) {
    if (r.utilTsc.delta > 0) keepFinite(r.utilRef.delta / r.utilTsc.delta * 100, utilization);
}

void CPUUtil::threadIpc(const CPUSamples& r, double& ipc) {
    if (r.ipcClk.delta > 0) keepWithin(r.instRetired.delta / r.ipcClk.delta, 0, kMaxIpc, ipc);
}
