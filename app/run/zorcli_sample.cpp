// One sample of a package into the front end's records, by the groups of filterMask, so a
// column group that is filtered away costs no register reads.
#include "cpuutil.h"
#include "memutil.h"
#include "zorcli.h"

namespace {
constexpr uint32_t kFreqGroup = 0x1;
constexpr uint32_t kPowerGroup = 0x2;
constexpr uint32_t kTempGroup = 0x4;
constexpr uint32_t kCStateGroup = 0x8;
constexpr uint32_t kMemPowerTempGroup = 0x10;
constexpr uint32_t kMemBandwidthGroup = 0x20;
}  // namespace

void ZORCli::sampleCPU(unsigned pkg) {
    CPUUtil* util = cpuStats(pkg);
    if (!util || pkg >= cpuSamples.size() || !cpuSamples[pkg]) return;
    CPUExtSamples& ext = *cpuSamples[pkg];
    if (filterMask & kPowerGroup) {
        util->samplePkgPower(ext);
        util->sampleCPUVoltage(ext);
        ext.vid = *util->packageVID();
    }
    if (filterMask & kTempGroup) {
        util->sampleCPUTemp(ext);
        ext.temperature = *util->packageTemperature();
        ext.dts = *util->packageDTS();
    }
    if (filterMask & kFreqGroup) {
        util->sampleCPUFreq(ext);
        util->sampleCPUUtil(ext);
        util->sampleCoreIPC(ext);
    }
    if (filterMask & kCStateGroup) util->sampleCStatesResidency(ext);
}

void ZORCli::sampleMEM(unsigned pkg) {
    MEMUtil* util = memStats(pkg);
    if (!util || pkg >= memSamples.size() || !memSamples[pkg]) return;
    MEMExtSamples& ext = *memSamples[pkg];
    if (filterMask & kMemPowerTempGroup) {
        util->sampleDramPower(&ext.dramPower);
        util->sampleDimmTemp(ext.dimmTemp);
        if (util->isMXBPlatform()) util->sampleMXBTemp(ext.mxbTemp);
    }
    if (filterMask & kMemBandwidthGroup) util->sampleMCBandwidth(ext);
}
