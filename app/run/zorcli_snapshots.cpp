// The idle and running snapshots of each package and FPGA card. A processor or memory
// snapshot samples twice one second apart, so its rates cover the last second; the
// package's lock is held from each sample to the reading of its results. Snapshots are
// kept off the console and the log with -q and whenever the monitor writes to the screen,
// and then take no samples and do not wait; a processor or memory snapshot whose waits the
// stop cut short writes nothing.
#include "cpuutil.h"
#include "memutil.h"
#include "run_line_format.h"
#include "zorcli.h"

namespace {

constexpr uint64_t kSnapshotPauseMicros = 1000000;
const char* const kIdleTag = "[IDLE]";
const char* const kRunningTag = "[RUNNING]";

bool snapshotsSuppressed(const ZORCli& z) { return z.quietMode || z.zormon; }

// The temperature of the last present DIMM, controller-major.
unsigned lastDimmTemperature(MEMUtil* util) {
    unsigned temperature = 0;
    for (int mc = 0; mc < util->numMCs(); ++mc) {
        if (!util->isMemMCValid(mc)) continue;
        for (int ch = 0; ch < util->maxChannels(); ++ch)
            for (int s = 0; s < util->maxSlots(); ++s)
                if (util->isDimmValid(mc, ch, s)) temperature = util->temperature(mc, ch, s)->current;
    }
    return temperature;
}

// Samples package n, waits a second and samples again, then builds the line from the
// second sample's results while the package's lock is still held. A wait cut short by the
// stop leaves rates over a shorter, loaded interval: no line then (empty).
template <class Build>
std::string lineOverLastSecond(ZORCli& z, unsigned n, void (ZORCli::*sample)(unsigned), Build build) {
    if (z.runStop.sleepFor(kSnapshotPauseMicros)) return std::string();
    {
        auto hold = z.lockPackage(n);
        (z.*sample)(n);
    }
    if (z.runStop.sleepFor(kSnapshotPauseMicros)) return std::string();
    auto hold = z.lockPackage(n);
    (z.*sample)(n);
    return build();
}

// Every line ends with a newline, so an empty one is no line.
void logLine(ZORCli& z, const std::string& line) {
    if (!line.empty()) z.logZORMsg(line);
}

}  // namespace

void ZORCli::showCPURunData(unsigned n, std::string tag) {
    CPUUtil* util = cpuStats(n);
    if (snapshotsSuppressed(*this) || !util || n >= cpuSamples.size() || !cpuSamples[n]) return;
    logLine(*this, lineOverLastSecond(*this, n, &ZORCli::sampleCPU, [&] {
        double uncoreFreq = util->uncoreFreq();
        double uncoreVolt = ndlOrQrv ? util->uncoreVolt() : 0.0;
        return runline::cpuData(n, tag, *cpuSamples[n], uncoreFreq, uncoreVolt, ndlOrQrv);
    }));
}

void ZORCli::showMEMRunData(unsigned n, std::string tag) {
    MEMUtil* util = memStats(n);
    if (snapshotsSuppressed(*this) || !util || n >= memSamples.size() || !memSamples[n]) return;
    logLine(*this, lineOverLastSecond(*this, n, &ZORCli::sampleMEM, [&] {
        return runline::memData(n, tag, *memSamples[n], lastDimmTemperature(util));
    }));
}

void ZORCli::showFPGARunData(unsigned n, std::string tag) {
    if (snapshotsSuppressed(*this)) return;
    unsigned temperature = 0, power = 0;
    GetZORData(static_cast<int>(n), temperature, power);
    logZORMsg(runline::fpgaData(n, tag, power, temperature));
}

namespace {

// A processor snapshot ends before its next package once the run is stopped.
void cpuSnapshot(ZORCli& z, const std::string& tag) {
    for (unsigned p = 0; p < z.socketCount && !z.stopRequested; ++p) z.showCPURunData(p, tag);
}

void memSnapshot(ZORCli& z, const std::string& tag) {
    for (unsigned p = 0; p < z.socketCount; ++p) z.showMEMRunData(p, tag);
}

void fpgaSnapshot(ZORCli& z, const std::string& tag) {
    for (size_t card = 0; card < z.devices.size(); ++card)
        z.showFPGARunData(static_cast<unsigned>(card), tag);
}

}  // namespace

void ZORCli::showAllCPUIdleData() { cpuSnapshot(*this, kIdleTag); }
void ZORCli::showAllCPURunData() { cpuSnapshot(*this, kRunningTag); }
void ZORCli::showAllMEMIdleData() { memSnapshot(*this, kIdleTag); }
void ZORCli::showAllMEMRunData() { memSnapshot(*this, kRunningTag); }
void ZORCli::showAllFPGAIdleData() { fpgaSnapshot(*this, kIdleTag); }
void ZORCli::showAllFPGARunData() { fpgaSnapshot(*this, kRunningTag); }
